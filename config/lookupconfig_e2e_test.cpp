// lookupconfig run end to end, unattended: the real program on a throwaway workstation (AX
// stand-in built with axsim, settings files written with aihtool), menu commands named in
// TQ_CONFIG_COMMANDS, dialogs answered from a script and read back from the dialog log.
#include <sys/file.h>

#include <cstdlib>
#include <future>

#include "runner/RunnerTestEnv.h"
#include "shared/settings/modEncryption.h"

namespace tq::test {
namespace {

class Config : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.Ax({"init"});
    ws.Ax({"user", "add", "ihgrz", "qzx"});
    ws.Ax({"app", "add", "Invoices", "CustNo", "Name"});
    ws.Ax({"app", "add", "Archive", "DocNo"});
  }
  void TearDown() override {
    unsetenv("TQ_CONFIG_COMMANDS");
    unsetenv("TQ_WINDOW_PICTURES");
  }

  // Runs lookupconfig to its end with the given menu commands.
  ProcessResult RunConfig(const std::string& commands) {
    setenv("TQ_CONFIG_COMMANDS", commands.c_str(), 1);
    const ProcessResult r = ws.Run({LOOKUPCONFIG_PATH});
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const json& line : ws.Dialogs()) texts.push_back(line["text"].get<std::string>());
    return texts;
  }

  Workstation ws;
};

TEST_F(Config, FirstStartAndCloseStoreTheDefaultLoginScrambled) {
  RunConfig("");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"No settings are configured for this workstation.",
                                               "Do you wish to save your settings at this time?"}));
  setenv("TQ_MACHINE_DIR", ws.Machine().c_str(), 1);
  EXPECT_EQ(GetRegSetting("Config", "UID", "", kRegistryApplication),
            ScrambleText("ihgrz", "copperfennel"));
  EXPECT_EQ(GetRegSetting("Config", "PWD", "", kRegistryApplication),
            ScrambleText("qzx", "quartzlantern"));
}

TEST_F(Config, LoadThenSaveWritesTheSameBytes) {
  ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
  const fs::path copy = ws.Root() / "copy.aih";
  ws.Answers("OK\nfile " + ws.SettingsFile().string() + "\nOK\nfile " + copy.string() +
             "\nOK\nNo\n");
  RunConfig("mnuLoadSettings,mnuSaveSettings");
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"No settings are configured for this workstation.", "",
                                      "Settings loaded sucessfully.", ws.SettingsFile().string(),
                                      "Settings saved sucessfully.",
                                      "Do you wish to save your settings at this time?"}));
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(ReadFile(copy), ReadFile(ws.SettingsFile()));
  EXPECT_EQ(ws.StoredLocation(), copy.string());

  // The next start loads the stored location without a word.
  ws.Answers("No\n");
  fs::remove(ws.Root() / "dialogs.jsonl");
  RunConfig("");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Do you wish to save your settings at this time?"});
}

