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

// A table of another schema is stored as "[schema].[table]"; every other stored name stays one
// name, as settings written before schemas were listed hold it.
TEST(SqlDialect, StoredTableNames) {
  struct Case {
    std::string_view stored;
    std::string schema, table;  // SplitStoredTableName
    std::string postgres;       // Table() for PostgreSQL
    std::string stored_form;    // Table() for the stored form
  };
  const Case kCases[] = {
      {"CUSTOMERS", "", "CUSTOMERS", "\"CUSTOMERS\"", "[CUSTOMERS]"},
      {"Customer List", "", "Customer List", "\"Customer List\"", "[Customer List]"},
      {"sales.orders", "", "sales.orders", "\"sales.orders\"", "[sales.orders]"},
      {"[sales].[orders]", "sales", "orders", "\"sales\".\"orders\"", "[sales].[orders]"},
      {"[my sales].[a.b]]c]", "my sales", "a.b]c", "\"my sales\".\"a.b]c\"", "[my sales].[a.b]]c]"},
      // One name in brackets: a table whose bare name would read as a statement.
      {"[orders]", "", "orders", "\"orders\"", "[orders]"},
      {"[SELECTIONS]", "", "SELECTIONS", "\"SELECTIONS\"", "[SELECTIONS]"},
      {"[a]]b]", "", "a]b", "\"a]b\"", "[a]b]"},
      // Not the form exactly: one name.
      {"[sales].orders", "", "[sales].orders", "\"[sales].orders\"", "[[sales].orders]"},
      {"[sales].[orders] x", "", "[sales].[orders] x", "\"[sales].[orders] x\"",
       "[[sales].[orders] x]"},
      {"[].[orders]", "", "[].[orders]", "\"[].[orders]\"", "[[].[orders]]"},
      {"[sales].[ord]ers]", "", "[sales].[ord]ers]", "\"[sales].[ord]ers]\"",
       "[[sales].[ord]ers]]"},
  };
  const SqlDialect postgres = SqlDialect::FromDriver("PostgreSQL", "\"");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.stored));
    const TableParts parts = SplitStoredTableName(c.stored);
    EXPECT_EQ(parts.schema, c.schema);
    EXPECT_EQ(parts.table, c.table);
    EXPECT_EQ(postgres.Table(c.stored), c.postgres);
    EXPECT_EQ(SqlDialect::Stored().Table(c.stored), c.stored_form);
    if (!c.schema.empty()) {
      EXPECT_EQ(StoredTableName(c.schema, c.table), c.stored);
    }
  }
  EXPECT_EQ(StoredTableName("", "orders"), "orders");
  EXPECT_EQ(StoredTableName("", "SELECTIONS"), "[SELECTIONS]");
  EXPECT_EQ(StoredTableName("", "selected items"), "[selected items]");
  EXPECT_EQ(SqlDialect::FromDriver("MariaDB", "`").Table("[sales].[orders]"), "`sales`.`orders`");
  EXPECT_EQ(SqlDialect::FromDriver("SQLite", "\"").Table("[main].[a]]b]"), "[main].\"a]b\"");
  EXPECT_EQ(RenderProbe("[sales].[orders]", postgres).text,
            "select * from \"sales\".\"orders\" limit 1");
  EXPECT_EQ(ProbeStatement("[sales].[orders]"), "select top 1 * from [sales].[orders]");
}

// The names a source's driver would misread in brackets go in the source's other quote; a
// bracket source that has none doubles a ']'.
TEST(SqlDialect, NamesTheDriverWouldMisread) {
  struct Case {
    std::string_view dbms, quote;
    std::string name, quoted;
  };
  const Case kCases[] = {
      {"SQLite", "\"", "it's", "\"it's\""},
      {"SQLite", "\"", "we\"ird", "\"we\"\"ird\""},
      {"SQLite", "\"", "q?m", "\"q?m\""},
      {"SQLite", "\"", "a;b", "\"a;b\""},
      {"SQLite", "\"", "a]b", "\"a]b\""},
      {"SQLite", "\"", "Größe 2", "[Größe 2]"},
      {"Microsoft SQL Server", "\"", "q?m", "[q?m]"},
      {"ACCESS", "", "a]b", "[a]]b]"},
      {"ACCESS", "", "it's", "[it's]"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SqlDialect::FromDriver(c.dbms, c.quote).Name(c.name), c.quoted)
        << c.dbms << " " << c.name;
  }
  EXPECT_EQ(SqlDialect::FromDriver("SQLite", "\"").Table("[it's]"), "\"it's\"");
}

}  // namespace
}  // namespace tq
