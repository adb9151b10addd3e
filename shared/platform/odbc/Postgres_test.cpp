// Data access against PostgreSQL through psqlODBC, on the loopback server that the CTest
// fixture "postgres" (scripts/lib/postgres.sh) starts with tests/odbc/postgres.sql loaded.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "shared/platform/odbc/Connection.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

// The lambda behind the function-local static runs once per process, so every test that calls this
// writes the odbc.ini entries only once. It installs two sources: "tqpg" and "tqdown". The
// connect-failure test below expects "tqdown" to fail with kUnspecified and words about
// connecting.
void InstallDataSources() {
  static const bool done = [] {
    test::InstallOdbcIni(test::PostgresDataSource("tqpg", test::kPgDatabase) +
                         test::PostgresDataSource("tqdown", test::kPgDatabase, 9));
    return true;
  }();
  (void)done;
}

// A connection string in the stored form: the DSN plus user and password, ending in ";" so a
// caller can append further keys, as the Initial Catalog test does.
std::string Stored(const std::string& dsn, const std::string& password) {
  return "PROVIDER=MSDASQL;DSN=" + dsn + ";UID=" + test::kPgUser + ";PWD=" + password + ";";
}

// Opens "tqpg" with the right password and hands the open connection back by value.
Connection OpenPostgres() {
  InstallDataSources();
  Connection cn;
  cn.Open(Stored("tqpg", test::kPgPassword));
  return cn;
}

// Returns the ComError that fn threw, or ComError(0, "no error") when fn threw nothing, so a
// number check then fails by showing 0. Because it returns a ComError by value, an OdbcError's
// SQLSTATE does not survive the copy.
template <typename Fn>
ComError Failure(Fn&& fn) {
  try {
    fn();
  } catch (const ComError& e) {
    return e;
  }
  return ComError(0, "no error");
}

// Only the two fixture databases are checked, since the server may list other catalogs besides
// them.
TEST(OdbcPostgres, CatalogsListTheDatabases) {
  Connection cn = OpenPostgres();
  RowSet rs = cn.OpenSchema(kSchemaCatalogs);
  std::set<std::string> names;
  for (; !rs.Eof(); rs.MoveNext()) names.insert(std::get<std::string>(rs.Fields(0).Value()));
  EXPECT_EQ(names.count("tqlookup"), 1u);
  EXPECT_EQ(names.count("tqarchive"), 1u);
}

// The key appended after the DSN's settings makes the session open tqarchive rather than the data
// source's database, which current_database() confirms.
TEST(OdbcPostgres, InitialCatalogChoosesTheDatabase) {
  InstallDataSources();
  Connection cn;
  cn.Open(Stored("tqpg", test::kPgPassword) + "Initial Catalog=tqarchive;");
  RowSet rs = cn.Execute("select current_database()");
  EXPECT_EQ(std::get<std::string>(rs.Fields(0).Value()), "tqarchive");
}

TEST(OdbcPostgres, TablesSchemaFindsTheTables) {
  Connection cn = OpenPostgres();
  RowSet rs = cn.OpenSchema(kSchemaTables);
  std::map<std::string, std::string> types;
  for (; !rs.Eof(); rs.MoveNext()) {
    // The field names are asked in mixed case, so the test also expects lookup by name to ignore
    // case.
    types[std::get<std::string>(rs.Fields("table_name").Value())] =
        std::get<std::string>(rs.Fields("table_TYPE").Value());
  }
  EXPECT_EQ(types["customers"], "TABLE");
  EXPECT_EQ(types["typed"], "TABLE");
}

// psqlODBC reports a refused password under class 08, so only the words "authentication failed"
// turn it into kLoginFailed. The other two cases keep kUnspecified. "onnect" matches both
// "Connect" and "connect".
TEST(OdbcPostgres, ConnectFailuresCarryTheirNumbers) {
  InstallDataSources();
  struct Case {
    std::string connect;
    std::int32_t number;
    const char* inDescription;
  };
  const Case kCases[] = {
      {Stored("tqpg", "wrong"), err::kLoginFailed, "password authentication failed"},
      {Stored("tqdown", test::kPgPassword), err::kUnspecified, "onnect"},
      {"PROVIDER=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" +
           std::to_string(test::kPgPort) + ";Database=nosuchdb;UID=tqtest;PWD=tqsecret;",
       err::kUnspecified, "nosuchdb"},
  };
  for (const auto& c : kCases) {
    ComError e = Failure([&] {
      Connection cn;
      cn.Open(c.connect);
    });
    EXPECT_EQ(e.Number(), c.number) << c.connect << ": " << e.Description();
    EXPECT_NE(e.Description().find(c.inDescription), std::string::npos) << e.Description();
  }
}