// A settings file named on the command line (a double click on an .aih file in a file manager)
// is loaded as Load Settings loads one chosen in its dialog: the same messages, the file stored
// as this user's location. One the program cannot load gets Load Settings' report and leaves
// the location as it was; options and a second file stay refused.
TEST_F(Config, ASettingsFileOnTheCommandLineIsLoadedAsLoadSettingsWould) {
  ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
  setenv("TQ_CONFIG_COMMANDS", "", 1);
  ws.Answers("OK\nOK\nNo\n");
  ProcessResult r = ws.Run({LOOKUPCONFIG_PATH, ws.SettingsFile().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Texts(), (std::vector<std::string>{"No settings are configured for this workstation.",
                                               "Settings loaded sucessfully.",
                                               "Do you wish to save your settings at this time?"}));
  EXPECT_EQ(ws.StoredLocation(), ws.SettingsFile().string());

  const fs::path missing = ws.Root() / "missing.aih";
  fs::remove(ws.Root() / "dialogs.jsonl");
  ws.Answers("OK\nNo\n");
  r = ws.Run({LOOKUPCONFIG_PATH, missing.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 1u);
  EXPECT_NE(texts[0].find(missing.string()), std::string::npos) << texts[0];
  EXPECT_EQ(ws.StoredLocation(), ws.SettingsFile().string());

  // A file cut short: the report tells the load's own step and event, not the start-up's.
  const std::string whole = ReadFile(ws.SettingsFile());
  const fs::path cut = ws.Root() / "cut.aih";
  WriteFile(cut, whole.substr(0, whole.size() - 1000));
  fs::remove(ws.Root() / "dialogs.jsonl");
  ws.Answers("OK\nNo\n");
  r = ws.Run({LOOKUPCONFIG_PATH, cut.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<json> reports = ws.Dialogs();
  ASSERT_GE(reports.size(), 1u);
  EXPECT_EQ(reports[0]["title"], "System Error");
  const std::string report = reports[0]["text"];
  EXPECT_NE(report.find("Step        : 0\r\nEvent       : Loading Settings\r\n"), std::string::npos)
      << report;

  struct Refused {
    std::vector<std::string> args;
    std::string says;  // the refusal names the argument that is wrong
  };
  for (const Refused& refused :
       {Refused{{LOOKUPCONFIG_PATH, "--bogus"}, "unknown argument '--bogus'"},
        Refused{{LOOKUPCONFIG_PATH, ws.SettingsFile().string(), missing.string()},
                "one settings file at most: '" + missing.string() + "' is a second"},
        Refused{{LOOKUPRUNNER_PATH, ws.SettingsFile().string()},
                "unknown argument '" + ws.SettingsFile().string() + "'"}}) {
    r = ws.Run(refused.args);
    EXPECT_EQ(r.status, 2) << refused.args.back();
    EXPECT_NE(r.err.find(refused.says), std::string::npos) << r.err;
  }
}

// A new Link left half-made: Exit answered Yes refuses to store it and stays; the close
// that ends an unattended run then asks to save, refuses again, and the run ends by itself with
// status 1 and nothing written.
TEST_F(Config, AHalfMadeLinkIsNeverSavedAndTheRunStillEnds) {
  ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
  ws.StoreLocation(ws.SettingsFile().string());
  const std::string before = ReadFile(ws.SettingsFile());
  ws.Answers("Yes\nOK\nYes\nYes\nOK\n");
  setenv("TQ_CONFIG_COMMANDS", "lnkAddNew,mnuExit", 1);
  const ProcessResult r = ws.Run({LOOKUPCONFIG_PATH});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the Link in the editor could not be stored"), std::string::npos) << r.err;
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "Do you wish to save your changes?");
  EXPECT_EQ(texts[1].rfind("The Link is not complete yet.", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2], "Do you wish to save your settings at this time?");
  EXPECT_EQ(texts[3], "Do you wish to save your changes?");
  EXPECT_EQ(ReadFile(ws.SettingsFile()), before);
}

TEST_F(Config, ExitAnsweredYesSavesBeforeClosing) {
  ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
  ws.StoreLocation(ws.SettingsFile().string());
  const fs::path saved = ws.Root() / "saved.aih";
  ws.Answers("Yes\nfile " + saved.string() + "\nOK\n");
  RunConfig("mnuExit");
  EXPECT_EQ(ReadFile(saved), ReadFile(ws.SettingsFile()));
  EXPECT_EQ(ws.StoredLocation(), saved.string());
}

// A shared settings file cut short at start-up: one message naming the file and what it
// lacks, the window starts empty, and closing it neither asks to save nor writes the file.
TEST_F(Config, ACutSharedFileAtStartUpIsReportedAndNeverWrittenBack) {
  ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
  const std::string whole = ReadFile(ws.SettingsFile());
  const std::string cut = whole.substr(0, whole.size() - 1000);
  WriteFile(ws.SettingsFile(), cut);
  ws.StoreLocation(ws.SettingsFile().string());
  ws.Answers("OK\nYes\nfile " + ws.SettingsFile().string() + "\nYes\nOK\n");
  RunConfig("mnuExit");
  const std::vector<json> dialogs = ws.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u) << Texts().back();
  EXPECT_EQ(dialogs[0]["title"], "System Error");
  const std::string text = dialogs[0]["text"];
  EXPECT_NE(text.find(ws.SettingsFile().string() + " ends before its records"), std::string::npos)
      << text;
  EXPECT_EQ(ReadFile(ws.SettingsFile()), cut);
  EXPECT_EQ(ws.StoredLocation(), ws.SettingsFile().string());
}

// Load Settings of a file cut short is a failed load: the window keeps its Links, the location
// stays, no success is announced, and a save offers and writes what the window held.
TEST_F(Config, LoadingACutFileKeepsTheWindowsSettings) {
  ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
  ws.StoreLocation(ws.SettingsFile().string());
  const std::string whole = ReadFile(ws.SettingsFile());
  const fs::path cut = ws.Root() / "cut.aih", copy = ws.Root() / "copy.aih";
  WriteFile(cut, whole.substr(0, whole.size() - 1000));
  ws.Answers("file " + cut.string() + "\nOK\nfile " + copy.string() + "\nOK\nNo\n");
  RunConfig("mnuLoadSettings,mnuSaveSettings");
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(ws.Dialogs()[1]["title"], "System Error");
  EXPECT_NE(texts[1].find(cut.string() + " ends before its records"), std::string::npos);
  // The report tells the load's own step and event, not those of the start-up before it.
  EXPECT_NE(texts[1].find("Step        : 0\r\nEvent       : Loading Settings\r\n"),
            std::string::npos)
      << texts[1];
  EXPECT_EQ(texts[2], ws.SettingsFile().string());  // the save offers the file held
  EXPECT_EQ(texts[3], "Settings saved sucessfully.");
  EXPECT_EQ(ReadFile(copy), whole);
  EXPECT_EQ(ReadFile(cut), whole.substr(0, whole.size() - 1000));
}

// Every menu command ends by itself when the script answers nothing: each of its dialogs,
// the login and the about box included, takes its default, and the window then closes.
// A run that hangs is killed and fails.
TEST_F(Config, EveryMenuCommandEndsByItself) {
  for (const char* command : {"mnuLoadSettings", "mnuSaveSettings", "mnuCheckLinks",
                              "mnuClearSettings", "mnuChangeLogin", "mnuAbout", "mnuExit"}) {
    ws.Answers("");
    fs::remove(ws.Root() / "dialogs.jsonl");
    RunConfig(command);
    const std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 2u) << command;
    EXPECT_EQ(texts.back(), "Do you wish to save your settings at this time?") << command;
  }
}

TEST_F(Config, LoginAndAboutAreAnsweredFromTheScript) {
  ws.Ax({"user", "add", "boss", "pw2"});
  ws.Answers("OK\ntext boss\ntext pw2\nOK\nNo\n");
  RunConfig("mnuChangeLogin,mnuAbout");
  const std::vector<json> log = ws.Dialogs();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1]["title"], "Login to ApplicationXtender");
  EXPECT_EQ(log[1]["text"], "User Name:");
  EXPECT_EQ(log[1]["answer"], "boss");
  EXPECT_EQ(log[2]["text"], "Password:");
  EXPECT_EQ(log[3]["title"], "About AX Trelawneyquill");
  EXPECT_EQ(log[3]["answer"], "OK");
  setenv("TQ_MACHINE_DIR", ws.Machine().c_str(), 1);
  EXPECT_EQ(GetRegSetting("Config", "UID", "", kRegistryApplication),
            ScrambleText("boss", "copperfennel"));
  EXPECT_EQ(GetRegSetting("Config", "PWD", "", kRegistryApplication),
            ScrambleText("pw2", "quartzlantern"));
}

