// The programs' built statements on real sources: SQLite ODBC, PostgreSQL through psqlODBC
// and MariaDB through its ODBC driver, the servers on loopback from the CTest fixtures
// "postgres" and "mariadb". CTest runs one source per test (--gtest_filter=*/<source>).
#include <gtest/gtest.h>
#include <unistd.h>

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

// A table whose names hold blanks, both quote characters and a closing bracket, created in
// each source's own words.
constexpr const char* kOddTable = "Odd \"Q\" `B` Table";
constexpr const char* kOddKey = "Cust No";
constexpr const char* kOddValue = "Full \"Name]\"";

struct Source {
  std::string name;
  std::string connect;                // stored form
  std::string customers;              // the fixture's table and its columns, as the
  std::vector<std::string> columns;   // source lists them
  std::vector<std::string> oddTable;  // drops and creates kOddTable and fills it
  std::string typed;                  // a statement in the source's own dialect only
  SqlDialect::Quoting quoting;
  SqlDialect::RowLimit rowLimit;
};

const fs::path& SqliteFile() {
  static const fs::path file =
      fs::temp_directory_path() / ("tq-dialect-" + std::to_string(getpid()) + ".db");
  return file;
}

void InstallDataSources() {
  static const bool done = [] {
    test::CreateSqliteDatabase(SqliteFile(), fs::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
    test::InstallOdbcIni(test::SqliteDataSource("tqsqlite", SqliteFile()) +
                         test::PostgresDataSource("tqpg", test::kPgDatabase) +
                         test::MariadbDataSource("tqmaria", test::kMariaDatabase));
    return true;
  }();
  (void)done;
}

const Source& SourceNamed(const std::string& name) {
  static const std::vector<Source> kSources = {
      {"sqlite",
       "PROVIDER=MSDASQL;DSN=tqsqlite;",
       "CUSTOMERS",
       {"CUST_NO", "NAME", "CITY"},
       {"drop table if exists [Odd \"Q\" `B` Table]",
        "create table [Odd \"Q\" `B` Table] ([Cust No] varchar(10), \"Full \"\"Name]\"\"\" "
        "varchar(40))",
        "insert into [Odd \"Q\" `B` Table] values ('4711', 'M\xFC"
        "ller'), ('4712', 'Smith')"},
       "select CUST_NO from CUSTOMERS where CUST_NO = 4711 limit 1 offset 0",
       SqlDialect::Quoting::kBrackets,
       SqlDialect::RowLimit::kLimit},
      {"postgres",
       std::string("PROVIDER=MSDASQL;DSN=tqpg;UID=") + test::kPgUser + ";PWD=" + test::kPgPassword +
           ";",
       "customers",
       {"cust_no", "name", "city"},
       {"drop table if exists \"Odd \"\"Q\"\" `B` Table\"",
        "create table \"Odd \"\"Q\"\" `B` Table\" (\"Cust No\" varchar(10), "
        "\"Full \"\"Name]\"\"\" varchar(40))",
        "insert into \"Odd \"\"Q\"\" `B` Table\" values ('4711', 'M\xFC"
        "ller'), ('4712', 'Smith')"},
       "select cust_no::text || '!' as \"cust_no\" from customers where cust_no = 4711",
       SqlDialect::Quoting::kQuoteChar,
       SqlDialect::RowLimit::kLimit},
      {"mariadb",
       std::string("PROVIDER=MSDASQL;DSN=tqmaria;UID=") + test::kMariaUser +
           ";PWD=" + test::kMariaPassword + ";",
       "CUSTOMERS",
       {"CUST_NO", "NAME", "CITY"},
       {"drop table if exists `Odd \"Q\" ``B`` Table`",
        "create table `Odd \"Q\" ``B`` Table` (`Cust No` varchar(10), `Full \"Name]\"` "
        "varchar(40)) character set utf8mb4",
        "insert into `Odd \"Q\" ``B`` Table` values ('4711', 'M\xFC"
        "ller'), ('4712', 'Smith')"},
       "select `CUST_NO` from CUSTOMERS where CUST_NO = 4711 limit 0, 1",
       SqlDialect::Quoting::kQuoteChar,
       SqlDialect::RowLimit::kLimit},
  };
  for (const Source& s : kSources) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no source " + name);
}

template <typename Fn>
ComError Failure(Fn&& fn) {
  try {
    fn();
  } catch (const ComError& e) {
    return e;
  }
  return ComError(0, "no error");
}

class BuiltStatements : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    InstallDataSources();
    source_ = &SourceNamed(GetParam());
    cn_.Open(source_->connect);
  }
  const Source& source() const { return *source_; }
  // The odd table, made anew for each test.
  void CreateOddTable() {
    for (const std::string& sql : source_->oddTable) cn_.Execute(sql);
  }

  const Source* source_ = nullptr;
  Connection cn_;
};

