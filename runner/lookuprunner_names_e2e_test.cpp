// Odd names and stored statements on every source (SQLite ODBC, PostgreSQL through psqlODBC,
// MariaDB through its ODBC driver, the servers from the CTest fixtures "postgres" and
// "mariadb"), run end to end: lookuprunner fills the index from each, and the same settings
// file goes through aihtool check and aihtool test, which must agree with the lookup: the
// check names a problem exactly for the Links the lookup cannot run.
#include <set>

#include "runner/RunnerTestEnv.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/odbc/Connection.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace tq::test {
namespace {

// One Link's table and columns: a table named `name` with the search column `name` and the
// value column "v " + `name`; stored as `stored` (a name that begins with SELECT is stored in
// brackets, or the runner would take it for a statement).
struct Name {
  std::string name;
  std::string stored;
};
const Name kNames[] = {
    {"it's", "it's"},
    {"we\"ird", "we\"ird"},
    {"q?m", "q?m"},
    {"a;b", "a;b"},
    {"x]y", "x]y"},
    {"two  words", "two  words"},
    {"Gr\xC3\xB6\xC3\x9F"
     "e",
     "Gr\xC3\xB6\xC3\x9F"
     "e"},
    {"SELECTIONS", "[SELECTIONS]"},
};

// Stored statements over the table "plain" (k, v): whether the lookup can run them.
struct Statement {
  std::string text;
  bool runs;
};
const Statement kStatements[] = {
    {"select k, v from plain", true},
    {"select k, v from plain;", false},
    {"select k, v from plain -- every row", false},
    {"select k, v from plain; select k, v from plain", false},
    {"select k, v from plain where v <> ?", false},
};

struct Source {
  std::string connect;
  char open, close;     // how the source quotes a name in its own SQL
  std::string boolean;  // the column type of a truth value there
};

std::string Quoted(const Source& s, const std::string& name) {
  std::string out(1, s.open);
  for (char c : name) {
    out += c;
    if (c == s.close) out += c;
  }
  return out + s.close;
}

// The statements that make a source's tables: one per name, "plain", and "flags".
std::vector<std::string> Tables(const Source& s) {
  std::vector<std::string> sql;
  int row = 0;
  for (const Name& n : kNames) {
    const std::string table = Quoted(s, n.name);
    sql.push_back("drop table if exists " + table);
    sql.push_back("create table " + table + " (" + Quoted(s, n.name) + " varchar(10), " +
                  Quoted(s, "v " + n.name) + " varchar(20))");
    sql.push_back("insert into " + table + " values ('4711', 'hit" + std::to_string(row++) +
                  "'), ('4712', 'miss')");
  }
  sql.push_back("drop table if exists plain");
  sql.push_back("create table plain (k varchar(10), v varchar(20))");
  sql.push_back("insert into plain values ('4711', 'plain'), ('4712', 'other')");
  sql.push_back("drop table if exists flags");
  sql.push_back("create table flags (k varchar(10), yes " + s.boolean + ", no " + s.boolean + ")");
  sql.push_back("insert into flags values ('4711', true, false)");
  return sql;
}

class RunnerNames : public ::testing::Test {
 public:
  void SetUp() override {
    ws.WriteThreeDataSources();
    // The test's own connections make the servers' tables through data sources of one folder
    // for the whole process: the driver manager keeps what it read of the first one it saw.
    static const bool installed = [] {
      InstallOdbcIni(PostgresDataSource("PgCustomers", kPgDatabase) +
                     MariadbDataSource("MariaCustomers", kMariaDatabase));
      return true;
    }();
    (void)installed;
    // SQLite's tables straight through the library: the driver under test is not the one
    // that makes them.
    std::string script;
    for (const std::string& sql : Tables(sources[0])) script += sql + ";\n";
    ws.Database(script);
    for (std::size_t i = 1; i < sources.size(); ++i) {
      Connection cn;
      cn.Open(sources[i].connect);
      for (const std::string& sql : Tables(sources[i])) cn.Execute(Utf8ToAnsi(sql));
    }

    ws.Ax({"init"});
    ws.Ax({"user", "add", "ihgrz", "qzx"});  // the configuration program's default login
    ws.Ax({"user", "add", "clerk", "secret"});
    std::vector<std::string> fields = {"CustNo!"};
    for (int i = 2; i <= 64; ++i) fields.push_back("F" + std::to_string(i));
    for (const char* app : {"Invoices", "Archive"}) {
      std::vector<std::string> add = {"app", "add", app, "--id",
                                      std::string(app) == "Invoices" ? "1" : "2"};
      add.insert(add.end(), fields.begin(), fields.end());
      ws.Ax(add);
    }
    doc = ws.Ax({"doc", "add", "Invoices", "CustNo=4711"});
    ws.Ax({"start"});
    ws.Ax({"login", "clerk"});
    ws.Ax({"open", doc});
    ws.StoreLocation(ws.SettingsFile().string());
  }

  // A Link of application `app` into field `target`.
  static json Link(int app, int target, int connection, const std::string& tableOrQuery,
                   const std::string& search, const std::string& source) {
    return {{"AppId", app},
            {"KeyFieldId", 1},
            {"TargetFieldId", target},
            {"TableOrQuery", tableOrQuery},
            {"SearchColumn", search},
            {"SourceColumn", source},
            {"ConnectionIndex", connection},
            {"PrefixType", 1},
            {"SuffixType", 1}};
  }

