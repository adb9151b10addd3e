// Pooled connections to an SQLite database file that another program changes and replaces
// while the process keeps running (the configuration program stays open for hours).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/platform/odbc/SqlDialect.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStored = "PROVIDER=MSDASQL;DSN=tqpoolite;";
constexpr const char* kLookup = "select v from t where k=?";

class PooledSqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tq-pool-sqlite-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Change(Database(),
           "create table t (k varchar(10), v integer); insert into t values ('a', 42);");
    test::InstallOdbcIni(test::SqliteDataSource("tqpoolite", Database()));
    pool::Clear();
  }
  void TearDown() override {
    pool::Clear();
    pool::KeepOnlyWithinScopes(false);
    fs::remove_all(dir_);
  }

  fs::path Database() const { return dir_ / "lookup.db"; }
  // Another program changes the database: the sqlite3 shell.
  static void Change(const fs::path& file, const std::string& sql) {
    const std::string command = "sqlite3 '" + file.string() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // What one action of the person sees: the table's columns (its one-row probe) and the
  // value the lookup reads.
  struct Seen {
    std::vector<std::string> columns;
    Value value;
  };
  static Seen Look() {
    Seen seen;
    Connection cn;
    cn.Open(kStored);
    RowSet probe = RunProbe(cn, "t");
    for (const Field& f : probe.Fields()) seen.columns.push_back(f.Name());
    RowSet rs = cn.ExecuteWithParameters(kLookup, {"a"});
    if (!rs.Eof()) seen.value = rs.Fields(0).Value();
    return seen;
  }

  fs::path dir_;
};

using Columns = std::vector<std::string>;

// In a program that pools within one action only, a column another program added and a
// column whose type it changed are seen by the next action; within the action, the
// connection is reused.
TEST_F(PooledSqliteTest, EachActionSeesTheTableAsAnotherProgramLeftIt) {
  pool::KeepOnlyWithinScopes();
  const auto action = [] {
    pool::Scope scope;
    Seen seen = Look();
    EXPECT_EQ(pool::IdleCount(), 1u);
    Seen again = Look();  // the same connection, from the pool
    EXPECT_EQ(again.columns, seen.columns);
    EXPECT_EQ(again.value, seen.value);
    return seen;
  };
  Seen seen = action();
  EXPECT_EQ(pool::IdleCount(), 0u);
  EXPECT_EQ(seen.columns, (Columns{"k", "v"}));
  EXPECT_EQ(seen.value, Value(std::int64_t{42}));

  Change(Database(), "alter table t add column w varchar(10)");
  seen = action();
  EXPECT_EQ(seen.columns, (Columns{"k", "v", "w"}));

  Change(Database(),
         "create table t2 (k varchar(10), v varchar(20), w varchar(10)); "
         "insert into t2 select k, 'forty-two', w from t; drop table t; "
         "alter table t2 rename to t;");
  seen = action();
  EXPECT_EQ(seen.value, Value(std::string("forty-two")));
}

// An SQLite file replaced by another one (written elsewhere, renamed over it) is another
// database: the connection to the old file is not handed out again, even in a program that
// keeps connections for its whole run.
TEST_F(PooledSqliteTest, DatabaseFileReplacedByAnotherProgramIsReadFromTheNewFile) {
  EXPECT_EQ(Look().value, Value(std::int64_t{42}));
  EXPECT_EQ(pool::IdleCount(), 1u);
  const fs::path replacement = dir_ / "replacement.db";
  Change(replacement, "create table t (k varchar(10), v integer); insert into t values ('a', 43);");
  fs::rename(replacement, Database());
  EXPECT_EQ(Look().value, Value(std::int64_t{43}));
  // The connection to the new file rests in the pool in its turn.
  EXPECT_EQ(pool::IdleCount(), 1u);
  EXPECT_EQ(Look().value, Value(std::int64_t{43}));
}

}  // namespace
}  // namespace tq