TEST_P(BuiltStatements, TheDriverTellsTheDialect) {
  EXPECT_EQ(cn_.Dialect().quoting(), source().quoting);
  EXPECT_EQ(cn_.Dialect().rowLimit(), source().rowLimit);
}

TEST_P(BuiltStatements, TheProbeFetchesOneRowOfTheTable) {
  RowSet rs = RunProbe(cn_, source().customers);
  ASSERT_FALSE(rs.Eof());
  std::vector<std::string> names;
  for (const Field& f : rs.Fields()) names.push_back(f.Name());
  EXPECT_EQ(names, source().columns);
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());  // the table holds two rows

  CreateOddTable();
  RowSet odd = RunProbe(cn_, kOddTable);
  ASSERT_FALSE(odd.Eof());
  EXPECT_EQ(odd.Fields(1).Name(), kOddValue);
  odd.MoveNext();
  EXPECT_TRUE(odd.Eof());
}

TEST_P(BuiltStatements, QuotedNamesFindTheirRow) {
  CreateOddTable();
  const SqlDialect& d = cn_.Dialect();
  struct Case {
    std::string sql;
  };
  const Case kCases[] = {
      {"select " + d.Name(kOddValue) + " from " + d.Name(kOddTable) + " where " + d.Name(kOddKey) +
       "=?"},
      {"select tmp." + d.Name(kOddValue) + " from (select * from " + d.Name(kOddTable) +
       ") as tmp where " + d.Name(kOddKey) + "=?"},
  };
  for (const auto& c : kCases) {
    RowSet rs = cn_.ExecuteWithParameters(c.sql, {"4711"});
    ASSERT_FALSE(rs.Eof()) << c.sql;
    EXPECT_EQ(std::get<std::string>(rs.Fields(0).Value()), "M\xFCller") << c.sql;
  }
}

// What a person typed goes to the driver as it stands: the source's own dialect works there,
// and the stored bracket form is refused wherever the source does not speak it.
TEST_P(BuiltStatements, TypedStatementsReachTheDriverUnchanged) {
  RowSet rs = cn_.Execute(source().typed);
  ASSERT_FALSE(rs.Eof());
  EXPECT_FALSE(std::holds_alternative<NullValue>(rs.Fields(0).Value()));

  const std::string stored = ProbeStatement(source().customers);
  if (cn_.Dialect().rowLimit() == SqlDialect::RowLimit::kTop) {
    EXPECT_FALSE(cn_.Execute(stored).Eof());
  } else {
    const ComError e = Failure([&] { cn_.Execute(stored); });
    EXPECT_EQ(e.Number(), err::kCommandError) << e.Description();
  }
}

// The SQLite file of the run goes with it.
class RemoveSqliteFile : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    fs::remove(SqliteFile(), ec);
  }
};
const auto* const kRemoveSqliteFile = ::testing::AddGlobalTestEnvironment(new RemoveSqliteFile);

INSTANTIATE_TEST_SUITE_P(Sources, BuiltStatements,
                         ::testing::Values("sqlite", "postgres", "mariadb"),
                         [](const auto& source) { return source.param; });

}  // namespace
}  // namespace tq