  // Writes the settings file; the Links the lookup can run are of application 1 (the open
  // document's), the others of application 2, so one run of lookuprunner meets every Link it
  // can run and no other.
  void WriteSettings(const json& links) {
    json connections = json::array();
    for (std::size_t i = 0; i < sources.size(); ++i) {
      connections.push_back(
          {{"Name", "Source " + std::to_string(i)}, {"ConnectString", sources[i].connect}});
    }
    ws.Settings({{"Connections", connections}, {"FieldDefinitions", links}});
  }

  // The Links aihtool check names a problem for.
  std::set<int> CheckedProblems() const {
    const ProcessResult r = ws.Run({AIHTOOL_PATH, "check", ws.SettingsFile().string()});
    std::set<int> faulty;
    const json out = json::parse(r.out.empty() ? "{}" : r.out, nullptr, false);
    EXPECT_TRUE(out.contains("links")) << r.out << r.err;
    if (!out.contains("links")) return faulty;
    for (const json& link : out["links"]) {
      if (!link["problems"].empty()) faulty.insert(link["link"].get<int>());
    }
    EXPECT_EQ(r.status, faulty.empty() ? 0 : 1);
    return faulty;
  }

  // What aihtool test gives for Link `index` and the key 4711: the value, or nothing.
  std::optional<std::string> Trial(int index) const {
    const ProcessResult r =
        ws.Run({AIHTOOL_PATH, "test", ws.SettingsFile().string(), std::to_string(index), "4711"});
    const json out = json::parse(r.out.empty() ? "{}" : r.out, nullptr, false);
    if (r.status != 0 || !out.contains("result") || out["result"].is_null()) return std::nullopt;
    return out["result"].get<std::string>();
  }

  Workstation ws;
  std::string doc;
  const std::vector<Source> sources = {
      {"PROVIDER=MSDASQL;DSN=Customers;", '"', '"', "boolean"},
      {"PROVIDER=MSDASQL;DSN=PgCustomers;UID=tqtest;PWD=tqsecret;", '"', '"', "boolean"},
      // MariaDB's BOOLEAN is a TINYINT: its values are numbers. Its one-bit BIT is the truth
      // value its driver reports as one.
      {"PROVIDER=MSDASQL;DSN=MariaCustomers;UID=tqtest;PWD=tqsecret;", '`', '`', "bit(1)"},
  };
};

TEST_F(RunnerNames, LookupCheckAndTrialAgreeOnEveryNameAndStatement) {
  json links = json::array();
  std::map<int, std::string> expected;  // Link -> the value it writes; absent: it cannot run
  std::map<int, int> targetOf;
  int target = 2;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    int row = 0;
    for (const Name& n : kNames) {
      targetOf[static_cast<int>(links.size())] = target;
      expected[static_cast<int>(links.size())] = "HIT" + std::to_string(row++);
      links.push_back(Link(1, target++, static_cast<int>(s), n.stored, n.name, "v " + n.name));
    }
    for (const Statement& st : kStatements) {
      if (st.runs) {
        targetOf[static_cast<int>(links.size())] = target;
        expected[static_cast<int>(links.size())] = "PLAIN";
      }
      links.push_back(Link(st.runs ? 1 : 2, target++, static_cast<int>(s), st.text, "k", "v"));
    }
  }
  WriteSettings(links);

  ws.RunLookup();
  EXPECT_EQ(ws.Dialogs().size(), 0u) << ws.Dialogs().front().dump();
  for (const auto& [link, value] : expected) {
    EXPECT_EQ(ws.FieldValue(doc, targetOf[link]), value) << links[link].dump();
  }

  std::set<int> cannotRun;
  for (int i = 0; i < static_cast<int>(links.size()); ++i) {
    const std::optional<std::string> trial = Trial(i);
    if (!trial) cannotRun.insert(i);
    if (expected.count(i)) {
      EXPECT_EQ(trial.value_or("(none)"), expected[i]) << links[i].dump();
    }
  }
  std::set<int> expectedFailures;
  for (int i = 0; i < static_cast<int>(links.size()); ++i) {
    if (!expected.count(i)) expectedFailures.insert(i);
  }
  EXPECT_EQ(cannotRun, expectedFailures);
  EXPECT_EQ(CheckedProblems(), cannotRun);
}

// A truth value reads True or False on every source, whatever type the driver reports it as;
// the runner upper-cases it as any value.
TEST_F(RunnerNames, TruthValuesOnEverySource) {
  json links = json::array();
  for (std::size_t s = 0; s < sources.size(); ++s) {
    links.push_back(Link(1, 2 + 2 * static_cast<int>(s), static_cast<int>(s), "flags", "k", "yes"));
    links.push_back(Link(1, 3 + 2 * static_cast<int>(s), static_cast<int>(s), "flags", "k", "no"));
  }
  WriteSettings(links);
  ws.RunLookup();
  EXPECT_EQ(ws.Dialogs().size(), 0u) << ws.Dialogs().front().dump();
  for (std::size_t s = 0; s < sources.size(); ++s) {
    EXPECT_EQ(ws.FieldValue(doc, 2 + 2 * static_cast<int>(s)), "TRUE") << sources[s].connect;
    EXPECT_EQ(ws.FieldValue(doc, 3 + 2 * static_cast<int>(s)), "FALSE") << sources[s].connect;
  }
}

}  // namespace
}  // namespace tq::test
