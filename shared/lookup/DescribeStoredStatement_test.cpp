// A stored statement described as the lookup runs it, on the SQLite ODBC driver: the columns
// of one the lookup can run, and the source's refusal of one it cannot, even where the
// statement alone would be taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shared/lookup/LookupCore.h"
#include "shared/platform/ComError.h"
#include "tests/odbc/OdbcTestEnv.h"

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

namespace fs = std::filesystem;

Connection OpenSqlite() {
  static const bool installed = [] {
    const fs::path file =
        fs::temp_directory_path() / ("tq-stored-" + std::to_string(getpid()) + ".db");
    test::CreateSqliteDatabase(file, fs::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
    test::InstallOdbcIni(test::SqliteDataSource("tqsqlite", file));
    return true;
  }();
  (void)installed;
  Connection connection;
  connection.Open("PROVIDER=MSDASQL;DSN=tqsqlite;");
  return connection;
}

TEST(DescribeStoredStatement, AsTheLookupRunsIt) {
  struct Case {
    std::string statement, search;
    std::vector<std::string> columns;  // empty: refused
  };
  const std::vector<std::string> two = {"CUST_NO", "NAME"};
  const Case kCases[] = {
      {"select CUST_NO, NAME from CUSTOMERS", "CUST_NO", two},
      {"  select CUST_NO, NAME from CUSTOMERS  ", "CUST_NO", two},
      // No search column chosen yet, or one the statement does not give: its first column.
      {"select CUST_NO, NAME from CUSTOMERS", "", two},
      {"select NAME, CUST_NO from CUSTOMERS", "NOPE", {"NAME", "CUST_NO"}},
      {"select CUST_NO, NAME from CUSTOMERS where NAME <> 'q?m;'", "CUST_NO", two},
      // Taken alone, refused inside the sub-select or with its one parameter.
      {"select CUST_NO, NAME from CUSTOMERS;", "CUST_NO", {}},
      {"select CUST_NO, NAME from CUSTOMERS -- every row", "CUST_NO", {}},
      {"select CUST_NO, NAME from CUSTOMERS; select 1", "CUST_NO", {}},
      {"select CUST_NO, NAME from CUSTOMERS where NAME <> ?", "CUST_NO", {}},
      {"select NOPE from CUSTOMERS", "CUST_NO", {}},
  };
  Connection connection = OpenSqlite();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.statement);
    try {
      const std::vector<std::string> columns =
          DescribeStoredStatement(connection, c.statement, c.search);
      EXPECT_EQ(columns, c.columns);
    } catch (const ComError& e) {
      EXPECT_TRUE(c.columns.empty()) << e.Description();
      EXPECT_EQ(e.Number(), err::kCommandError) << e.Description();
    }
  }
}

}  // namespace
}  // namespace tq
