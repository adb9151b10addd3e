// Pooled connections against the test PostgreSQL server (CTest fixture "postgres"), where a
// login is a server process of its own and can be counted in the server's log. The test
// restarts that server, so CTest runs it alone.
#include "shared/platform/odbc/ConnectionPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/SqlDialect.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

namespace fs = std::filesystem;

fs::path ServerDir() { return fs::path(std::getenv("TQ_BINARY_DIR")) / "postgres"; }

void RestartServer() {
  const std::string command = "bash '" + std::string(std::getenv("TQ_SOURCE_DIR")) +
                              "/scripts/lib/postgres.sh' restart '" + ServerDir().string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The logins the server has accepted for connections carrying `application`, in its log from
// `offset` on (the log outlives the server's clusters).
int Logins(const std::string& application, std::size_t offset) {
  const std::string log = test::ReadTextFile(ServerDir() / "server.log").substr(offset);
  const std::string line = "connection authorized: user=tqtest database=tqlookup application_name=" +
                           application + "\n";
  int count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

class ConnectionPoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::InstallOdbcIni(test::PostgresDataSource("tqpg", test::kPgDatabase));
  }
  void SetUp() override {
    pool::Clear();
    logStart_ = test::ReadTextFile(ServerDir() / "server.log").size();
  }
  void TearDown() override { pool::Clear(); }

  // The stored connection string, named after the test so its logins can be told apart.
  static std::string Stored(const std::string& password = test::kPgPassword) {
    return "PROVIDER=MSDASQL;DSN=tqpg;UID=tqtest;PWD=" + password + ";pqopt={application_name=" +
           Application() + "};";
  }
  int Logins() const { return tq::Logins(Application(), logStart_); }
  static std::string Application() {
    return std::string("tqpool_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The server process behind a newly opened connection.
  static std::int64_t BackendOfNewConnection() {
    Connection cn;
    cn.Open(Stored());
    return std::get<std::int64_t>(cn.Execute("select pg_backend_pid()").Fields(0).Value());
  }

 private:
  std::size_t logStart_ = 0;
};

TEST_F(ConnectionPoolTest, TwentyConnectionObjectsMakeOneLogin) {
  for (int i = 0; i < 20; ++i) {
    Connection cn;
    cn.Open(Stored());
    RowSet rs = cn.ExecuteWithParameters("select name from customers where cust_no=?", {"4712"});
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Fields(0).Value(), Value(std::string("Smith")));
  }
  EXPECT_EQ(Logins(), 1);
  EXPECT_EQ(pool::IdleCount(), 1u);
}

TEST_F(ConnectionPoolTest, ConnectionBrokenWhileRestingIsReplacedUnseen) {
  const std::int64_t before = BackendOfNewConnection();
  RestartServer();
  std::int64_t after = 0;
  EXPECT_NO_THROW(after = BackendOfNewConnection());
  EXPECT_NE(after, before);
  EXPECT_EQ(Logins(), 2);
  // The replacement is pooled in its turn.
  EXPECT_EQ(BackendOfNewConnection(), after);
}

// A connection handed out again speaks its source's dialect, names its source in failures
// and runs a statement kept prepared on it with new values, as a new one would.
TEST_F(ConnectionPoolTest, ConnectionHandedOutAgainKnowsItsSourceAndRunsItsKeptStatements) {
  const char* kLookup = "select name from customers where cust_no=?";
  struct Seen {
    SqlDialect::Quoting quoting;
    char quote;
    SqlDialect::RowLimit rowLimit;
    std::string failureSource;
    std::string name;
  };
  const auto use = [&](const char* key) {
    Connection cn;
    cn.Open(Stored());
    Seen seen{cn.Dialect().quoting(), cn.Dialect().quote(), cn.Dialect().rowLimit(), {}, {}};
    try {
      cn.Execute("select no_such_column from customers");
    } catch (const ComError& e) {
      seen.failureSource = e.Source();
    }
    RowSet rs = cn.ExecuteWithParameters(kLookup, {key});
    if (!rs.Eof()) seen.name = std::get<std::string>(rs.Fields(0).Value());
    return seen;
  };
  const Seen fresh = use("4711");
  const Seen reused = use("4712");
  EXPECT_EQ(Logins(), 1);
  EXPECT_EQ(fresh.quoting, SqlDialect::Quoting::kQuoteChar);
  EXPECT_EQ(fresh.quote, '"');
  EXPECT_EQ(fresh.rowLimit, SqlDialect::RowLimit::kLimit);
  EXPECT_EQ(fresh.failureSource, "ODBC PostgreSQL");
  EXPECT_EQ(reused.quoting, fresh.quoting);
  EXPECT_EQ(reused.quote, fresh.quote);
  EXPECT_EQ(reused.rowLimit, fresh.rowLimit);
  EXPECT_EQ(reused.failureSource, fresh.failureSource);
  EXPECT_EQ(fresh.name, "M\xFCller");
  EXPECT_EQ(reused.name, "Smith");
}

TEST_F(ConnectionPoolTest, OnlyAConnectionThatRanNothingButQueriesIsHandedOutAgain) {
  struct Case {
    const char* sql;
    bool reused;
  };
  const Case kCases[] = {
      {"select 1", true},
      {" \n(SELECT 1)", true},
      {"begin", false},
      {"set search_path to public", false},
      {"create temporary table scratch (n integer)", false},
      {"with x as (select 1) select * from x", false},
  };
  for (const auto& c : kCases) {
    std::int64_t used = 0;
    {
      Connection cn;
      cn.Open(Stored());
      used = std::get<std::int64_t>(cn.Execute("select pg_backend_pid()").Fields(0).Value());
      cn.Execute(c.sql);
    }
    EXPECT_EQ(BackendOfNewConnection() == used, c.reused) << c.sql;
    pool::Clear();
  }
}

TEST_F(ConnectionPoolTest, TransactionLeftOpenDiesWithItsConnection) {
  {
    Connection cn;
    cn.Open(Stored());
    cn.Execute("begin");
    cn.Execute("insert into customers values (9100, 'Left', 'Over')");
  }
  Connection cn;
  cn.Open(Stored());
  EXPECT_EQ(Logins(), 2);
  EXPECT_EQ(cn.Execute("select count(*) from customers where cust_no=9100").Fields(0).Value(),
            Value(std::int64_t{0}));
}

TEST_F(ConnectionPoolTest, ConnectionWithARowSetStillOpenIsNotHandedOut) {
  std::optional<RowSet> pending;
  std::int64_t first = 0;
  {
    Connection cn;
    cn.Open(Stored());
    first = std::get<std::int64_t>(cn.Execute("select pg_backend_pid()").Fields(0).Value());
    pending = cn.Execute("select name from customers where cust_no in (4711, 4712) order by 1");
  }
  EXPECT_NE(BackendOfNewConnection(), first);
  // The row set read on, on its own connection, after the other one came and went.
  ASSERT_FALSE(pending->Eof());
  EXPECT_EQ(pending->Fields(0).Value(), Value(std::string("M\xFCller")));
  pending->MoveNext();
  EXPECT_EQ(pending->Fields(0).Value(), Value(std::string("Smith")));
  pending.reset();
  EXPECT_EQ(pool::IdleCount(), 2u);
}

TEST_F(ConnectionPoolTest, FailedOpenIsNeverPooled) {
  for (int i = 0; i < 2; ++i) {
    Connection cn;
    try {
      cn.Open(Stored("wrong"));
      ADD_FAILURE() << "a wrong password opened";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), err::kLoginFailed) << e.Description();
    }
    EXPECT_FALSE(cn.IsOpen());
  }
  EXPECT_EQ(pool::IdleCount(), 0u);
}

TEST_F(ConnectionPoolTest, ConnectionRestingPastTheIdleLimitIsClosed) {
  const auto previous = pool::SetIdleLimit(std::chrono::milliseconds(0));
  const std::int64_t first = BackendOfNewConnection();
  const std::int64_t second = BackendOfNewConnection();
  pool::SetIdleLimit(previous);
  EXPECT_NE(first, second);
  EXPECT_EQ(Logins(), 2);
  EXPECT_EQ(pool::IdleCount(), 0u);
}

}  // namespace
}  // namespace tq
