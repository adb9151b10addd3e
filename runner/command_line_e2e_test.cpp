// The command lines of both window programs, run as a script would: what each prints, on
// which stream, its exit status, and that the open AX document is left as it was. Then the
// runner's exit status for each way a run can end.
#include <algorithm>

#include "runner/RunnerTestEnv.h"

namespace tq::test {
namespace {

constexpr const char* kCustomers =
    "CREATE TABLE CUSTOMERS (CUST_NO INTEGER PRIMARY KEY, NAME TEXT);"
    "INSERT INTO CUSTOMERS VALUES (4711, 'smith');";

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.Database(kCustomers);
    ws.Ax({"init"});
    ws.Ax({"user", "add", "clerk", "secret"});
    ws.Ax({"app", "add", "Invoices", "--id", "1", "CustNo!", "Name"});
    doc = ws.Ax({"doc", "add", "Invoices", "CustNo=4711", "Name=old"});
    ws.Ax({"start"});
    ws.Ax({"login", "clerk"});
    ws.Ax({"open", doc});
    ws.StoreLocation(ws.SettingsFile().string());
    // A Link that a run would carry out: the name of customer 4711 into field 2.
    ws.Settings({{"Connections", {{{"Name", "Customers"}, {"ConnectString", "DSN=Customers;"}}}},
                 {"FieldDefinitions",
                  {{{"AppId", 1},
                    {"KeyFieldId", 1},
                    {"TargetFieldId", 2},
                    {"TableOrQuery", "CUSTOMERS"},
                    {"SearchColumn", "CUST_NO"},
                    {"SourceColumn", "NAME"},
                    {"ConnectionIndex", 0},
                    {"PrefixType", 1},
                    {"SuffixType", 1}}}}});
  }

  Workstation ws;
  std::string doc;
};

enum class Output { kUsage, kVersion, kRefusal, kNoDisplay };

struct Case {
  std::vector<std::string> args;
  const char* display;  // DISPLAY for the run; nullptr: no display and no platform named
  Output output;
  int status;
  std::string refusal = "";  // the refusal's words after "<program>: "
  bool configOnly = false;   // lookupconfig's case alone (it takes a settings file)
  bool runnerOnly = false;
};

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(CommandLine, EachCommandLineAnswersAndRunsNothing) {
  const std::vector<Case> cases = {
      {{"--help"}, "", Output::kUsage, 0},
      {{"--version"}, "", Output::kVersion, 0},
      {{"--bogus"}, "", Output::kRefusal, 2, "unknown argument '--bogus'"},
      {{"--help", "--bogus"}, "", Output::kRefusal, 2, "unknown argument '--bogus'"},
      {{"-platform", "offscreen"}, "", Output::kRefusal, 2, "unknown argument '-platform'"},
      {{"--version", "--help"},
       "",
       Output::kRefusal,
       2,
       "'--help' cannot be given together with '--version'"},
      {{"--help", "--help"},
       "",
       Output::kRefusal,
       2,
       "'--help' cannot be given together with '--help'"},
      {{"a.aih", "b.aih"},
       "",
       Output::kRefusal,
       2,
       "one settings file at most: 'b.aih' is a second",
       true},
      {{"a.aih", "--version"},
       "",
       Output::kRefusal,
       2,
       "'--version' cannot be given together with 'a.aih'",
       true},
      {{"--help", "a.aih"},
       "",
       Output::kRefusal,
       2,
       "'a.aih' cannot be given together with '--help'",
       true},
      {{"a.aih"}, "", Output::kRefusal, 2, "unknown argument 'a.aih'", false, true},
      {{"--version", "a.aih"}, "", Output::kRefusal, 2, "unknown argument 'a.aih'", false, true},
      {{}, nullptr, Output::kNoDisplay, 1},
      {{}, ":987", Output::kNoDisplay, 1},  // a display no server answers
  };
  for (const std::string program : {LOOKUPCONFIG_PATH, LOOKUPRUNNER_PATH}) {
    const std::string name = fs::path(program).filename().string();
    for (const Case& c : cases) {
      if ((c.configOnly && name != "lookupconfig") || (c.runnerOnly && name != "lookuprunner"))
        continue;
      std::string shown = name;
      for (const auto& a : c.args) shown += " " + a;
      SCOPED_TRACE(shown + (c.display ? "" : " (no display)"));
      ws.Environment("QT_QPA_PLATFORM", c.status == 1 ? "" : "offscreen");
      ws.Environment("DISPLAY", c.display ? c.display : "");
      ws.Environment("WAYLAND_DISPLAY", "");
      // Closes lookupconfig's window at once, should one ever open.
      ws.Environment("TQ_CONFIG_COMMANDS", "mnuExit");
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const ProcessResult r = ws.Run(argv);
      EXPECT_EQ(r.status, c.status) << r.err;
      switch (c.output) {
        case Output::kUsage:
          EXPECT_EQ(r.out.rfind("Usage: " + name + "\n", 0), 0u) << r.out;
          EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
          EXPECT_EQ(r.err, "");
          break;
        case Output::kVersion:
          EXPECT_EQ(r.out.rfind(name + " ", 0), 0u) << r.out;
          EXPECT_EQ(Lines(r.out), 1u) << r.out;
          EXPECT_EQ(r.err, "");
          break;
        case Output::kRefusal:
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, name + ": " + c.refusal + " (try '" + name + " --help')\n");
          EXPECT_EQ(Lines(r.err), 1u) << r.err;
          break;
        case Output::kNoDisplay:
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err.rfind(name + ": cannot open a window: no display", 0), 0u) << r.err;
          EXPECT_EQ(Lines(r.err), 1u) << r.err;
          break;
      }
      EXPECT_EQ(ws.FieldValue(doc, 2), "old");
      EXPECT_TRUE(ws.Dialogs().empty()) << ws.Dialogs().size() << " dialogs";
    }
  }
}

