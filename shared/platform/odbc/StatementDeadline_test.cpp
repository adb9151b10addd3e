// A statement that never ends on an engine inside the driver (SQLite): there is no socket to
// cut and the driver keeps no time limit for a running statement, so the call is interrupted
// at the statement limit. It ends with the limit's own failure, and the interrupted connection
// is not handed out again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/platform/odbc/OdbcFault.h"
#include "tests/odbc/OdbcTestEnv.h"

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

TEST(StatementDeadline, EndlessStatementOnSqliteEndsAtTheLimit) {
  const std::filesystem::path database =
      std::filesystem::temp_directory_path() / ("tq-deadline-" + std::to_string(getpid()) + ".db");
  test::CreateSqliteDatabase(database, std::filesystem::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
  test::InstallOdbcIni(test::SqliteDataSource("tqsqlite", database));
  const std::string kConnect = "PROVIDER=MSDASQL;DSN=tqsqlite;";

  const auto began = std::chrono::steady_clock::now();
  try {
    Connection cn;
    cn.Open(kConnect);
    // Counts for ever: only the interruption ends it. Run as a Link's stored statement is,
    // prepared with its key.
    cn.ExecuteWithParameters(
        "with recursive c(x) as (select 1 union all select x + 1 from c) "
        "select max(x) from c where x > ?",
        {"0"});
    ADD_FAILURE() << "the endless statement ended without a failure";
  } catch (const OdbcError& e) {
    EXPECT_EQ(e.SqlState(), "HYT00") << e.Description();
    EXPECT_NE(e.Description().find("did not finish within 30 seconds"), std::string::npos)
        << e.Description();
  }
  // The limit is 30 seconds and the interruption comes 2 seconds after it; the rest is margin
  // for a loaded machine, far below a hang.
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, std::chrono::seconds(30));
  EXPECT_LT(took, std::chrono::seconds(50));

  // The interrupted connection did not go back to the pool, and the source answers again.
  EXPECT_EQ(pool::IdleCount(), 0u);
  Connection cn;
  cn.Open(kConnect);
  RowSet rows =
      cn.ExecuteWithParameters("select CUST_NO from CUSTOMERS where CUST_NO = ?", {"4711"});
  EXPECT_FALSE(rows.Eof());
  std::filesystem::remove(database);
}

}  // namespace
}  // namespace tq
