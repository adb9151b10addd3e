// The dialect of a source as its driver describes it, and the one-row probe rendered for it.
// The same statements run on real sources in SqlDialect_sources_test.cpp.
#include "shared/platform/odbc/SqlDialect.h"

#include <gtest/gtest.h>

#include <string>

namespace tq {
namespace {

TEST(SqlDialect, SourcesAsTheirDriversDescribeThem) {
  struct Case {
    std::string_view dbms, quote;
    std::string name;   // Name("CUST NO")
    std::string odd;    // Name of a name holding every quote character
    std::string probe;  // RenderProbe("CUSTOMERS").text
    std::size_t maxRows;
  };
  const Case kCases[] = {
      {"Microsoft SQL Server", "\"", "[CUST NO]", "\"a[b]]c\"\"d`e\"",
       "select top 1 * from [CUSTOMERS]", 0},
      {"ACCESS", "`", "[CUST NO]", "`a[b]]c\"d``e`", "select top 1 * from [CUSTOMERS]", 0},
      {"SQLite", "\"", "[CUST NO]", "\"a[b]]c\"\"d`e\"", "select * from [CUSTOMERS] limit 1", 0},
      {"PostgreSQL", "\"", "\"CUST NO\"", "\"a[b]]c\"\"d`e\"",
       "select * from \"CUSTOMERS\" limit 1", 0},
      {"MariaDB", "`", "`CUST NO`", "`a[b]]c\"d``e`", "select * from `CUSTOMERS` limit 1", 0},
      {"mysql", "`", "`CUST NO`", "`a[b]]c\"d``e`", "select * from `CUSTOMERS` limit 1", 0},
      {"DB2/LINUXX8664", "\"", "\"CUST NO\"", "\"a[b]]c\"\"d`e\"",
       "select * from \"CUSTOMERS\" fetch first 1 rows only", 0},
      // Unknown sources: the driver's quote, one row through the statement.
      {"Ingres", "\"", "\"CUST NO\"", "\"a[b]]c\"\"d`e\"", "select * from \"CUSTOMERS\"", 1},
      {"Flatfile", " ", "CUST NO", "a[b]]c\"d`e", "select * from CUSTOMERS", 1},
      {"", "", "CUST NO", "a[b]]c\"d`e", "select * from CUSTOMERS", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.dbms));
    const SqlDialect dialect = SqlDialect::FromDriver(c.dbms, c.quote);
    EXPECT_EQ(dialect.Name("CUST NO"), c.name);
    EXPECT_EQ(dialect.Name("a[b]]c\"d`e"), c.odd);
    const SourceStatement probe = RenderProbe("CUSTOMERS", dialect);
    EXPECT_EQ(probe.text, c.probe);
    EXPECT_EQ(probe.maxRows, c.maxRows);
  }
}

// People see the stored form whatever the source, a name holding ']' included.
TEST(SqlDialect, TheStoredFormStandsAsWritten) {
  EXPECT_EQ(ProbeStatement("CUSTOMERS"), "select top 1 * from [CUSTOMERS]");
  EXPECT_EQ(ProbeStatement("Odd]Name \"x\""), "select top 1 * from [Odd]Name \"x\"]");
  EXPECT_EQ(SqlDialect::Stored().Name("a]b"), "[a]b]");
  EXPECT_EQ(RenderProbe("T", SqlDialect::Stored()).maxRows, 0u);
}

}  // namespace
}  // namespace tq
