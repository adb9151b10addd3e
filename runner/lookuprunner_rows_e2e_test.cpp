// lookuprunner end to end on SQLite, PostgreSQL and MariaDB: Links that read the same row (one
// connection, one table or statement, one search column, one key) get their values from one
// statement, and the values are those each Link's own statements give. The PostgreSQL server
// logs every statement of the runs' connections, so the statements are counted where they
// arrive.
#include "runner/RunnerTestEnv.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/settings/basRegistry.h"

namespace tq::test {
namespace {

constexpr const char* kFraction = "KTR_QZ_MARLOW_FIELDBOOK";

// The sources' connection strings as stored; PostgreSQL's has the server log its statements.
const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      {"SQLite", "PROVIDER=MSDASQL;DSN=Customers;"},
      {"PostgreSQL",
       "PROVIDER=MSDASQL;DSN=PgCustomers;UID=tqtest;PWD=tqsecret;"
       "pqopt={options='-c log_statement=all'};"},
      {"MariaDB", "PROVIDER=MSDASQL;DSN=MariaCustomers;UID=tqtest;PWD=tqsecret;"},
  };
  return sources;
}

fs::path PgLog() { return fs::path(std::getenv("TQ_BINARY_DIR")) / "postgres" / "server.log"; }

// The statements on rowclients the PostgreSQL server took since its log had `offset` bytes:
// those it ran and those it refused.
int PgStatements(std::size_t offset) {
  const std::string log = ReadFile(PgLog()).substr(offset);
  int count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if ((line.find("LOG:  execute") != std::string::npos ||
         line.find("STATEMENT:  ") != std::string::npos) &&
        line.find("rowclients") != std::string::npos)
      ++count;
  }
  return count;
}

json Link(int target, const std::string& column, const json& more = json::object()) {
  return TableLink(target, "rowclients", column, more);
}

class RunnerRows : public ::testing::TestWithParam<std::size_t> {
 public:
  static void SetUpTestSuite() { InstallSuiteDataSources(); }
  static void TearDownTestSuite() { RemoveSuiteDataSources(); }

  void SetUp() override {
    ws.WriteThreeDataSources();
    // The SQLite database is the workstation's own file.
    std::vector<std::string> statements;
    // The address fraction's column is named as the lookup names it; PostgreSQL keeps the case
    // of a quoted name only.
    const std::string fraction = OnPostgres() ? "\"Addr_Fraction\"" : "Addr_Fraction";
    for (const std::string& sql :
         {std::string("drop table if exists rowclients"),
          "create table rowclients (cust_no varchar(10), alt_no varchar(10), title varchar(10), "
          "name varchar(40), city varchar(40), amount decimal(10,2), " +
              fraction + " varchar(10), remark varchar(20), note varchar(40))",
          std::string("insert into rowclients values ('4711', '9001', ' Dr ', 'smith', "
                      "'Springfield', 1234.5, '1/2', null, 'REF abc def')"),
          // One key, two rows.
          std::string("insert into rowclients values ('4712', '9002', 'Ms', 'first', 'Alpha', 1, "
                      "null, null, 'REF one')"),
          std::string("insert into rowclients values ('4712', '9003', 'Mr', 'second', 'Beta', 2, "
                      "null, null, 'REF two')")})
      statements.push_back(sql);
    if (GetParam() == 0) {
      for (const std::string& sql : statements) ws.Database(sql);
    } else {
      Connection cn;
      cn.Open(Src().connect);
      for (const std::string& sql : statements) cn.Execute(sql);
    }

    ws.Ax({"init"});
    ws.Ax({"user", "add", "clerk", "secret"});
    std::vector<std::string> app = {"app", "add", "Invoices", "--id", "1", "CustNo!", "AltNo"};
    for (int f = 3; f <= 24; ++f) app.push_back("F" + std::to_string(f));
    ws.Ax(app);
    ws.Ax({"start"});
    ws.Ax({"login", "clerk"});
    ws.StoreLocation(ws.SettingsFile().string());
  }

  const Source& Src() const { return Sources()[GetParam()]; }
  bool OnPostgres() const { return GetParam() == 1; }

  // Opens a new document with these index values; the fields not named hold "keep".
  std::string OpenDocument(const std::string& custNo, const std::string& altNo) {
    std::vector<std::string> args = {"doc", "add", "Invoices", "CustNo=" + custNo,
                                     "AltNo=" + altNo};
    for (int f = 3; f <= 24; ++f) args.push_back("F" + std::to_string(f) + "=keep");
    const std::string doc = ws.Ax(args);
    ws.Ax({"open", doc});
    return doc;
  }

