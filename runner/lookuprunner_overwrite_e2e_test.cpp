// lookuprunner end to end on SQLite and PostgreSQL with the workstation's Overwrite preference
// unset, "Always" and "Empty", over documents whose target fields are empty, partly filled and
// filled: the values written and kept, the exit status, the message, the step trace, and the
// history of replaced values (its lines, its modes, a link planted at its name, a state folder
// that cannot be used). And aihtool test and aihtool history over the same.
#include <sys/stat.h>

#include <regex>

#include "runner/RunnerTestEnv.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/settings/basRegistry.h"

namespace tq::test {
namespace {

const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      {"SQLite", "PROVIDER=MSDASQL;DSN=Customers;"},
      {"PostgreSQL", "PROVIDER=MSDASQL;DSN=PgCustomers;UID=tqtest;PWD=tqsecret;"},
  };
  return sources;
}

constexpr const char* kNotChanged = "The index for this document has not been changed.";

// The documents' fields: 1 CustNo (the key), 2 Name, 3 City, 4 Status; the Links fill 2 to 4
// with SMITH, SPRINGFIELD and ACTIVE.
struct Document {
  const char* name;
  std::vector<std::string> held;  // Name, City, Status as the clerk left them
};
const std::vector<Document>& Documents() {
  static const std::vector<Document> documents = {
      {"empty", {"", "", ""}},
      // Blanks are no value; ACTIVE is what the Link gives.
      {"partly filled", {"Typed Name", "   ", ""}},
      {"filled", {"Typed Name", "Shelbyville", "ACTIVE"}},
  };
  return documents;
}
const std::vector<std::string> kLooked = {"SMITH", "SPRINGFIELD", "ACTIVE"};
const std::vector<std::string> kFieldNames = {"Name", "City", "Status"};
const std::vector<std::string> kColumns = {"name", "city", "status"};

class RunnerOverwrite : public ::testing::TestWithParam<std::size_t> {
 public:
  static void SetUpTestSuite() { InstallSuiteDataSources(); }
  static void TearDownTestSuite() { RemoveSuiteDataSources(); }

  void SetUp() override {
    ws.WriteThreeDataSources();
    const std::vector<std::string> statements = {
        "drop table if exists fillclients",
        "create table fillclients (cust_no varchar(10), name varchar(40), city varchar(40), "
        "status varchar(10))",
        "insert into fillclients values ('4711', 'smith', 'Springfield', 'active')"};
    if (GetParam() == 0) {
      for (const std::string& sql : statements) ws.Database(sql);
    } else {
      Connection cn;
      cn.Open(Sources()[GetParam()].connect);
      for (const std::string& sql : statements) cn.Execute(sql);
    }
    ws.Ax({"init"});
    ws.Ax({"user", "add", "clerk", "secret"});
    ws.Ax({"app", "add", "Invoices", "--id", "1", "CustNo!", "Name", "City", "Status"});
    ws.Ax({"start"});
    ws.Ax({"login", "clerk"});
    ws.StoreLocation(ws.SettingsFile().string());
    json links = json::array();
    for (int target = 2; target <= 4; ++target) {
      links.push_back(
          TableLink(target, "fillclients", kColumns[static_cast<std::size_t>(target - 2)]));
    }
    ws.Settings({{"Connections", json::array({{{"Name", "Clients"},
                                               {"ConnectString", Sources()[GetParam()].connect}}})},
                 {"FieldDefinitions", links}});
    ws.TraceOn();
  }

  // The workstation's machine value, or none.
  void Overwrite(const std::optional<std::string>& value) {
    setenv("TQ_MACHINE_DIR", ws.Machine().c_str(), 1);
    WriteRegistryValue(RegRoot::LocalMachine, PreferenceKeyPath("Lookup", kRegistryApplication),
                       "Overwrite", value.value_or(""));
  }

  std::string OpenDocument(const Document& d) {
    std::vector<std::string> args = {"doc", "add", "Invoices", "CustNo=4711"};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!d.held[i].empty()) args.push_back(kFieldNames[i] + "=" + d.held[i]);
    }
    const std::string doc = ws.Ax(args);
    ws.Ax({"open", doc});
    return doc;
  }

  Workstation ws;
};

