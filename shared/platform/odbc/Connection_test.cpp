// Data access against the real SQLite ODBC driver, through data sources the test writes.
#include "shared/platform/odbc/Connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "shared/platform/format/ValueText.h"
#include "shared/platform/odbc/DataSources.h"
#include "shared/platform/odbc/OdbcFault.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

// The test's data sources: "tqsqlite" over a fresh copy of tests/odbc/sqlite.sql.
struct SqliteFixture {
  // The directory InstallOdbcIni returned for the odbc.ini that declares both data sources; it is
  // kept for the whole process and never removed here.
  std::filesystem::path dir;
  // The file behind "tqsqlite", built fresh from sqlite.sql; StoredBytes and the other-program
  // writers open it directly with the SQLite C API, past the driver.
  std::filesystem::path database;
};

// Built once on the first call: a function-local static is initialised once, and that
// initialisation is thread-safe. Every test calls this before its first Open so that the data
// sources exist. The process id in the file name keeps test processes that run in parallel apart.
// All tests in one process share this one database, so a test that adds rows uses keys from 9000
// up and deletes them again.
const SqliteFixture& Fixture() {
  static const SqliteFixture fixture = [] {
    SqliteFixture f;
    std::filesystem::path tmp = std::filesystem::temp_directory_path();
    f.database = tmp / ("tq-odbc-sqlite-" + std::to_string(getpid()) + ".db");
    test::CreateSqliteDatabase(f.database, std::filesystem::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
    // "tqother" names a file that nothing here creates; the tests only need it to be listed as a
    // data source.
    f.dir = test::InstallOdbcIni(test::SqliteDataSource("tqsqlite", f.database) +
                                 test::SqliteDataSource("tqother", tmp / "tq-other.db"));
    return f;
  }();
  return fixture;
}

// Returned by value, so a Connection moves out of here still open; Fixture() must run first or the
// DSN would not be found.
Connection OpenSqlite() {
  Fixture();
  Connection cn;
  cn.Open("PROVIDER=MSDASQL;DSN=tqsqlite;");
  return cn;
}

// The stored form of a text as the SQLite file holds it, read past the driver.
std::string StoredBytes(const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(Fixture().database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string result = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    // Copied into the string before sqlite3_finalize, which frees the text that
    // sqlite3_column_text points to.
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

// Returns the ComError that fn throws. When nothing is thrown it returns number 0, so a test
// comparing numbers fails visibly instead of aborting. The error is returned by value, so an
// OdbcError is sliced to a ComError; OpenCarriesTheState catches directly because it needs the
// derived type.
template <typename Fn>
ComError Failure(Fn&& fn) {
  try {
    fn();
  } catch (const ComError& e) {
    return e;
  }
  return ComError(0, "no error");
}

TEST(OdbcSqlite, BoundKeyFindsTheRow) {
  Connection cn = OpenSqlite();
  // Each pair is a key and the name stored under it; the row set must hold exactly one row, so
  // MoveNext reaches Eof.
  for (auto [key, name] : {std::pair{"4711", "M\xFCller"}, std::pair{"4712", "Smith"}}) {
    RowSet rs = cn.ExecuteWithParameters("select [NAME] from [CUSTOMERS] where [CUST_NO]=?", {key});
    ASSERT_FALSE(rs.Eof()) << key;
    EXPECT_EQ(rs.Fields(0).Name(), "NAME");
    EXPECT_EQ(std::get<std::string>(rs.Fields(0).Value()), name);
    rs.MoveNext();
    EXPECT_TRUE(rs.Eof());
  }
  // A key that is SQL text stays a value.
  RowSet none =
      cn.ExecuteWithParameters("select NAME from CUSTOMERS where CUST_NO=?", {"0 or 1=1"});
  // "0 or 1=1" is bound as one parameter and compared with CUST_NO as a value, so it matches no
  // row.
  EXPECT_TRUE(none.Eof());
}

// The literals are single bytes such as "\xFC", while the file must hold UTF-8 such as "\xC3\xBC".
// The layer converts on the way in, both in SQL text and in parameters, and converts back on the
// way out.
TEST(OdbcSqlite, AccentedTextsCrossBothWaysIntact) {
  Connection cn = OpenSqlite();
  // In: through SQL text and through a parameter; checked in the file past the driver.
  cn.Execute("delete from CUSTOMERS where CUST_NO >= 9000");
  cn.Execute("insert into CUSTOMERS values (9001, 'Ren\xE9', 'Z\xFCrich')");
  cn.ExecuteWithParameters("insert into CUSTOMERS values (9002, ?, ?)", {"Jos\xE9", "K\xF6ln"});
  EXPECT_EQ(StoredBytes("select NAME || CITY from CUSTOMERS where CUST_NO=9001"),
            "Ren\xC3\xA9Z\xC3\xBCrich");
  EXPECT_EQ(StoredBytes("select NAME || CITY from CUSTOMERS where CUST_NO=9002"),
            "Jos\xC3\xA9K\xC3\xB6ln");
  // Out: the rows written by SQLite itself (tests/odbc/sqlite.sql) come back as ANSI.
  RowSet rs = cn.Execute(
      "select NAME, CITY from CUSTOMERS where CUST_NO in (4711, 9001) "
      "order by CUST_NO");
  // "name" finds the column NAME, so a lookup by field name ignores case.
  EXPECT_EQ(std::get<std::string>(rs.Fields("name").Value()), "M\xFCller");
  EXPECT_EQ(std::get<std::string>(rs.Fields("CITY").Value()), "Gen\xE8ve");
  rs.MoveNext();
  EXPECT_EQ(std::get<std::string>(rs.Fields(1).Value()), "Z\xFCrich");
  // A parameter with an accent finds its row.
  RowSet byName =
      cn.ExecuteWithParameters("select CUST_NO from CUSTOMERS where NAME=?", {"M\xFCller"});
  ASSERT_FALSE(byName.Eof());
  EXPECT_EQ(byName.Fields(0).Value(), Value(std::int64_t{4711}));
}

// The first row (ID 1) holds a value in every column; the second holds Null in every column but
// ID.
TEST(OdbcSqlite, ValuesAreTypedFromTheColumn) {
  Connection cn = OpenSqlite();
  RowSet rs = cn.Execute("select * from TYPED order by ID");
  ASSERT_FALSE(rs.Eof());
  struct Case {
    const char* field;
    Value expected;
  };
  const Case kCases[] = {
      {"ID", std::int64_t{1}},
      {"AMOUNT", DecimalValue{"12.5"}},
      {"RATIO", 12.5},
      {"BORN", DateTimeValue{2024, 3, 5, 0, 0, 0}},
      {"AT", DateTimeValue{2024, 3, 5, 14, 30, 15}},
      {"DAYONLY", DateTimeValue{2024, 3, 5, 0, 0, 0}},
      {"CLOCK", DateTimeValue{1899, 12, 30, 8, 5, 9}},
      {"FLAG", true},
      {"NOTE", std::string("\xE9")},
      {"BIG", std::int64_t{9007199254740993}},
  };
  for (const auto& c : kCases) EXPECT_EQ(rs.Fields(c.field).Value(), c.expected) << c.field;
  EXPECT_FALSE(std::get<DateTimeValue>(rs.Fields("DAYONLY").Value()).HasTimeOfDay());
  // A time with no date is carried on 1899-12-30, and IsPureTime tells it apart from a date at
  // midnight; DAYONLY has no time of day at all.
  EXPECT_TRUE(std::get<DateTimeValue>(rs.Fields("CLOCK").Value()).IsPureTime());

  rs.MoveNext();  // the row of Nulls
  ASSERT_FALSE(rs.Eof());
  for (const auto& c : kCases) {
    if (std::string_view(c.field) != "ID") {
      // Every typed column, whatever its type, reads as Null here, not as 0, an empty text or a
      // default date.
      EXPECT_TRUE(IsNull(rs.Fields(c.field).Value())) << c.field;
    }
  }
}

// What the lookup makes of each value: plain digits with the locale's decimal separator, the
// short date (and long time when there is a time of day), a time alone, True/False.
TEST(OdbcSqlite, ValuesReadAsTextInTheLocale) {
  // ValueToText formats the same stored value for two locales. AT (2024-03-05 14:30:15), for
  // example, becomes "3/5/2024 2:30:15 PM" in the US and "05.03.2024 14:30:15" in German; FLAG
  // stays "True" in both.
  Connection cn = OpenSqlite();
  RowSet rs = cn.Execute("select * from TYPED where ID=1");
  ASSERT_FALSE(rs.Eof());
  struct Case {
    const char* field;
    const char* us;
    const char* german;
  };
  const Case kCases[] = {
      {"AMOUNT", "12.5", "12,5"},
      {"RATIO", "12.5", "12,5"},
      {"BORN", "3/5/2024", "05.03.2024"},
      {"AT", "3/5/2024 2:30:15 PM", "05.03.2024 14:30:15"},
      {"DAYONLY", "3/5/2024", "05.03.2024"},
      {"CLOCK", "8:05:09 AM", "08:05:09"},
      {"FLAG", "True", "True"},
      {"NOTE", "\xE9", "\xE9"},
      {"BIG", "9007199254740993", "9007199254740993"},
  };
  for (const auto& c : kCases) {
    const Value& v = rs.Fields(c.field).Value();
    EXPECT_EQ(ValueToText(v, LocaleInfo::EnglishUS()), c.us) << c.field;
    EXPECT_EQ(ValueToText(v, LocaleInfo::German()), c.german) << c.field;
  }
}

// Each case opens a new Connection; a case with sql null tests only the Open. The insert fails
// because key 4711 already exists, and that UNIQUE failure maps to kUnspecified, not to a number
// of its own.
TEST(OdbcSqlite, FailuresCarryTheirNumbers) {
  Fixture();
  struct Case {
    const char* connect;
    const char* sql;
    std::int32_t number;
    const char* inDescription;
  };
  const Case kCases[] = {
      {"PROVIDER=MSDASQL;DSN=tqsqlite;", "select * from NOSUCHTABLE", err::kTableMissing,
       "no such table"},
      {"PROVIDER=MSDASQL;DSN=tqsqlite;", "selct * from CUSTOMERS", err::kCommandError,
       "syntax error"},
      {"PROVIDER=MSDASQL;DSN=tqsqlite;", "select NOSUCHCOLUMN from CUSTOMERS", err::kCommandError,
       "no such column"},
      {"PROVIDER=MSDASQL;DSN=tqsqlite;", "insert into CUSTOMERS values (4711, 'x', 'y')",
       err::kUnspecified, "UNIQUE"},
      {"PROVIDER=MSDASQL;DSN=nosuchdsn;", nullptr, err::kUnspecified, "not found"},
      {"this is not a connection string", nullptr, err::kUnspecified, "not found"},
      {"PROVIDER=MSDASQL;Driver={NoSuchDriver};", nullptr, err::kUnspecified, "NoSuchDriver"},
      {"", nullptr, err::kUnspecified, "not found"},
  };
  // Its description is not checked, so it is tried apart from the table. The 70000 characters are
  // far longer than any of the other strings.
  const std::string tooLong = "DSN=tqsqlite;X=" + std::string(70000, 'x') + ";";
  for (const auto& c : kCases) {
    ComError e = Failure([&] {
      Connection cn;
      cn.Open(c.connect);
      if (c.sql) cn.Execute(c.sql);
    });
    EXPECT_EQ(e.Number(), c.number) << c.connect << " / " << (c.sql ? c.sql : "");
    EXPECT_NE(e.Description().find(c.inDescription), std::string::npos)
        << e.Description() << " / " << c.inDescription;
    // rfind with position 0 only matches at the start, so this checks that Source begins with
    // "ODBC".
    EXPECT_EQ(e.Source().rfind("ODBC", 0), 0u) << e.Source();
  }
  Connection cn;
  EXPECT_EQ(Failure([&] { cn.Open(tooLong); }).Number(), err::kUnspecified);
  // A failed Open leaves the connection closed, not half open.
  EXPECT_FALSE(cn.IsOpen());
}

// A query that matches nothing is at Eof at once. The field names are still known, but reading a
// value or moving on fails with kNoCurrentRecord.
TEST(OdbcSqlite, RowSetMisuseIsAnErrorNotACrash) {
  Connection cn = OpenSqlite();
  RowSet rs = cn.Execute("select NAME from CUSTOMERS where CUST_NO = -1");
  ASSERT_TRUE(rs.Eof());
  EXPECT_EQ(rs.Fields(0).Name(), "NAME");  // names stay readable at EOF
  EXPECT_EQ(Failure([&] { rs.Fields(0).Value(); }).Number(), err::kNoCurrentRecord);
  EXPECT_EQ(Failure([&] { rs.MoveNext(); }).Number(), err::kNoCurrentRecord);
  // The row set has one column, so index 1 is out of range.
  EXPECT_EQ(Failure([&] { rs.Fields(1); }).Number(), err::kItemNotFound);
  EXPECT_EQ(Failure([&] { rs.Fields("NOSUCH"); }).Number(), err::kItemNotFound);

  // Moving leaves rs as an empty row set that still answers Eof, so code reading it after the move
  // gets an error rather than a crash.
  RowSet moved = std::move(rs);
  EXPECT_TRUE(rs.Eof());  // NOLINT: a moved-from row set is empty, not broken
  EXPECT_TRUE(moved.Eof());
  EXPECT_EQ(Failure([&] { moved.Fields(0).Value(); }).Number(), err::kNoCurrentRecord);

  // A statement that returns no rows still gives a row set: at Eof and with no fields.
  RowSet none = cn.Execute("update CUSTOMERS set CITY = CITY where CUST_NO = -1");
  EXPECT_TRUE(none.Eof());
  EXPECT_TRUE(none.Fields().empty());

  EXPECT_EQ(Failure([&] { cn.OpenSchema(4); }).Number(), err::kOperationNotSupported);
  cn.Close();
  // After Close, every Execute fails with kConnectionClosed until Open is called again.
  EXPECT_EQ(Failure([&] { cn.Execute("select 1"); }).Number(), err::kConnectionClosed);
}

// The connection is destroyed at the end of the block while rs still holds its result; reading
// must go on from the row already fetched.
TEST(OdbcSqlite, RowSetOutlivesItsConnection) {
  RowSet rs;
  {
    Connection cn = OpenSqlite();
    rs = cn.Execute("select CUST_NO from CUSTOMERS where CUST_NO in (4711, 4712) order by 1");
  }
  ASSERT_FALSE(rs.Eof());
  rs.MoveNext();
  EXPECT_EQ(rs.Fields(0).Value(), Value(std::int64_t{4712}));
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
}

// A released connection rests in the pool; what its user left open must not hold the file.
TEST(OdbcSqlite, ReleasedConnectionLeavesNoTransactionBehind) {
  {
    // begin and the insert are never committed when this connection is released at the end of the
    // block.
    Connection cn = OpenSqlite();
    cn.Execute("begin");
    cn.Execute("insert into CUSTOMERS values (9100, 'Left', 'Over')");
  }
  sqlite3* db = nullptr;
  // A separate sqlite3 handle with no busy timeout returns SQLITE_BUSY at once if the released
  // connection still held the write lock.
  ASSERT_EQ(sqlite3_open(Fixture().database.c_str(), &db), SQLITE_OK);
  const int rc = sqlite3_exec(db, "insert into CUSTOMERS values (9101, 'Other', 'Program')",
                              nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(rc, SQLITE_OK) << "the file is still locked";
  // Only 9101 must be found: the uncommitted 9100 was rolled back when its connection was
  // released, not committed.
  Connection cn = OpenSqlite();
  RowSet rs = cn.Execute("select CUST_NO from CUSTOMERS where CUST_NO >= 9100");
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Fields(0).Value(), Value(std::int64_t{9101}));
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  cn.Execute("delete from CUSTOMERS where CUST_NO >= 9100");
}

// A statement with parameters is kept prepared for the next run of the same text. However its
// result was left, it holds no lock on the file, and it runs again with new values, also after
// another program changed the table.
TEST(OdbcSqlite, KeptStatementHoldsNoLockAndRunsAgain) {
  // Ordered by CUST_NO with ">=", so the first row equals the bound key: 4712 for "4712", then
  // 4711 for "4711".
  const char* kSql = "select [CUST_NO] from [CUSTOMERS] where [CUST_NO] >= ? order by 1";
  const auto otherProgramWrites = [](const char* sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(Fixture().database.c_str(), &db), SQLITE_OK);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);  // no waiting for locks
    sqlite3_close(db);
    return rc;
  };
  struct Case {
    const char* how;
    bool readToEnd;
    bool releaseConnection;
  };
  // Three ways to leave the result: read to Eof, dropped after one row, or with the connection
  // itself released to the pool. After each, another program must be able to write at once.
  for (const Case& c :
       {Case{"read to its end", true, false}, Case{"left after one row", false, false},
        Case{"its connection released to the pool", false, true}}) {
    SCOPED_TRACE(c.how);
    // Held in an optional so the "released" case can give the connection back in the middle and
    // open another one.
    std::optional<Connection> cn = OpenSqlite();
    for (const char* key : {"4712", "4711"}) {
      RowSet rs = cn->ExecuteWithParameters(kSql, {key});
      ASSERT_FALSE(rs.Eof());
      EXPECT_EQ(rs.Fields(0).Value(), Value(std::int64_t{std::stoll(key)}));
      while (c.readToEnd && !rs.Eof()) rs.MoveNext();
    }
    if (c.releaseConnection) cn.reset();
    EXPECT_EQ(otherProgramWrites("insert into CUSTOMERS values (9200, 'Kept', 'Statement')"),
              SQLITE_OK)
        << "the file is still locked";
    if (!cn) cn = OpenSqlite();
    // The same text runs again with a new value, after the insert by the other program, and must
    // see the new row 9200.
    RowSet rs = cn->ExecuteWithParameters(kSql, {"9200"});
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Fields(0).Value(), Value(std::int64_t{9200}));
    // The result is released before the other program deletes the row, so that delete meets no
    // open read.
    rs = RowSet();
    EXPECT_EQ(otherProgramWrites("delete from CUSTOMERS where CUST_NO = 9200"), SQLITE_OK);
  }
  // A change of the schema makes every prepared statement stale.
  EXPECT_EQ(otherProgramWrites("create index CUSTOMERS_NAME on CUSTOMERS(NAME)"), SQLITE_OK);
  {
    Connection cn = OpenSqlite();
    RowSet rs = cn.ExecuteWithParameters(kSql, {"4712"});
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Fields(0).Value(), Value(std::int64_t{4712}));
  }
  EXPECT_EQ(otherProgramWrites("drop index CUSTOMERS_NAME"), SQLITE_OK);
}