  void Settings(const json& links) {
    ws.Settings(
        {{"Connections", json::array({{{"Name", "Clients"}, {"ConnectString", Src().connect}}})},
         {"FieldDefinitions", links}});
  }

  // Every treatment and decoration a Link can have, over three row requests: the table by
  // cust_no, a stored statement by cust_no, and the table by alt_no.
  static json EveryKindOfLink() {
    return json::array({
        Link(3, "name", {{"PrefixType", 0}, {"PrefixValue", "title"}}),
        Link(4, "city", {{"SuffixValue", kFraction}}),
        Link(5, "amount", {{"FieldFormat", "#,##0.00"}}),
        Link(6, "name", {{"DataFormat", 2}, {"DataFormatText", "NOBODY"}}),
        Link(7, "remark"),
        Link(8, "note", {{"DataFormat", 1}, {"DataFormatText", "REF"}}),
        Link(9, "name",
             {{"TableOrQuery", "select * from rowclients"},
              {"SuffixType", 0},
              {"SuffixValue", "city"}}),
        Link(10, "name", {{"KeyFieldId", 2}, {"SearchColumn", "alt_no"}, {"PrefixValue", "Mr. "}}),
        Link(11, "city", {{"DataFormat", 2}, {"DataFormatText", "SPRING*"}}),
        Link(12, "title", {{"SuffixType", 0}, {"SuffixValue", "remark"}}),
    });
  }

  Workstation ws;
};

// A unique key: each Link writes what its own statements always gave; the three row requests
// are three statements on the server, where each Link alone made fourteen.
TEST_P(RunnerRows, LinksOfOneRowWriteWhatTheirOwnStatementsGive) {
  Settings(EveryKindOfLink());
  const std::string doc = OpenDocument("4711", "9001");
  const std::size_t logStart = OnPostgres() ? ReadFile(PgLog()).size() : 0;
  ws.TraceOn();
  EXPECT_EQ(ws.RunLookup(), 0);
  EXPECT_TRUE(ws.Dialogs().empty()) << ws.Dialogs().front().dump();
  const std::vector<std::pair<int, std::string>> expected = {
      {3, "Dr SMITH"}, {4, "SPRINGFIELD #1/2"},  {5, "1,234.50"},  {6, "SMITH"}, {7, "keep"},
      {8, "ABC"},      {9, "SMITH Springfield"}, {10, "Mr.SMITH"}, {11, "keep"}, {12, "DR"},
  };
  for (const auto& [field, value] : expected) {
    EXPECT_EQ(ws.FieldValue(doc, field), value) << "F" << field << " on " << Src().name;
  }
  EXPECT_NE(ws.Trace().find("Row request: select [name], [title], [city], [Addr_Fraction], "
                            "[amount], [remark], [note] from [rowclients] where [cust_no]='4711'"),
            std::string::npos);
  if (OnPostgres()) {
    EXPECT_EQ(PgStatements(logStart), 3);
  }
}

// Two rows for one key: every Link of a request takes its values from the same row.
TEST_P(RunnerRows, TwoRowsForOneKeyGiveEveryLinkOfTheRequestTheSameRow) {
  Settings(EveryKindOfLink());
  const std::string doc = OpenDocument("4712", "9003");
  EXPECT_EQ(ws.RunLookup(), 0);
  const std::string title = ws.FieldValue(doc, 3);
  ASSERT_TRUE(title == "Ms FIRST" || title == "Mr SECOND") << title;
  const bool first = title == "Ms FIRST";
  EXPECT_EQ(ws.FieldValue(doc, 4), first ? "ALPHA" : "BETA");
  EXPECT_EQ(ws.FieldValue(doc, 5), first ? "1.00" : "2.00");
  EXPECT_EQ(ws.FieldValue(doc, 6), first ? "FIRST" : "SECOND");
  EXPECT_EQ(ws.FieldValue(doc, 8), first ? "ONE" : "TWO");
  EXPECT_EQ(ws.FieldValue(doc, 12), first ? "MS" : "MR");
  // By alt_no the key is another request, with a row of its own.
  EXPECT_EQ(ws.FieldValue(doc, 10), "Mr.SECOND");
}