// The manual pages say what the programs take: every menu command TQ_CONFIG_COMMANDS runs, and
// each page leads to the other programs of the suite.
TEST(ManualPages, NameEveryCommandAndEveryOtherProgram) {
  const fs::path source = TQ_SOURCE_DIR;
  const std::string config = ReadFile(source / "config/lookupconfig.1");
  const std::size_t entry = config.find(".B TQ_CONFIG_COMMANDS");
  ASSERT_NE(entry, std::string::npos);
  const std::string commands = config.substr(entry, config.find(".TP", entry) - entry);
  for (const char* command : {"mnuLoadSettings", "mnuSaveSettings", "mnuCheckLinks",
                              "mnuClearSettings", "mnuChangeLogin", "mnuAbout", "mnuExit"}) {
    EXPECT_NE(commands.find(command), std::string::npos) << command << " in\n" << commands;
  }
  const std::pair<const char*, const char*> kPages[] = {{"lookupconfig", "config/lookupconfig.1"},
                                                        {"lookuprunner", "runner/lookuprunner.1"},
                                                        {"aihtool", "tools/aihtool/aihtool.1"},
                                                        {"axsim", "tools/axsim/axsim.1"}};
  for (const auto& [program, page] : kPages) {
    const std::string text = ReadFile(source / page);
    const std::size_t seeAlso = text.find(".SH SEE ALSO");
    ASSERT_NE(seeAlso, std::string::npos) << page;
    for (const auto& [other, ignored] : kPages) {
      if (std::string_view(other) == program) continue;
      EXPECT_NE(text.find(std::string(".BR ") + other + " (1)", seeAlso), std::string::npos)
          << page << " leads to " << other;
    }
  }
}

// The runner's status tells a script whether the index was written, left as it was, or the
// run failed.
TEST_F(CommandLine, RunnerStatusSaysHowTheRunEnded) {
  const std::string unknown = ws.Ax({"doc", "add", "Invoices", "CustNo=9999", "Name=old"});
  struct Ending {
    const char* what;
    std::vector<std::string> axsim;  // what is done to the AX stand-in before the run
    int status;
    const char* name;  // field 2 of the document afterwards
  };
  const std::vector<Ending> endings = {
      {"AX not running", {"stop"}, 3, "old"},
      {"nobody logged in", {"login", "--none"}, 3, "old"},
      {"no row for the key", {"open", unknown}, 3, "old"},
      {"no open document", {"open", "--none"}, 1, "old"},
      {"index written", {}, 0, "SMITH"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    ws.Ax({"stop"});
    ws.Ax({"start"});
    ws.Ax({"login", "clerk"});
    ws.Ax({"open", doc});
    if (!e.axsim.empty()) ws.Ax(e.axsim);
    EXPECT_EQ(ws.RunLookup(), e.status);
    EXPECT_EQ(ws.FieldValue(doc, 2), e.name);
  }
}

}  // namespace
}  // namespace tq::test
