// Pooled connections against the test PostgreSQL server (CTest fixture "postgres"), where a
// login is a server process of its own and can be counted in the server's log. The test
// restarts that server, so CTest runs it alone.
#include "shared/platform/odbc/ConnectionPool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
  const std::string line =
      "connection authorized: user=tqtest database=tqlookup application_name=" + application + "\n";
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
  void TearDown() override {
    pool::Clear();
    pool::SetClock({});
  }

  // The stored connection string, named after the test so its logins can be told apart.
  static std::string Stored(const std::string& password = test::kPgPassword) {
    return "PROVIDER=MSDASQL;DSN=tqpg;UID=tqtest;PWD=" + password +
           ";pqopt={application_name=" + Application() + "};";
  }
  int Logins() const { return tq::Logins(Application(), logStart_); }
  static std::string Application() {
    return std::string("tqpool_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The server process behind a connection, asked with a statement as the programs build
  // them (one that leaves the connection fit for the pool).
  static std::int64_t Backend(Connection& cn) {
    return std::get<std::int64_t>(
        cn.Execute(SourceStatement{"select pg_backend_pid()"}).Fields(0).Value());
  }
  // The server process behind a newly opened connection.
  static std::int64_t BackendOfNewConnection() {
    Connection cn;
    cn.Open(Stored());
    return Backend(cn);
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
      cn.Execute(SourceStatement{"select no_such_column from customers"});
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

// Only queries the programs built leave a connection fit for the pool; text a person typed
// may have changed the session in ways no first word tells, and the connection dies with it.
TEST_F(ConnectionPoolTest, OnlyAConnectionThatRanNothingButBuiltQueriesIsHandedOutAgain) {
  enum How { kBuilt, kBuiltWithParameters, kTyped, kTypedWithParameters, kTypedDescribed };
  struct Case {
    const char* sql;
    How how;
    bool reused;
  };
  const Case kCases[] = {
      {"select 1", kBuilt, true},
      {" \n(SELECT 1)", kBuilt, true},
      {"select 1 where 1=?", kBuiltWithParameters, true},
      {"begin", kBuilt, false},
      {"set search_path to public", kBuilt, false},
      {"create temporary table scratch (n integer)", kBuilt, false},
      {"with x as (select 1) select * from x", kBuilt, false},
      {"select 1", kTyped, false},
      {"select set_config('search_path', 'pg_catalog', false)", kTyped, false},
      {"select pg_advisory_lock(4711)", kTyped, false},
      {"select 1; set search_path to pg_catalog", kTyped, false},
      {"select tmp.n from (select set_config('search_path', 'pg_catalog', false) as n) as tmp "
       "where 1=?",
       kTypedWithParameters, false},
      // The SQL check of the configuration window: typed text, only described.
      {"select set_config('search_path', 'pg_catalog', false)", kTypedDescribed, false},
  };
  for (const auto& c : kCases) {
    std::int64_t used = 0;
    {
      Connection cn;
      cn.Open(Stored());
      used = Backend(cn);
      switch (c.how) {
        case kBuilt:
          cn.Execute(SourceStatement{c.sql});
          break;
        case kBuiltWithParameters:
          cn.ExecuteWithParameters(c.sql, {"1"});
          break;
        case kTyped:
          cn.Execute(c.sql);
          break;
        case kTypedWithParameters:
          cn.ExecuteWithParameters(c.sql, {"1"}, TextOrigin::kTyped);
          break;
        case kTypedDescribed:
          cn.Describe(c.sql, TextOrigin::kTyped);
          break;
      }
    }
    Connection next;
    next.Open(Stored());
    EXPECT_EQ(Backend(next) == used, c.reused) << c.sql;
    // Whatever the text did, the next use finds the tables where they were.
    RowSet rs = next.ExecuteWithParameters("select name from customers where cust_no=?", {"4712"});
    ASSERT_FALSE(rs.Eof()) << c.sql;
    EXPECT_EQ(rs.Fields(0).Value(), Value(std::string("Smith"))) << c.sql;
    next.Close();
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
    first = Backend(cn);
    pending = cn.Execute(
        SourceStatement{"select name from customers where cust_no in (4711, 4712) order by 1"});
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

// A pooled connection lives five minutes from its login, however often it is used: a
// session the server would no longer grant (a password changed since) ends with it.
TEST_F(ConnectionPoolTest, ConnectionPastItsLifetimeIsNotReused) {
  auto now = std::chrono::steady_clock::now();
  pool::SetClock([&now] { return now; });
  const std::int64_t first = BackendOfNewConnection();
  // Used every 50 seconds, well within the idle limit each time.
  const auto step = std::chrono::seconds(50);
  for (auto age = step; age < pool::kLifetimeLimit; age += step) {
    now += step;
    EXPECT_EQ(BackendOfNewConnection(), first);
  }
  now += step;
  EXPECT_NE(BackendOfNewConnection(), first);
  EXPECT_EQ(Logins(), 2);
}

// A kept prepared statement whose result changed type (ALTER COLUMN ... TYPE) fails on its
// old connection ("cached plan must not change result type"); it is prepared again on a new
// login, and the lookup succeeds.
TEST_F(ConnectionPoolTest, KeptStatementAfterAColumnTypeChangeSucceedsOnTheRetry) {
  // Held open throughout, so that the lookups' connection is the only one in the pool.
  Connection admin;
  admin.Open(Stored());
  for (const char* sql : {"drop table if exists retyped",
                          "create table retyped (k varchar(10) primary key, v integer)",
                          "insert into retyped values ('a', 42)"}) {
    admin.Execute(sql);
  }
  const char* kLookup = "select v from retyped where k=?";
  std::int64_t backend = 0;
  const auto lookup = [&] {
    Connection cn;
    cn.Open(Stored());
    RowSet rs = cn.ExecuteWithParameters(kLookup, {"a"});
    backend = Backend(cn);
    return rs.Eof() ? Value(NullValue{}) : rs.Fields(0).Value();
  };
  EXPECT_EQ(lookup(), Value(std::int64_t{42}));
  const std::int64_t first = backend;
  EXPECT_EQ(lookup(), Value(std::int64_t{42}));  // the kept statement, on the pooled connection
  EXPECT_EQ(backend, first);
  admin.Execute("alter table retyped alter column v type varchar(20)");
  EXPECT_EQ(lookup(), Value(std::string("42")));
  EXPECT_NE(backend, first);
  // The new login is pooled in its turn, and its statement runs again.
  const std::int64_t second = backend;
  EXPECT_EQ(lookup(), Value(std::string("42")));
  EXPECT_EQ(backend, second);
  admin.Execute("drop table retyped");
}

// The server holds the statement limit for the whole session: set at the login, and still
// there after the connection rested in the pool and answered its probe (a limit of the probe's
// own would leave none behind it).
TEST_F(ConnectionPoolTest, PostgresSessionKeepsTheStatementLimitThroughThePool) {
  const auto limit = [](Connection& cn) {
    return std::get<std::string>(
        cn.ExecuteWithParameters("select current_setting('statement_timeout')", {})
            .Fields(0)
            .Value());
  };
  std::int64_t first = 0;
  {
    Connection cn;
    cn.Open(Stored());
    EXPECT_EQ(limit(cn), "30s");
    first = Backend(cn);
  }
  for (int again = 0; again < 2; ++again) {
    Connection cn;
    cn.Open(Stored());
    EXPECT_EQ(Backend(cn), first);
    EXPECT_EQ(limit(cn), "30s");
  }
  EXPECT_EQ(Logins(), 1);
}

// The process ids of the server: its postmaster and every backend of the test's connections.
int Postmaster() {
  const std::string pidFile = test::ReadTextFile(ServerDir() / "data" / "postmaster.pid");
  return std::atoi(pidFile.c_str());
}

// Every process of the server stopped (SIGSTOP): it takes connections and requests and never
// answers. A statement on a connection in use fails once its time limit has passed; a
// connection taken from the pool is given up after its probe's limit, and the new login
// after its own. Nothing waits for good.
TEST_F(ConnectionPoolTest, StoppedServerGivesAFailureWithinTheTimeLimits) {
  using Clock = std::chrono::steady_clock;
  Connection held;
  held.Open(Stored());
  const std::int64_t heldBackend = Backend(held);
  const std::int64_t pooledBackend = BackendOfNewConnection();
  ASSERT_NE(pooledBackend, heldBackend);
  const std::vector<int> stopped = {Postmaster(), static_cast<int>(heldBackend),
                                    static_cast<int>(pooledBackend)};
  struct Resume {
    const std::vector<int>& pids;
    ~Resume() {
      for (int pid : pids) kill(pid, SIGCONT);
    }
  } resume{stopped};
  for (int pid : stopped) ASSERT_EQ(kill(pid, SIGSTOP), 0);

  // 30 seconds for a statement, 5 for the probe, 15 for a login; the rest is margin for a
  // loaded machine, far below a hang.
  auto start = Clock::now();
  EXPECT_THROW(held.ExecuteWithParameters("select name from customers where cust_no=?", {"4711"}),
               ComError);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30 + 15));

  start = Clock::now();
  Connection taken;
  EXPECT_THROW(taken.Open(Stored()), ComError);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5 + 15 + 15));
  EXPECT_EQ(pool::IdleCount(), 0u);
}

}  // namespace
}  // namespace tq