// A suffix column the table lacks: the source refuses the request's statement, which is read
// again without that Link's columns; only that Link falls back to its own statements. The
// failure is reported as it always was, once, at the step of the suffix column; that Link
// writes its value without a suffix, and every other Link its own.
TEST_P(RunnerRows, ARequestThatFailsLeavesEachLinkToItsOwnStatements) {
  json links = EveryKindOfLink();
  links.push_back(Link(13, "name", {{"SuffixType", 0}, {"SuffixValue", "no_such_column"}}));
  Settings(links);
  const std::string doc = OpenDocument("4711", "9001");
  const std::size_t logStart = OnPostgres() ? ReadFile(PgLog()).size() : 0;
  EXPECT_EQ(ws.RunLookup(), 1);
  const std::vector<json> dialogs = ws.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  const std::string report = dialogs[0]["text"];
  EXPECT_NE(report.find("Step        : 10.2402"), std::string::npos) << report;
  EXPECT_NE(report.find("SQL: select [no_such_column] from [rowclients] where [cust_no]='4711'"),
            std::string::npos)
      << report;
  for (const auto& [field, value] : std::vector<std::pair<int, std::string>>{
           {3, "Dr SMITH"}, {4, "SPRINGFIELD #1/2"}, {9, "SMITH Springfield"}, {13, "SMITH"}}) {
    EXPECT_EQ(ws.FieldValue(doc, field), value) << "F" << field << " on " << Src().name;
  }
  // The refused shared statement; the row read again Link by Link, one statement for each
  // Link of the request that adds columns (F3, F4, F5, F7, F8, and F13 refused); F13's own
  // two statements (its suffix refused); the other two requests' statements.
  if (OnPostgres()) {
    EXPECT_EQ(PgStatements(logStart), 1 + 6 + 2 + 2);
  }
}

// Twenty Links on one table and one key: one statement.
TEST_P(RunnerRows, TwentyLinksOnOneTableAreOneStatement) {
  json links = json::array();
  const char* columns[] = {"name", "city", "title", "note", "amount"};
  for (int i = 0; i < 20; ++i) {
    json more = json::object();
    if (i % 3 == 1) more = {{"PrefixType", 0}, {"PrefixValue", "title"}};
    if (i % 3 == 2) more = {{"SuffixType", 0}, {"SuffixValue", "city"}};
    links.push_back(Link(3 + i, columns[i % 5], more));
  }
  Settings(links);
  const std::string doc = OpenDocument("4711", "9001");
  const std::size_t logStart = OnPostgres() ? ReadFile(PgLog()).size() : 0;
  EXPECT_EQ(ws.RunLookup(), 0);
  EXPECT_EQ(ws.FieldValue(doc, 3), "SMITH");
  EXPECT_EQ(ws.FieldValue(doc, 4), "Dr SPRINGFIELD");
  EXPECT_EQ(ws.FieldValue(doc, 5), "DR Springfield");
  if (OnPostgres()) {
    EXPECT_EQ(PgStatements(logStart), 1);
  }
}

