// lookuprunner run end to end against three real sources at once: SQLite ODBC, PostgreSQL
// through psqlODBC and MariaDB through its ODBC driver (the loopback servers of the CTest
// fixtures "postgres" and "mariadb"). One settings file, one connection and one table Link per
// source, and one Link on a PostgreSQL table of another schema: each source gets the built
// statements in its own dialect, while reports and the trace keep the bracket form the
// settings hold.
#include "runner/RunnerTestEnv.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/SqlDialect.h"

namespace tq::test {
namespace {

constexpr const char* kPgPassword = "tqsecret";
constexpr const char* kMariaPassword = "tqsecret";

// One source: its connection string as stored, how to make the table "Customer List" there,
// its name in the table, and a statement a person would type in its own dialect only.
struct Source {
  std::string connect;
  std::vector<std::string> table;
  std::string name;
  std::string typed;
};

std::vector<std::string> CustomerList(const std::string& q1, const std::string& q2,
                                      const std::string& name) {
  auto n = [&](const std::string& id) { return q1 + id + q2; };
  return {"drop table if exists " + n("Customer List"),
          "create table " + n("Customer List") + " (" + n("Cust No") + " varchar(10), " +
              n("Title") + " varchar(10), " + n("Name") + " varchar(40))",
          "insert into " + n("Customer List") + " values ('4711', ' Dr ', '" + name +
              "'), ('4712', 'Ms', 'other')"};
}

class RunnerSources : public ::testing::Test {
 public:
  void SetUp() override {
    ws.WriteThreeDataSources();
    // The test makes the servers' tables through the same data sources.
    setenv("ODBCSYSINI", (ws.Root() / "odbc").c_str(), 1);
    setenv("ODBCINI", (ws.Root() / "odbc/odbc.ini").c_str(), 1);
    for (const Source& s : sources) {
      Connection cn;
      cn.Open(s.connect);
      for (const std::string& sql : s.table) cn.Execute(sql);
    }
    // A PostgreSQL table outside the default schema, as the table list names it.
    {
      Connection cn;
      cn.Open(sources[1].connect);
      for (const char* sql :
           {"create schema if not exists \"Sales Dept\"",
            "drop table if exists \"Sales Dept\".\"Order List\"",
            "create table \"Sales Dept\".\"Order List\" (\"Cust No\" varchar(10), \"Item\" "
            "varchar(20))",
            "insert into \"Sales Dept\".\"Order List\" values ('4711', 'quill'), ('4712', 'ink')"})
        cn.Execute(sql);
    }

    ws.Ax({"init"});
    ws.Ax({"user", "add", "clerk", "secret"});
    ws.Ax({"app", "add", "Invoices", "--id", "1", "CustNo!", "F2", "F3", "F4", "F5", "F6", "F7",
           "F8"});
    doc = ws.Ax({"doc", "add", "Invoices", "CustNo=4711"});
    ws.Ax({"start"});
    ws.Ax({"login", "clerk"});
    ws.Ax({"open", doc});
    ws.StoreLocation(ws.SettingsFile().string());

    // Per source a table Link with a prefix column into F2..F4, and a Link with the typed
    // statement into F5..F7.
    json connections = json::array();
    json links = json::array();
    for (std::size_t i = 0; i < sources.size(); ++i) {
      connections.push_back(
          {{"Name", "Source " + std::to_string(i)}, {"ConnectString", sources[i].connect}});
      const json link = {{"AppId", 1},
                         {"KeyFieldId", 1},
                         {"SearchColumn", "Cust No"},
                         {"SourceColumn", "Name"},
                         {"ConnectionIndex", static_cast<int>(i)},
                         {"SuffixType", 1}};
      json table = link;
      table.update({{"TargetFieldId", 2 + i},
                    {"TableOrQuery", "Customer List"},
                    {"PrefixType", 0},
                    {"PrefixValue", "Title"}});
      json typed = link;
      typed.update(
          {{"TargetFieldId", 5 + i}, {"TableOrQuery", sources[i].typed}, {"PrefixType", 1}});
      links.push_back(table);
      links.push_back(typed);
    }
    // And a Link on the PostgreSQL table of another schema into F8.
    links.push_back({{"AppId", 1},
                     {"KeyFieldId", 1},
                     {"TargetFieldId", 8},
                     {"ConnectionIndex", 1},
                     {"TableOrQuery", StoredTableName("Sales Dept", "Order List")},
                     {"SearchColumn", "Cust No"},
                     {"SourceColumn", "Item"},
                     {"PrefixType", 1},
                     {"SuffixType", 1}});
    ws.Settings({{"Connections", connections}, {"FieldDefinitions", links}});
  }