TEST(OdbcSqlite, TablesSchemaListsTablesAndViews) {
  Connection cn = OpenSqlite();
  // Field names are looked up ignoring case ("table_TYPE"). A missing table gives "" from the map
  // and a plain mismatch, not a crash.
  RowSet rs = cn.OpenSchema(kSchemaTables);
  std::map<std::string, std::string> types;
  for (; !rs.Eof(); rs.MoveNext()) {
    types[std::get<std::string>(rs.Fields("table_name").Value())] =
        std::get<std::string>(rs.Fields("table_TYPE").Value());
  }
  EXPECT_EQ(types["CUSTOMERS"], "TABLE");
  EXPECT_EQ(types["TYPED"], "TABLE");
  EXPECT_EQ(types["CITIES"], "VIEW");
}

// The list comes from the driver manager reading the odbc.ini that Fixture installed. count checks
// that an entry is there without inserting it, as operator[] would.
TEST(OdbcSqlite, DataSourcesComeFromTheDriverManager) {
  Fixture();
  auto sources = ListDataSources();
  std::map<std::string, std::string> byName;
  for (const auto& s : sources) byName[s.name] = s.description;
  EXPECT_EQ(byName.count("tqsqlite"), 1u);
  EXPECT_EQ(byName.count("tqother"), 1u);
  EXPECT_EQ(byName["tqsqlite"], "SQLite3");
}