// A tree node and links clicked by name; every window pictured as it appears, the modal
// connection dialog cancelled once pictured so that the run ends.
TEST_F(Config, CommandsClickNodesAndLinksAndEveryWindowIsPictured) {
  ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
  ws.StoreLocation(ws.SettingsFile().string());
  const fs::path pictures = ws.Root() / "pictures";
  setenv("TQ_WINDOW_PICTURES", pictures.c_str(), 1);
  ws.Answers("text Orders\nCancel\nNo\n");
  RunConfig("TreeView1:NAME -> Name,lnkEdit,lnkNewConnection");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"What is the name of this connection?", "DSN:",
                                               "Do you wish to save your settings at this time?"}));
  for (const char* window : {"frmSplash", "frmMain", "frmODBCLogon"})
    EXPECT_GT(fs::exists(pictures / (std::string(window) + ".png"))
                  ? fs::file_size(pictures / (std::string(window) + ".png"))
                  : 0,
              0u)
        << window;
  unsetenv("TQ_WINDOW_PICTURES");
}

// Two administrators with the window open on one shared file: each run loads it (held by the
// test until both wait for it, so that both load the same file), changes a Link and saves
// over it at the end, at about the same time.
class SharedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.Ax({"init"});
    ws.Ax({"user", "add", "ihgrz", "qzx"});
    ws.Ax({"app", "add", "Invoices", "CustNo", "Name", "City", "Notes"});
    ws.Database(
        "CREATE TABLE CUSTOMERS (CUST_NO TEXT, NAME TEXT, CITY TEXT, TITLE TEXT, NOTES TEXT);");
    ws.Settings(json::parse(ReadFile(fs::path(TQ_SOURCE_DIR) / "samples/lookup.json")));
    ws.StoreLocation(ws.SettingsFile().string());
  }

  struct Administrator {
    std::string commands;  // TQ_CONFIG_COMMANDS
    std::string answers;   // the dialog script
  };
  // Runs the administrators' windows at once; returns each one's dialog log.
  std::vector<std::vector<json>> RunAtOnce(const std::vector<Administrator>& people) {
    // Close-on-exec: the runs must not inherit the lock.
    const int held = ::open(ws.SettingsFile().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::future<ProcessResult>> runs;
    for (std::size_t i = 0; i < people.size(); ++i) {
      const std::string name = "admin" + std::to_string(i);
      WriteFile(ws.Root() / (name + ".txt"), people[i].answers);
      const std::map<std::string, std::string> env = {
          {"TQ_CONFIG_COMMANDS", people[i].commands},
          {"TQ_DIALOG_SCRIPT", (ws.Root() / (name + ".txt")).string()},
          {"TQ_DIALOG_LOG", (ws.Root() / (name + ".jsonl")).string()}};
      runs.push_back(std::async(std::launch::async, [this, env, name] {
        return ws.Run({LOOKUPCONFIG_PATH}, env, name);
      }));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::close(held);
    std::vector<std::vector<json>> logs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const ProcessResult r = runs[i].get();
      EXPECT_EQ(r.status, 0) << r.err;
      std::vector<json> log;
      std::istringstream lines(ReadFile(ws.Root() / ("admin" + std::to_string(i) + ".jsonl")));
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) log.push_back(json::parse(line));
      logs.push_back(log);
    }
    return logs;
  }
  json Links() const {
    const ProcessResult r = ws.Run({AIHTOOL_PATH, "show", ws.SettingsFile().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out)["FieldDefinitions"];
  }
  static std::vector<std::string> Sources(const json& links) {
    std::vector<std::string> sources;
    for (const json& link : links) sources.push_back(link["SourceColumn"]);
    return sources;
  }
  std::string Save() const { return "Yes\nfile " + ws.SettingsFile().string() + "\nYes\n"; }

  Workstation ws;
};