// With the machine's preference on, each request whose key finds several rows offers them:
// the clerk's row gives every Link of the request its values, and a cancel leaves the
// request's fields as they were while the run goes on.
TEST_P(RunnerRows, TheClerkChoosesTheRowOrNone) {
  setenv("TQ_MACHINE_DIR", ws.Machine().c_str(), 1);
  SaveRegSetting("Lookup", "SeveralRows", "Choose", kRegistryApplication);
  Settings(EveryKindOfLink());
  const std::string doc = OpenDocument("4712", "9003");
  ws.Answers("text 2\nCancel\n");
  ws.TraceOn();
  EXPECT_EQ(ws.RunLookup(), 0);
  const std::vector<json> dialogs = ws.Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0]["kind"], "choose");
  EXPECT_EQ(dialogs[0]["title"], "Choose a Row - lookuprunner");  // not the program's name alone
  EXPECT_EQ(dialogs[0]["answer"], "2");
  EXPECT_EQ(dialogs[1]["kind"], "choose");
  EXPECT_EQ(dialogs[1]["answer"], "Cancel");
  // The table offered: the prompt, the request's columns, its two rows.
  std::vector<std::vector<std::string>> table;
  std::istringstream lines(dialogs[0]["text"].get<std::string>());
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string>& texts = table.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) texts.push_back(cell);
  }
  ASSERT_EQ(table.size(), 4u) << dialogs[0]["text"];
  EXPECT_EQ(table[1], (std::vector<std::string>{"name", "title", "city", "Addr_Fraction", "amount",
                                                "remark", "note"}));
  const std::vector<std::string>& chosen = table[3];
  ASSERT_EQ(chosen.size(), 7u) << dialogs[0]["text"];
  std::string upperName = chosen[0];
  for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ws.FieldValue(doc, 3), chosen[1] + " " + upperName);
  EXPECT_EQ(ws.FieldValue(doc, 6), upperName);
  EXPECT_EQ(ws.FieldValue(doc, 12), chosen[1] == "Ms" ? "MS" : "MR");
  // The stored statement's request was cancelled; the alt_no request found one row.
  EXPECT_EQ(ws.FieldValue(doc, 9), "keep");
  EXPECT_EQ(ws.FieldValue(doc, 10), "Mr.SECOND");
  EXPECT_NE(ws.Trace().find(" - 2 rows, row 2 chosen"), std::string::npos);
  EXPECT_NE(ws.Trace().find(" - 2 rows, none chosen"), std::string::npos);
  // The alt_no request's one row is one row.
  EXPECT_NE(ws.Trace().find("where [alt_no]='9003' - 1 row"), std::string::npos) << ws.Trace();
  EXPECT_EQ(ws.Trace().find(" - 1 rows"), std::string::npos);
}

// A key that finds two rows, on a table whose indexes order them one way by the name and the
// other way by the city: aihtool test reads each Link's whole request as the run does, so
// it gives every Link what the run writes, and the Link that reads only the city gets the
// city of the row the others read.
TEST_P(RunnerRows, TrialGivesEveryLinkWhatTheRunWrites) {
  const std::vector<std::string> indexes = {
      "insert into rowclients values ('4713', '9004', 'Dr', 'zed', 'Alpha', 3, null, null, "
      "'REF three')",
      "insert into rowclients values ('4713', '9005', 'Mx', 'amy', 'Zulu', 4, null, null, "
      "'REF four')",
      "create index rowclients_city on rowclients (cust_no, city)",
      "create index rowclients_name on rowclients (cust_no, name)"};
  if (GetParam() == 0) {
    for (const std::string& sql : indexes) ws.Database(sql);
  } else {
    Connection cn;
    cn.Open(Src().connect);
    for (const std::string& sql : indexes) cn.Execute(sql);
  }
  json links = EveryKindOfLink();
  links.push_back(Link(13, "city"));
  links.push_back(Link(14, "name"));
  Settings(links);
  const std::string doc = OpenDocument("4713", "9005");
  ws.RunLookup();
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::string key = links[i]["KeyFieldId"] == 2 ? "9005" : "4713";
    const ProcessResult r =
        ws.Run({AIHTOOL_PATH, "test", ws.SettingsFile().string(), std::to_string(i), key});
    const json out = json::parse(r.out);
    const int target = links[i]["TargetFieldId"];
    EXPECT_EQ(ws.FieldValue(doc, target), out.contains("result") && out["result"].is_string()
                                              ? out["result"].get<std::string>()
                                              : "keep")
        << "F" << target << " on " << Src().name << ": " << r.out;
  }
  const std::string name = ws.FieldValue(doc, 14);
  EXPECT_EQ(ws.FieldValue(doc, 13), name == "ZED" ? "ALPHA" : "ZULU") << name;
}

// aihtool test says how many rows a key finds and which one the lookup takes.
TEST_P(RunnerRows, TrialSaysHowManyRowsMatch) {
  Settings(EveryKindOfLink());
  for (const auto& [key, rows] :
       std::vector<std::pair<std::string, json>>{{"4711", {{"matched", 1}, {"taken", 1}}},
                                                 {"4712", {{"matched", 2}, {"taken", 1}}},
                                                 {"9999", {{"matched", 0}, {"taken", nullptr}}}}) {
    const ProcessResult r = ws.Run({AIHTOOL_PATH, "test", ws.SettingsFile().string(), "0", key});
    const json out = json::parse(r.out);
    EXPECT_EQ(out["rows"], rows) << key << ": " << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, RunnerRows, ::testing::Values(0u, 1u, 2u),
                         [](const ::testing::TestParamInfo<std::size_t>& source) {
                           return std::string(Sources()[source.param].name);
                         });

}  // namespace
}  // namespace tq::test