// PROVIDER is dropped and "Initial Catalog" becomes DATABASE; other keys keep their case. Empty
// pairs are dropped and the result always ends with ";". A braced value keeps its ";" and "=", and
// an unclosed brace runs to the end. For example, "provider=msdasql;dsn=a" becomes "dsn=a;".
TEST(OdbcConnectString, StoredFormBecomesDriverForm) {
  struct Case {
    std::string_view stored, driver;
  };
  const Case kCases[] = {
      {"PROVIDER=MSDASQL;DSN=Sales;UID=sa;PWD=x;Initial Catalog=Orders;",
       "DSN=Sales;UID=sa;PWD=x;DATABASE=Orders;"},
      {"provider=msdasql;dsn=a", "dsn=a;"},
      {"DSN=a;;PWD=p=q;", "DSN=a;PWD=p=q;"},
      {"Driver={SQLite3;odd};Database=/tmp/x.db;", "Driver={SQLite3;odd};Database=/tmp/x.db;"},
      {"Driver={unclosed;x", "Driver={unclosed;x;"},
      {"Initial Catalog=;DSN=a;", "DATABASE=;DSN=a;"},
      {"garbage", "garbage;"},
      {"", ""},
      {";;", ""},
      // "}}" is a brace inside a braced value, which goes on to its real closing brace.
      {"DSN=a;PWD={a}};DATABASE=other};UID=u;", "DSN=a;PWD={a}};DATABASE=other};UID=u;"},
      {"Initial Catalog={x}}y;z};DSN=a;", "DATABASE={x}}y;z};DSN=a;"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DriverConnectString(c.stored), c.driver) << c.stored;
}

// A value goes into a connection string so that it reads back as itself, and adds no key.
TEST(OdbcConnectString, ValuesInOdbcSyntax) {
  struct Case {
    std::string_view value, written;
  };
  // A value is braced when it holds ";" or any brace, or has a space at either end, and every "}"
  // inside it is doubled. For example "a}" becomes "{" + "a" + "}}" + "}" = "{a}}}"; "in side" and
  // "p=q" stay bare.
  const Case kCases[] = {
      {"plain", "plain"},     {"", ""},
      {"a;b", "{a;b}"},       {"x;DATABASE=other", "{x;DATABASE=other}"},
      {"{a", "{{a}"},         {"a}", "{a}}}"},
      {"a}}b", "{a}}}}b}"},   {" lead", "{ lead}"},
      {"trail ", "{trail }"}, {"in side", "in side"},
      {"p=q", "p=q"},         {"user@host", "user@host"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ConnectStringValue(c.value), c.written) << c.value;
    // Read back by the same rules: the pair stays one pair, dropped whole with its key.
    EXPECT_EQ(DriverConnectString("PROVIDER=" + std::string(c.written) + ";UID=u;"), "UID=u;")
        << c.value;
    EXPECT_EQ(ConnectStringPair("PWD", c.value), "PWD=" + std::string(c.written) + ";");
  }
}

// The C form has no "+", no leading zeros, and no zeros at the end of the fraction; an exponent is
// worked out. "125e-4" becomes 0.0125, and "-0.00" becomes "0", not "-0". A comma, trailing
// letters, a lone "." or an exponent without digits gives nothing.
TEST(OdbcDecimal, DriverTextBecomesCForm) {
  struct Case {
    std::string_view text;
    std::optional<std::string> digits;
  };
  const Case kCases[] = {
      {"12.50", "12.5"},     {"12.5", "12.5"},
      {"-0012.000", "-12"},  {"-.5", "-0.5"},
      {"+7", "7"},           {" 3.25 ", "3.25"},
      {"1.25E+3", "1250"},   {"125e-4", "0.0125"},
      {"-0.00", "0"},        {"0", "0"},
      {"", std::nullopt},    {".", std::nullopt},
      {"1,5", std::nullopt}, {"12a", std::nullopt},
      {"1e", std::nullopt},  {"--1", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(CDecimal(c.text), c.digits) << c.text;
}

// A date or time the calendar holds becomes one; any other text stays text (nothing), so
// that no date is ever made up for it.
TEST(OdbcCalendar, DriverTextBecomesADateOnlyWhenTheCalendarHoldsIt) {
  struct Case {
    std::string_view text;
    CalendarPart part;
    std::optional<DateTimeValue> value;
  };
  using P = CalendarPart;
  // 1900 is no leap year (it divides by 100), but 2000 is (it divides by 400). Years run from 1 to
  // 9999. kDate drops a time of day, while kBoth keeps it without fractions or offset, and the
  // hour is not shifted for the zone. kTime takes the time out of a full timestamp, and 24:00:00
  // is refused.
  const Case kCases[] = {
      {"2024-02-29", P::kDate, DateTimeValue{2024, 2, 29, 0, 0, 0}},
      {"2023-02-29", P::kDate, std::nullopt},
      {"1900-02-29", P::kDate, std::nullopt},
      {"2000-02-29", P::kDate, DateTimeValue{2000, 2, 29, 0, 0, 0}},
      {"0001-01-01", P::kDate, DateTimeValue{1, 1, 1, 0, 0, 0}},
      {"9999-12-31", P::kDate, DateTimeValue{9999, 12, 31, 0, 0, 0}},
      {"2024-1-5", P::kDate, DateTimeValue{2024, 1, 5, 0, 0, 0}},
      {"2024-01-05 10:30:00", P::kDate, DateTimeValue{2024, 1, 5, 0, 0, 0}},
      {"2024-01-05 10:30:00.250+01", P::kBoth, DateTimeValue{2024, 1, 5, 10, 30, 0}},
      {"2024-01-05T23:59:59Z", P::kBoth, DateTimeValue{2024, 1, 5, 23, 59, 59}},
      {"2024-01-05 10:30:00-05:30", P::kBoth, DateTimeValue{2024, 1, 5, 10, 30, 0}},
      {"2024-01-05", P::kBoth, DateTimeValue{2024, 1, 5, 0, 0, 0}},
      {"10:30:15", P::kTime, DateTimeValue{1899, 12, 30, 10, 30, 15}},
      {"10:30", P::kTime, DateTimeValue{1899, 12, 30, 10, 30, 0}},
      {"10:30:15", P::kDate, std::nullopt},
      {"2024-01-05 10:30:15", P::kTime, DateTimeValue{1899, 12, 30, 10, 30, 15}},
      {"infinity", P::kDate, std::nullopt},
      {"-infinity", P::kBoth, std::nullopt},
      {"5874897-12-31", P::kDate, std::nullopt},
      {"10000-01-01", P::kDate, std::nullopt},
      {"4713-01-01 BC", P::kDate, std::nullopt},
      {"0000-00-00", P::kDate, std::nullopt},
      {"0000-00-00 00:00:00", P::kBoth, std::nullopt},
      {"2024-00-10", P::kDate, std::nullopt},
      {"2024-13-45", P::kDate, std::nullopt},
      {"24:00:00", P::kTime, std::nullopt},
      {"838:59:59", P::kTime, std::nullopt},
      {"-12:00:00", P::kTime, std::nullopt},
      {"10:60:00", P::kTime, std::nullopt},
      {"", P::kBoth, std::nullopt},
      {"2460000.5", P::kDate, std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(CalendarValue(c.text, c.part), c.value) << c.text;
}

// The SQLSTATE decides first. The message is read only for states that leave it open: 08001 is a
// login failure only for a password message, and HY000 and S1000 are sorted by SQLite's words.
TEST(OdbcErrorNumber, SortedByStateThenMessage) {
  struct Case {
    std::string_view state, message;
    std::int32_t number;
  };
  const Case kCases[] = {
      {"28000", "Login failed", err::kLoginFailed},
      {"28P01", "", err::kLoginFailed},
      {"08001", "FATAL:  password authentication failed for user", err::kLoginFailed},
      {"08001", "could not connect to server: Connection refused", err::kUnspecified},
      {"42S02", "", err::kTableMissing},
      {"S0002", "", err::kTableMissing},
      {"42P01", "relation does not exist", err::kTableMissing},
      {"42000", "", err::kCommandError},
      {"37000", "", err::kCommandError},
      {"42601", "", err::kCommandError},
      {"42703", "column does not exist", err::kCommandError},
      {"S0022", "", err::kCommandError},
      {"HY000", "no such table: X (1)", err::kTableMissing},
      {"S1000", "near \"selct\": syntax error (1)", err::kCommandError},
      {"HY000", "no such column: Y (1)", err::kCommandError},
      {"HY000", "only one SQL statement allowed", err::kCommandError},
      {"HY000", "UNIQUE constraint failed", err::kUnspecified},
      {"IM002", "Data source name not found", err::kUnspecified},
      {"", "", err::kUnspecified},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(OdbcErrorNumber(c.state, c.message), c.number) << c.state << " " << c.message;
  }
}

// The drivers' own words, as psqlODBC, MariaDB Connector/ODBC and unixODBC give them.
TEST(ConnectFaultOf, SortedByClassThenWords) {
  struct Case {
    std::string_view state, message;
    ConnectFault fault;
  };
  // 08001 alone does not mean a refused login: a missing database is kOther. A driver library that
  // cannot be loaded, reported under 01000, counts as no data source.
  const Case kCases[] = {
      {"28000", "[ma-3.1.15]Access denied for user 'tqtest'@'127.0.0.1'",
       ConnectFault::kLoginRefused},
      {"28P01", "", ConnectFault::kLoginRefused},
      {"08001", "failed: FATAL:  password authentication failed for user \"tqtest\"",
       ConnectFault::kLoginRefused},
      {"08001", "connection to server at \"127.0.0.1\", port 54399 failed: Connection refused",
       ConnectFault::kUnreachable},
      {"08S01", "Communication link failure", ConnectFault::kUnreachable},
      {"08001", "failed: FATAL:  database \"tqtest\" does not exist", ConnectFault::kOther},
      {"HY000", "[ma-3.1.15]Can't connect to server on '127.0.0.1' (115)",
       ConnectFault::kUnreachable},
      {"HY000", "[ma-3.1.15]Unknown server host 'db.invalid' (-2)", ConnectFault::kUnreachable},
      {"IM002", "[unixODBC][Driver Manager]Data source name not found",
       ConnectFault::kNoDataSource},
      {"01000", "[unixODBC][Driver Manager]Can't open lib 'SQL Server' : file not found",
       ConnectFault::kNoDataSource},
      {"HY000", "unable to open database file", ConnectFault::kOther},
      {"42000", "syntax error", ConnectFault::kOther},
      {"", "", ConnectFault::kOther},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ConnectFaultOf(c.state, c.message), c.fault) << c.state << " " << c.message;
  }
}

// A statement that ran out of time or lost its connection, as each driver says it, against
// one the source refused for what it names.
TEST(IsOutOfTimeOrLost, TimeOutsAndLostConnectionsAreNoRefusals) {
  struct Case {
    std::string_view state, message;
    bool lost;
  };
  const Case kCases[] = {
      {"HYT00", "The statement did not finish within 30 seconds.", true},
      {"57014", "ERROR: canceling statement due to statement timeout", true},
      // A server that speaks another language says so in its words: the state alone tells.
      {"57014", "FEHLER:  storniere Anfrage wegen Zeitüberschreitung der Anweisung", true},
      {"57P01", "FATAL:  Verbindung wird abgebrochen aufgrund von Anweisung des Administrators",
       true},
      {"70100", "[ma-3.1.15]Ausführung der Abfrage wurde unterbrochen", true},
      {"57P01", "FATAL: terminating connection due to administrator command", true},
      {"08S01", "Communication link failure", true},
      {"HY000", "[ma-3.1.15]Lost connection to server during query", true},
      {"HY000", "[ma-3.1.15]Connection not open", true},
      {"HY000", "[ma-3.1.15]Server has gone away", true},
      {"70100", "[ma-3.1.15]Query execution was interrupted (max_statement_time exceeded)", true},
      {"HY000", "SQLPrepare unable due to the connection lost", true},
      {"HY000", "server closed the connection unexpectedly", true},
      {"42S22", "[ma-3.1.15]Unknown column 'x' in 'field list'", false},
      {"42703", "ERROR: column \"x\" does not exist", false},
      {"42P01", "ERROR: relation \"x\" does not exist", false},
      {"42501", "ERROR: permission denied for table x", false},
      {"HY000", "no such column: x", false},
      {"22012", "ERROR: division by zero", false},
  };
  // Each case is built as Open would build it: the number comes from OdbcErrorNumber and the
  // SQLSTATE is kept, so states such as 57014 decide even when the message is in German.
  for (const auto& c : kCases) {
    const OdbcError error(OdbcErrorNumber(c.state, c.message), std::string(c.message), "ODBC",
                          std::string(c.state));
    EXPECT_EQ(IsOutOfTimeOrLost(error), c.lost) << c.state << " " << c.message;
  }
  // A connection that never opened is no connection lost: its failure was reported then.
  EXPECT_FALSE(IsOutOfTimeOrLost(ComError(err::kConnectionClosed, "closed")));
}

// The SQLSTATE travels with the error that Open throws.
TEST(ConnectFaultOf, OpenCarriesTheState) {
  // Caught here directly, not through Failure, which would slice the error and lose the OdbcError
  // needed for SqlState.
  try {
    Connection connection;
    connection.Open("PROVIDER=MSDASQL;DSN=NoSuchSource;UID=;PWD=;");
    FAIL() << "opened";
  } catch (const ComError& e) {
    const auto* odbc = dynamic_cast<const OdbcError*>(&e);
    ASSERT_NE(odbc, nullptr);
    EXPECT_EQ(odbc->SqlState(), "IM002");
    EXPECT_EQ(ConnectFaultOf(e), ConnectFault::kNoDataSource);
  }
  // Without a state, ConnectFaultOf goes by number alone. kLoginFailed is kLoginRefused, and words
  // like "Can't connect to" under kUnspecified stay kOther.
  EXPECT_EQ(ConnectFaultOf(ComError(err::kLoginFailed, "refused")), ConnectFault::kLoginRefused);
  EXPECT_EQ(ConnectFaultOf(ComError(err::kUnspecified, "Can't connect to")), ConnectFault::kOther);
}

}  // namespace
}  // namespace tq