// Every mode on every document: what is written and kept, the status, the message, the trace
// and the history lines.
TEST_P(RunnerOverwrite, EachModeWritesKeepsAndRecordsAsItSays) {
  const std::vector<std::optional<std::string>> modes = {std::nullopt, "Always", "Empty"};
  std::size_t historyLines = 0;
  for (const auto& mode : modes) {
    Overwrite(mode);
    const bool onlyEmpty = mode == "Empty";
    for (const Document& d : Documents()) {
      SCOPED_TRACE(std::string(Sources()[GetParam()].name) + ", Overwrite " +
                   mode.value_or("unset") + ", document " + d.name);
      fs::remove(ws.Root() / "dialogs.jsonl");
      for (const auto& e : fs::directory_iterator(ws.Root() / "program")) {
        if (e.path().filename().string().starts_with("_DebugTrace-")) fs::remove(e.path());
      }
      const std::string doc = OpenDocument(d);
      const int status = ws.RunLookup();

      std::vector<std::size_t> replaced;  // the fields whose value went
      bool anyWritten = false;
      for (std::size_t i = 0; i < 3; ++i) {
        const bool held = d.held[i].find_first_not_of(' ') != std::string::npos;
        const bool kept = onlyEmpty && held;
        const int number = static_cast<int>(i) + 2;
        EXPECT_EQ(ws.FieldValue(doc, number), kept ? d.held[i] : kLooked[i]) << kFieldNames[i];
        const std::string keptLine = "kept: the field holds '" + d.held[i] + "'";
        EXPECT_EQ(ws.Trace().find(keptLine) != std::string::npos, kept) << keptLine;
        anyWritten = anyWritten || !kept;
        if (!kept && held && d.held[i] != kLooked[i]) replaced.push_back(i);
      }
      EXPECT_EQ(status, anyWritten ? 0 : 3);
      const std::vector<json> dialogs = ws.Dialogs();
      if (anyWritten) {
        EXPECT_TRUE(dialogs.empty()) << dialogs.front().dump();
        EXPECT_NE(ws.Trace().find("Index altered - updating AX Interface"), std::string::npos);
      } else {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0]["text"], kNotChanged);
        EXPECT_NE(ws.Trace().find("Index not altered."), std::string::npos);
      }

      const std::vector<json> history = ws.History();
      ASSERT_EQ(history.size(), historyLines + replaced.size());
      for (std::size_t r = 0; r < replaced.size(); ++r) {
        const json& line = history[historyLines + r];
        const std::size_t i = replaced[r];
        EXPECT_EQ(line["application"], "Invoices");
        EXPECT_EQ(line["document"], std::stoll(doc));
        EXPECT_EQ(line["field"], static_cast<int>(i) + 2);
        EXPECT_EQ(line["fieldName"], kFieldNames[i]);
        EXPECT_EQ(line["old"], d.held[i]);
        EXPECT_EQ(line["new"], kLooked[i]);
        EXPECT_EQ(line["link"], static_cast<int>(i));
        EXPECT_FALSE(line["user"].get<std::string>().empty());
        EXPECT_TRUE(std::regex_match(line["time"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
            << line["time"];
      }
      historyLines = history.size();
    }
  }
  // Two documents replaced values: the partly filled one a name, the filled one a name and a
  // city; twice, under no value and under "Always".
  EXPECT_EQ(historyLines, 6u);
  struct stat st {};
  ASSERT_EQ(::stat((ws.StateFolder() / "history.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(ws.StateFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // aihtool history: the same lines, one document's, and the table.
  const ProcessResult all = ws.Run({AIHTOOL_PATH, "history"});
  ASSERT_EQ(all.status, 0) << all.err;
  const json printed = json::parse(all.out);
  ASSERT_EQ(printed.size(), 6u);
  EXPECT_EQ(printed, json(ws.History()));
  const std::string filledDoc = std::to_string(printed[5]["document"].get<std::int64_t>());
  const ProcessResult one = ws.Run({AIHTOOL_PATH, "history", "--document", filledDoc});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(json::parse(one.out).size(), 2u);
  const ProcessResult table = ws.Run({AIHTOOL_PATH, "history", "--text"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("OLD"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("'Shelbyville'  'SPRINGFIELD'"), std::string::npos) << table.out;
}

// aihtool test with the field's text: what the run would do there, in both modes.
TEST_P(RunnerOverwrite, TheTrialSaysWhatTheRunWouldDoWithTheFieldsText) {
  struct Case {
    std::optional<std::string> mode;
    std::optional<std::string> field;
    const char* action;  // nullptr: no field given
    bool replaced;
    int status;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, nullptr, false, 0},
      {std::nullopt, "Typed Name", "write", true, 0},
      {"Always", "SMITH", "write", false, 0},
      {"Always", "", "write", false, 0},
      {"Empty", "Typed Name", "keep", false, 1},
      {"Empty", "   ", "write", false, 0},
      {"empty", "", "write", false, 0},
      {"Empty", std::nullopt, nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Overwrite ") + c.mode.value_or("unset") + ", field " +
                 c.field.value_or("not given"));
    Overwrite(c.mode);
    std::vector<std::string> args = {AIHTOOL_PATH, "test"};
    if (c.field) args.insert(args.end(), {"--field", *c.field});
    args.insert(args.end(), {ws.SettingsFile().string(), "0", "4711"});
    const ProcessResult r = ws.Run(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const json out = json::parse(r.out);
    EXPECT_EQ(out["result"], "SMITH");
    if (!c.action) {  // the output of a trial without the field, as it always was
      EXPECT_FALSE(out.contains("field"));
      EXPECT_FALSE(out.contains("overwrite"));
      continue;
    }
    EXPECT_EQ(out["overwrite"]["mode"], c.mode && c.mode != "Always" ? "Empty" : "Always");
    EXPECT_EQ(out["overwrite"]["stored"], c.mode.value_or(""));
    EXPECT_EQ(out["field"]["holds"], *c.field);
    EXPECT_EQ(out["field"]["action"], c.action);
    EXPECT_EQ(out["field"]["replaced"], c.replaced);
  }
  // A key that finds nothing: nothing to write, whatever the field holds.
  Overwrite("Empty");
  const ProcessResult none =
      ws.Run({AIHTOOL_PATH, "test", "--field", "", ws.SettingsFile().string(), "0", "9999"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(json::parse(none.out)["field"]["action"], "none");
}

// A link planted at the history's name, and a state folder that is a file: the run writes
// the index all the same, says once that the history cannot be written, and follows no link.
TEST_P(RunnerOverwrite, AHistoryThatCannotBeWrittenStopsNothing) {
  const Document& filled = Documents()[2];
  fs::create_directories(ws.StateFolder());
  fs::permissions(ws.StateFolder(), fs::perms::owner_all);
  WriteFile(ws.Root() / "elsewhere.txt", "untouched\n");
  fs::create_symlink(ws.Root() / "elsewhere.txt", ws.StateFolder() / "history.jsonl");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a link at the history's name" : "a state folder that is a file");
    fs::remove(ws.Root() / "dialogs.jsonl");
    const std::string doc = OpenDocument(filled);
    EXPECT_EQ(ws.RunLookup(), 0);
    EXPECT_EQ(ws.FieldValue(doc, 2), "SMITH");
    EXPECT_EQ(ws.FieldValue(doc, 3), "SPRINGFIELD");
    const std::vector<json> dialogs = ws.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << json(dialogs).dump();
    EXPECT_NE(dialogs[0].dump().find("the history of replaced values cannot be written to"),
              std::string::npos)
        << dialogs[0].dump();
    EXPECT_EQ(ReadFile(ws.Root() / "elsewhere.txt"), "untouched\n");
    fs::remove_all(ws.StateFolder());
    WriteFile(ws.StateFolder(), "a file where the folder belongs\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, RunnerOverwrite, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(Sources()[param.param].name);
                         });

}  // namespace
}  // namespace tq::test