  Workstation ws;
  std::string doc;
  const std::vector<Source> sources = {
      {"PROVIDER=MSDASQL;DSN=Customers;", CustomerList("[", "]", "smith"), "smith",
       "select * from [Customer List] where 1 = 1 limit 5"},
      {std::string("PROVIDER=MSDASQL;DSN=PgCustomers;UID=tqtest;PWD=") + kPgPassword + ";",
       CustomerList("\"", "\"", "jones"), "jones",
       "select * from \"Customer List\" where \"Name\" ~ '^[a-z]+$'"},
      {std::string("PROVIDER=MSDASQL;DSN=MariaCustomers;UID=tqtest;PWD=") + kMariaPassword + ";",
       CustomerList("`", "`", "brown"), "brown",
       "select * from `Customer List` where `Name` regexp '^[a-z]+$' limit 0, 5"},
  };
};

TEST_F(RunnerSources, OneSettingsFileFillsTheIndexFromEachSource) {
  ws.TraceOn();
  ws.RunLookup();
  EXPECT_TRUE(ws.Dialogs().empty()) << ws.Dialogs().front().dump();
  EXPECT_EQ(ws.FieldValue(doc, 2), "Dr SMITH");
  EXPECT_EQ(ws.FieldValue(doc, 3), "Dr JONES");
  EXPECT_EQ(ws.FieldValue(doc, 4), "Dr BROWN");
  EXPECT_EQ(ws.FieldValue(doc, 5), "SMITH");
  EXPECT_EQ(ws.FieldValue(doc, 6), "JONES");
  EXPECT_EQ(ws.FieldValue(doc, 7), "BROWN");
  // Schema and table quoted each: "Sales Dept"."Order List".
  EXPECT_EQ(ws.FieldValue(doc, 8), "QUILL");
  // Whatever the trace says of statements, it says it in the stored form (a statement typed
  // in a source's own dialect is stored as typed).
  std::string trace = ws.Trace();
  EXPECT_NE(trace.find("Data Returned: JONES"), std::string::npos);
  EXPECT_NE(trace.find("Row request: select [Name], [Title] from [Customer List] where [Cust "
                       "No]='4711' - a row"),
            std::string::npos);
  for (const Source& s : sources) {
    if (s.typed.empty()) continue;
    for (std::size_t at = trace.find(s.typed); at != std::string::npos; at = trace.find(s.typed))
      trace.erase(at, s.typed.size());
  }
  for (const char* rendered : {"from \"Customer List\" where", "from `Customer List` where",
                               "\"Cust No\"=", "`Cust No`="}) {
    EXPECT_EQ(trace.find(rendered), std::string::npos) << rendered;
  }
}

TEST_F(RunnerSources, ReportsShowTheStatementsAsStored) {
  ws.Ax({"fail", doc, "setindexvalue", "5"});
  ws.RunLookup();
  std::vector<std::string> statements;
  for (const json& d : ws.Dialogs()) {
    const std::string text = d["text"];
    const std::size_t at = text.find("\r\nSQL: ");
    if (at == std::string::npos) continue;
    statements.push_back(text.substr(at + 7, text.find("\r\n", at + 7) - at - 7));
  }
  std::vector<std::string> expected;
  for (const Source& s : sources) {
    expected.push_back("select [Title] from [Customer List] where [Cust No]='4711'");
    expected.push_back("select tmp.[Name] from (" + s.typed + ") as tmp where [Cust No]='4711'");
  }
  expected.push_back("select [Item] from [Sales Dept].[Order List] where [Cust No]='4711'");
  EXPECT_EQ(statements, expected);
}

}  // namespace
}  // namespace tq::test