TEST_F(SharedFile, SavesAtOnceKeepBothAdministratorsChanges) {
  const std::vector<std::string> before = Sources(Links());
  const auto logs = RunAtOnce({{"TreeView1:NAME -> Name,lnkDelete", "Yes\n" + Save() + "OK\n"},
                               {"TreeView1:CITY -> City,lnkDelete", "Yes\n" + Save() + "OK\n"}});
  std::vector<std::string> after = before;
  std::erase(after, "NAME");
  std::erase(after, "CITY");
  EXPECT_EQ(Sources(Links()), after);
  for (const auto& log : logs) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back()["text"], "Settings saved sucessfully.");
  }
}

// One administrator deletes the NAME Link, the other changes it: whoever saves second is
// asked about it by name, and Cancel leaves the file as the first saved it.
TEST_F(SharedFile, ALinkChangedBothWaysIsAskedAndCancelKeepsTheOther) {
  const json before = Links();
  const auto logs = RunAtOnce(
      {{"TreeView1:NAME -> Name,lnkDelete", "Yes\n" + Save() + "Cancel\nOK\n"},
       {"TreeView1:NAME -> Name,lnkEdit,optSuffixType.0,lnkUpdate", Save() + "Cancel\nOK\n"}});
  std::vector<int> asked;
  for (int i = 0; i < 2; ++i) {
    for (const json& line : logs[static_cast<std::size_t>(i)]) {
      if (line["buttons"] != "YesNoCancel") continue;
      asked.push_back(i);
      EXPECT_EQ(line["title"], "Save Settings");
      EXPECT_NE(line["text"].get<std::string>().find("The Link \"NAME -> Name\" was"),
                std::string::npos)
          << line["text"];
      EXPECT_EQ(line["answer"], "Cancel");
      EXPECT_NE(logs[static_cast<std::size_t>(i)].back()["text"], "Settings saved sucessfully.");
    }
  }
  ASSERT_EQ(asked.size(), 1u);
  // The file holds the change of the one who was not asked.
  json expected = before;
  if (asked[0] == 1) {
    expected.erase(0);  // the deletion stands
  } else {
    expected[0]["SuffixType"] = 0;  // the change stands
  }
  EXPECT_EQ(Links(), expected);
}

}  // namespace
}  // namespace tq::test