// PostgreSQL's 42P01 maps to kTableMissing, while a syntax error (42601) and an unknown column
// (42703) fall in class 42, kCommandError. Division by zero is class 22, which no rule sorts, so
// it stays kUnspecified.
TEST(OdbcPostgres, StatementFailuresCarryTheirNumbers) {
  Connection cn = OpenPostgres();
  struct Case {
    const char* sql;
    std::int32_t number;
    const char* inDescription;
  };
  const Case kCases[] = {
      {"select * from nosuchtable", err::kTableMissing, "nosuchtable"},
      {"selct * from customers", err::kCommandError, "syntax error"},
      {"select nosuchcolumn from customers", err::kCommandError, "nosuchcolumn"},
      {"select 1/0", err::kUnspecified, "division by zero"},
  };
  for (const auto& c : kCases) {
    ComError e = Failure([&] { cn.Execute(c.sql); });
    EXPECT_EQ(e.Number(), c.number) << c.sql << ": " << e.Description();
    EXPECT_NE(e.Description().find(c.inDescription), std::string::npos) << e.Description();
    EXPECT_EQ(e.Source(), "ODBC PostgreSQL");
  }
  // The connection is still usable after a failed statement.
  EXPECT_FALSE(cn.Execute("select 1").Eof());
}

// The texts are ANSI bytes such as \xE9. Each accented letter becomes two bytes on the server and
// comes back as one ANSI byte. For example, "RenéZürich" counts 10 characters and 10 + 2 = 12
// bytes.
TEST(OdbcPostgres, AccentedTextsCrossBothWaysIntact) {
  Connection cn = OpenPostgres();
  // Clears the rows an earlier run inserted, so the three rows selected below are exactly 4711,
  // 9001 and 9002.
  cn.Execute("delete from customers where cust_no >= 9000");
  cn.Execute("insert into customers values (9001, 'Ren\xE9', 'Z\xFCrich')");
  cn.ExecuteWithParameters("insert into customers values (9002, ?, ?)", {"Jos\xE9", "K\xF6ln"});
  // The server counts characters and bytes: one accented letter is one character, two bytes.
  RowSet check = cn.Execute(
      "select length(name || city), octet_length(name || city), name || city from customers "
      "where cust_no in (4711, 9001, 9002) order by cust_no");
  struct Row {
    std::int64_t chars, bytes;
    const char* ansi;
  };
  const Row kRows[] = {
      {12, 14, "M\xFCllerGen\xE8ve"}, {10, 12, "Ren\xE9Z\xFCrich"}, {8, 10, "Jos\xE9K\xF6ln"}};
  for (const auto& r : kRows) {
    ASSERT_FALSE(check.Eof());
    EXPECT_EQ(check.Fields(0).Value(), Value(r.chars)) << r.ansi;
    EXPECT_EQ(check.Fields(1).Value(), Value(r.bytes)) << r.ansi;
    EXPECT_EQ(check.Fields(2).Value(), Value(std::string(r.ansi)));
    check.MoveNext();
  }
  // A key typed as text finds its row in a number column too.
  RowSet byNumber =
      cn.ExecuteWithParameters("select name from customers where cust_no=?", {"4711"});
  ASSERT_FALSE(byNumber.Eof());
  EXPECT_EQ(byNumber.Fields(0).Value(), Value(std::string("M\xFCller")));
  RowSet byName =
      cn.ExecuteWithParameters("select cust_no from customers where name=?", {"M\xFCller"});
  ASSERT_FALSE(byName.Eof());
  EXPECT_EQ(byName.Fields(0).Value(), Value(std::int64_t{4711}));
}

// amount comes back as the decimal's text, and the time-only clock column carries the date
// 1899-12-30. big is 2^53 + 1, which a double cannot hold exactly, so it must arrive as int64.
TEST(OdbcPostgres, ValuesAreTypedFromTheColumn) {
  Connection cn = OpenPostgres();
  RowSet rs = cn.Execute("select * from typed order by id");
  ASSERT_FALSE(rs.Eof());
  struct Case {
    const char* field;
    Value expected;
  };
  const Case kCases[] = {
      {"id", std::int64_t{1}},
      {"amount", DecimalValue{"12.5"}},
      {"ratio", 12.5},
      {"born", DateTimeValue{2024, 3, 5, 0, 0, 0}},
      {"at", DateTimeValue{2024, 3, 5, 14, 30, 15}},
      {"dayonly", DateTimeValue{2024, 3, 5, 0, 0, 0}},
      {"clock", DateTimeValue{1899, 12, 30, 8, 5, 9}},
      {"flag", true},  // a truth value with BoolsAsChar=0 in the data source
      {"note", std::string("\xE9")},
      {"big", std::int64_t{9007199254740993}},
  };
  for (const auto& c : kCases) EXPECT_EQ(rs.Fields(c.field).Value(), c.expected) << c.field;
  // The fixture's second row has every column but id NULL.
  rs.MoveNext();
  ASSERT_FALSE(rs.Eof());
  for (const auto& c : kCases) {
    if (std::string_view(c.field) != "id") {
      EXPECT_TRUE(IsNull(rs.Fields(c.field).Value())) << c.field;
    }
  }
}

}  // namespace
}  // namespace tq
