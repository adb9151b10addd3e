// aihtool run as a real process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "shared/settings/SettingsTestSupport.h"
#include "shared/settings/basRegistry.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

// Passed to posix_spawn so each child sees the test's current environment, including the
// TQ_MACHINE_LAYER and XDG_DATA_HOME values that the preset tests set with setenv just before
// their runs.
extern char** environ;

namespace tq {
namespace {

using nlohmann::json;
using testing_support::SettingsTest;

// Outcome of one tool run; status stays -1 when the child did not exit normally, for example after
// the SIGKILL that Run sends at its time limit.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Fixture over SettingsTest, whose PathOf, ReadFile, WriteFile and dir_ give each test its own
// folder for inputs, outputs and the captured streams.
class AihtoolTest : public SettingsTest {
 protected:
  // Runs the tool with args after its path, waits at most 20 seconds, and returns its exit status
  // and its output. Each run truncates the same stdout and stderr files, so each ToolRun holds
  // only that run's output.
  ToolRun Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), TQ_AIHTOOL);
    std::vector<char*> argv;
    // The pointers point into the strings of args, which lives until Run returns, so they stay
    // valid through the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = PathOf("stdout"), errPath = PathOf("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams go to files, not pipes, so a child that writes a lot cannot block on a full
    // pipe while the loop below only polls.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const std::string inPath = PathOf("stdin");
    // With empty input stdin is not redirected and the child inherits the test's own stdin; only
    // preset's password is fed this way.
    if (!input.empty()) {
      std::ofstream(inPath, std::ios::binary) << input;
      posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    }
    pid_t pid = 0;
    ToolRun run;
    // posix_spawn, unlike posix_spawnp, does no PATH search, so TQ_AIHTOOL must be a path to the
    // binary.
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Every run ends within its limit: one that does not is stopped and counts as failed.
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // WNOHANG polling every 5 ms rather than a blocking wait, so a child stuck on a FIFO or an
    // endless device can be killed at the limit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "aihtool did not end within 20 seconds";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // WEXITSTATUS has meaning only for a normal exit, hence the WIFEXITED check.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
  }
};

// Two connections and two Links covering every member: non-ASCII names, the ends of the 16-bit
// range (-32768, 32767) that the tool accepts, and the password "geheim" that is checked never to
// appear in plain.
const char* kFullJson = R"({
  "Connections": [
    {"Name": "Kunden Zürich", "ConnectString": "PROVIDER=MSDASQL;DSN=Kunden;UID=sa;PWD=geheim;Initial Catalog=k;"},
    {"Name": "Second", "ConnectString": "DSN=two;"}
  ],
  "FieldDefinitions": [
    {"AppId": 3, "KeyFieldId": 1, "TargetFieldId": 2, "TableOrQuery": "SELECT Name FROM Kunden",
     "SearchColumn": "Nr", "SourceColumn": "Name", "ConnectionIndex": 1, "DataFormat": 2,
     "DataFormatText": "*UNBEKANNT*", "PrefixType": 1, "PrefixValue": "Herr", "SuffixType": 0,
     "SuffixValue": "Ort", "FieldFormat": ">"},
    {"AppId": -32768, "KeyFieldId": 32767, "TargetFieldId": 0, "TableOrQuery": "Kunden",
     "SearchColumn": "Straße", "SourceColumn": "x", "ConnectionIndex": 0, "DataFormat": 1,
     "DataFormatText": "Nr.", "PrefixType": 0, "PrefixValue": "", "SuffixType": 1,
     "SuffixValue": "KTR_QZ_MARLOW_FIELDBOOK", "FieldFormat": "#,##0.00"}
  ]
})";

TEST_F(AihtoolTest, WriteThenShowRoundTripsEveryField) {
  const std::string in = PathOf("in.json"), aih = PathOf("out.aih");
  WriteFile(in, kFullJson);
  const ToolRun write = Run({"write", in, aih});
  ASSERT_EQ(write.status, 0) << write.err;
  // 58 bytes ahead of the records plus two whole records of each kind, so write adds no padding
  // and drops no record.
  EXPECT_EQ(ReadFile(aih).size(), 58u + 2 * kConnectionRecordSize + 2 * kFieldDefinitionSize);
  EXPECT_EQ(ReadFile(aih).find("geheim"), std::string::npos);  // stored scrambled

  const ToolRun show = Run({"show", "--show-secrets", aih});
  ASSERT_EQ(show.status, 0) << show.err;
  json expected = json::parse(kFullJson);
  expected["layout"] = "current";
  expected["LastConnectionIndex"] = 1;
  expected["LastFieldIndex"] = 1;
  EXPECT_EQ(json::parse(show.out), expected);

  const json plain = json::parse(Run({"show", aih}).out);
  // Without --show-secrets the ConnectString member is dropped entirely, not blanked.
  EXPECT_FALSE(plain["Connections"][0].contains("ConnectString"));
  EXPECT_EQ(plain["Connections"][0]["Name"], "Kunden Zürich");
}

TEST_F(AihtoolTest, MissingMembersTakeZeroOrBlankAndOlderLayoutIsNamed) {
  const std::string in = PathOf("in.json"), aih = PathOf("out.aih");
  WriteFile(in, R"({"FieldDefinitions":[{"AppId":7}]})");
  ASSERT_EQ(Run({"write", in, aih}).status, 0);
  const json shown = json::parse(Run({"show", aih}).out);
  EXPECT_EQ(shown["LastConnectionIndex"], -1);
  EXPECT_EQ(shown["FieldDefinitions"][0]["AppId"], 7);
  EXPECT_EQ(shown["FieldDefinitions"][0]["TableOrQuery"], "");
  EXPECT_EQ(shown["FieldDefinitions"][0]["SuffixType"], 0);

  // Keeps the bytes from offset 54: the last four before the first record plus only the older
  // record's length of that record. show must then read it as the older layout and still find
  // AppId 7.
  std::string older = ReadFile(aih).substr(54, 4 + kOlderFieldDefinitionSize);
  WriteFile(aih, older);
  const json old = json::parse(Run({"show", aih}).out);
  EXPECT_EQ(old["layout"], "older");
  EXPECT_EQ(old["FieldDefinitions"][0]["AppId"], 7);
}

// Every bad use must exit 2, write nothing to stdout and explain itself on stderr.
TEST_F(AihtoolTest, BadUseIsOneLineAndStatusTwo) {
  const std::string good = PathOf("good.json"), aih = PathOf("x.aih");
  WriteFile(good, "{}");
  struct Case {
    const char* what;
    std::string json;  // written to bad.json when not empty
    std::vector<std::string> args;
  };
  const std::string bad = PathOf("bad.json");
  const Case kCases[] = {
      {"no arguments", "", {}},
      {"unknown command", "", {"dump", aih}},
      {"unknown option", "", {"show", "--all", aih}},
      {"show without file", "", {"show"}},
      {"missing settings file", "", {"show", PathOf("none.aih")}},
      {"settings file is a folder", "", {"show", dir_.string()}},
      {"write missing json", "", {"write", PathOf("none.json"), aih}},
      {"write too few", "", {"write", good}},
      {"write into missing folder", "", {"write", good, PathOf("no/x.aih")}},
      {"not json", "{\"Connections\": [", {"write", bad, aih}},
      {"not an object", "[1,2]", {"write", bad, aih}},
      {"list of numbers", "{\"Connections\": [1]}", {"write", bad, aih}},
      {"text for number", "{\"FieldDefinitions\": [{\"AppId\": \"3\"}]}", {"write", bad, aih}},
      {"number too large", "{\"FieldDefinitions\": [{\"AppId\": 40000}]}", {"write", bad, aih}},
      {"fraction", "{\"FieldDefinitions\": [{\"DataFormat\": 1.5}]}", {"write", bad, aih}},
      {"number for text", "{\"Connections\": [{\"Name\": 5}]}", {"write", bad, aih}},
  };
  for (const auto& c : kCases) {
    // bad.json is rewritten only for cases that carry JSON; the earlier cases never name it.
    if (!c.json.empty()) WriteFile(bad, c.json);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_FALSE(run.err.empty()) << c.what;
    EXPECT_TRUE(run.out.empty()) << c.what;
  }
  // No failing write, not even one whose JSON was partly valid, may leave its target file behind.
  EXPECT_FALSE(std::filesystem::exists(aih));
}

TEST_F(AihtoolTest, HelpPrintsTheUsageAndSucceeds) {
  for (const char* option : {"--help", "-h"}) {
    const ToolRun run = Run({option});
    EXPECT_EQ(run.status, 0) << option << ": " << run.err;
    // rfind at position 0 tests that the output starts with the usage line.
    EXPECT_EQ(run.out.rfind("Usage: aihtool COMMAND", 0), 0u) << run.out;
    for (const char* command : {"show [--show-secrets] FILE", "write JSON_FILE FILE"}) {
      EXPECT_NE(run.out.find(command), std::string::npos) << command;
    }
    EXPECT_TRUE(run.err.empty()) << run.err;
  }
}

TEST_F(AihtoolTest, AnyBytesShowWithoutCrashing) {
  const std::string aih = PathOf("junk.aih");
  // The magic, then four header bytes, then 3000 bytes of 0xE9 that stand in for the records.
  std::string junk =
      std::string(SettingsMagic) + std::string("\x05\x00\x7f\x7f", 4) + std::string(3000, '\xe9');
  WriteFile(aih, junk);
  const ToolRun run = Run({"show", "--show-secrets", aih});
  // Per the test's comments, the header announces six connections but the bytes hold only two
  // whole ones; a short file gives exit 1, not a crash.
  ASSERT_EQ(run.status, 1) << run.err;  // it announces six connections
  const json shown = json::parse(run.out);
  EXPECT_EQ(shown["LastConnectionIndex"], 1);  // two whole records are there
  std::string name;
  for (int i = 0; i < 64; ++i) name += "\u00e9";
  // Each 0xE9 byte in the name comes out as U+00E9, giving 64 characters.
  EXPECT_EQ(shown["Connections"][0]["Name"], json::parse("\"" + name + "\""));
  // After two connections no bytes remain for a whole Link, so the array is empty.
  EXPECT_EQ(shown["FieldDefinitions"], json::array());
}

// A settings file cut short is shown with its whole records and said to be so (exit 1); the
// commands that go on to use the Links refuse it (exit 2).
TEST_F(AihtoolTest, AFileCutShortIsShownWithWhatItLacks) {
  const std::string full = PathOf("full.json"), aih = PathOf("full.aih"), cut = PathOf("cut.aih");
  WriteFile(full, kFullJson);
  ASSERT_EQ(Run({"write", full, aih}).status, 0);
  const std::string bytes = ReadFile(aih);
  // Dropping the last 1000 bytes leaves both connections and the first Link whole, as the stderr
  // text expects.
  WriteFile(cut, bytes.substr(0, bytes.size() - 1000));
  const ToolRun shown = Run({"show", cut});
  EXPECT_EQ(shown.status, 1) << shown.err;
  EXPECT_EQ(json::parse(shown.out)["FieldDefinitions"].size(), 1u);
  EXPECT_NE(shown.err.find(cut), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("announces 2 connections and 2 Links, and holds 2 connections and 1 "
                           "Link whole"),
            std::string::npos)
      << shown.err;
  // show still prints a cut file with exit 1, but check and test refuse it with 2.
  EXPECT_EQ(Run({"check", cut}).status, 2);
  EXPECT_EQ(Run({"test", cut, "0", "1"}).status, 2);
  EXPECT_EQ(Run({"show", aih}).status, 0);
}

// Only regular files are read: a device that never ends and a FIFO nobody writes to are
// refused before anything is read from them (a run that hangs fails at its limit).
TEST_F(AihtoolTest, DevicesAndFifosAreRefusedAtOnce) {
  // Nothing ever writes to this FIFO, so opening it for reading would block; only the regular-file
  // test up front keeps the run inside Run's limit.
  const std::string fifo = PathOf("fifo.aih");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string aih = PathOf("x.aih");
  const std::vector<std::vector<std::string>> kRuns = {
      {"show", "/dev/zero"},   {"show", fifo},       {"check", "/dev/zero"},
      {"check", fifo},         {"write", fifo, aih}, {"write", "/dev/zero", aih},
      {"test", fifo, "0", "1"}};
  for (const auto& args : kRuns) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
  }
  // The refused writes created no output file.
  EXPECT_FALSE(std::filesystem::exists(aih));
}

// diff: what changed from one file to another, field by field, as JSON and as text; exit 0
// for files that hold the same (also when only their layout differs), 1 when they differ, 2
// for a file it cannot read whole.
TEST_F(AihtoolTest, DiffListsAddedRemovedAndChangedRecords) {
  const std::string a = PathOf("a.aih"), b = PathOf("b.aih");
  WriteFile(PathOf("a.json"), kFullJson);
  ASSERT_EQ(Run({"write", PathOf("a.json"), a}).status, 0);
  // A file compared with itself gives exit 0 and "equal": true.
  EXPECT_EQ(Run({"diff", a, a}).status, 0);
  EXPECT_EQ(json::parse(Run({"diff", a, a}).out)["equal"], true);

  // B: the first connection gone (the Link on "Second" keeps naming it though its index
  // moves), the first Link's suffix changed, the second Link gone, a new Link, the other
  // connection's string changed.
  json other = json::parse(kFullJson);
  // Once the first connection is removed, "Second" moves to index 0, so the first Link's
  // ConnectionIndex goes from 1 to 0 to keep naming it. The diff reports only SuffixValue for that
  // Link, so the index change does not count.
  other["Connections"].erase(0);
  other["Connections"][0]["ConnectString"] = "DSN=three;";
  other["FieldDefinitions"][0]["ConnectionIndex"] = 0;
  other["FieldDefinitions"][0]["SuffixValue"] = "Stadt";
  other["FieldDefinitions"].erase(1);
  other["FieldDefinitions"].push_back(
      {{"AppId", 3}, {"TargetFieldId", 9}, {"SourceColumn", "NEU"}, {"ConnectionIndex", 0}});
  WriteFile(PathOf("b.json"), other.dump());
  ASSERT_EQ(Run({"write", PathOf("b.json"), b}).status, 0);

  const ToolRun diff = Run({"diff", a, b});
  EXPECT_EQ(diff.status, 1) << diff.err;
  const json out = json::parse(diff.out);
  EXPECT_EQ(out["equal"], false);
  EXPECT_EQ(out["connections"]["removed"].size(), 1u);
  EXPECT_EQ(out["connections"]["removed"][0]["name"], "Kunden Zürich");
  ASSERT_EQ(out["connections"]["changed"].size(), 1u);
  EXPECT_EQ(out["connections"]["changed"][0]["fields"],
            json::parse(R"j({"ConnectString": {"before": "(hidden)", "after": "(hidden)"}})j"));
  ASSERT_EQ(out["links"]["changed"].size(), 1u);
  // Links are named by their SourceColumn and target field id, with no AX session here.
  EXPECT_EQ(out["links"]["changed"][0]["name"], "Name -> (field 2)");
  EXPECT_EQ(out["links"]["changed"][0]["fields"],
            json::parse(R"j({"SuffixValue": {"before": "Ort", "after": "Stadt"}})j"));
  EXPECT_EQ(out["links"]["removed"][0]["name"], "x -> (field 0)");
  EXPECT_EQ(out["links"]["added"][0]["name"], "NEU -> (field 9)");
  EXPECT_EQ(diff.out.find("geheim"), std::string::npos);

  const ToolRun text = Run({"diff", "--text", a, b});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out,
            "connection removed: Kunden Zürich\n"
            "connection changed: Second; ConnectString changed\n"
            "Link changed: Name -> (field 2); SuffixValue \"Ort\" -> \"Stadt\"\n"
            "Link removed: x -> (field 0)\n"
            "Link added: NEU -> (field 9)\n");

  // Only the first 100 bytes of a, which hold no whole record set; diff must give 2 rather than
  // compare part of it.
  WriteFile(PathOf("cut.aih"), ReadFile(a).substr(0, 100));
  EXPECT_EQ(Run({"diff", a, PathOf("cut.aih")}).status, 2);
  EXPECT_EQ(Run({"diff", a}).status, 2);
}

// preset stores the settings location, and the AX login scrambled as lookupconfig stores it, in
// the machine layer's hive, readable by every user; the caller's own layer gets nothing. Where
// the machine layer cannot be written it stores nothing at all.
TEST_F(AihtoolTest, PresetWritesTheMachineLayerAndNothingElse) {
  // The test changes environment variables for the whole test process, so XDG_DATA_HOME is saved
  // here and restored at the end.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> savedXdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  ::unsetenv("TQ_MACHINE_DIR");
  ::setenv("XDG_DATA_HOME", PathOf("xdg").c_str(), 1);
  ::setenv("TQ_MACHINE_LAYER", PathOf("layer").c_str(), 1);
  std::filesystem::create_directories(PathOf("layer"));
  const std::string settings = PathOf("share/lookup.aih");
  std::filesystem::create_directories(PathOf("share"));
  WriteFile(PathOf("in.json"), kFullJson);
  ASSERT_EQ(Run({"write", PathOf("in.json"), settings}).status, 0);

  ::setenv("TQ_MACHINE_LAYER", PathOf("absent").c_str(), 1);
  ToolRun refused = Run({"preset", settings});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("cannot write the machine layer"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(PathOf("absent")));

  ::setenv("TQ_MACHINE_LAYER", PathOf("layer").c_str(), 1);
  ToolRun run = Run({"preset", "--ax-login", "clerk", settings}, "s3cret\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string hive = PathOf("layer/registry/HKEY_LOCAL_MACHINE.reg");
  EXPECT_NE(ReadFile(hive).find("\r\n[HKEY_LOCAL_MACHINE\\Software\\Quintavelle\\AX "
                                "Trelawneyquill\\Settings]\r\n\"Location\"=\"" +
                                settings + "\"\r\n"),
            std::string::npos)
      << ReadFile(hive);
  // 0644, so users other than the one who ran preset can read the hive.
  EXPECT_EQ(std::filesystem::status(hive).permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(GetRegSetting("Settings", "Location", "", kRegistryApplication), settings);
  EXPECT_EQ(GetRegSetting("Config", "UID", "", kRegistryApplication),
            ScrambleText("clerk", UserNameKey()));
  EXPECT_EQ(GetRegSetting("Config", "PWD", "", kRegistryApplication),
            ScrambleText("s3cret", PasswordKey()));
  // The caller's own layer under XDG_DATA_HOME is never created.
  EXPECT_FALSE(std::filesystem::exists(PathOf("xdg")));
  // No stdin this time, so no password; --ax-login without one is bad use.
  EXPECT_EQ(Run({"preset", "--ax-login", "clerk", settings}).status, 2);  // no password

  ::unsetenv("TQ_MACHINE_LAYER");
  if (savedXdg) {
    ::setenv("XDG_DATA_HOME", savedXdg->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// A machine layer that may be written but cannot take the write (a full disk; here a file
// size limit, which fails the write as a full disk does) is a failure: exit 2, the machine
// layer keeps its old location, and the caller's own layer, which no clerk reads, gets nothing.
TEST_F(AihtoolTest, PresetThatCannotWriteTheMachineLayerFailsAndWritesNothingElse) {
  ::unsetenv("TQ_MACHINE_DIR");
  ::setenv("XDG_DATA_HOME", PathOf("xdg").c_str(), 1);
  ::setenv("TQ_MACHINE_LAYER", PathOf("layer").c_str(), 1);
  const std::string hive = PathOf("layer/registry/HKEY_LOCAL_MACHINE.reg");
  std::filesystem::create_directories(PathOf("layer/registry"));
  // The Filler value of about 20000 bytes makes any rewrite of this hive larger than the 8-block
  // file limit below.
  const std::string old =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Quintavelle\\AX Trelawneyquill\\"
      "Settings]\r\n\"Location\"=\"/old/lookup.aih\"\r\n\"Filler\"=\"" +
      std::string(20000, 'f') + "\"\r\n\r\n";
  WriteFile(hive, old);
  WriteFile(PathOf("lookup.aih"), "");
  // A write past 4 or 8 KiB fails (the signal it would send is ignored); the user layer's hive
  // would fit.
  const std::string command = "trap '' XFSZ; ulimit -f 8; exec " + std::string(TQ_AIHTOOL) +
                              " preset " + PathOf("lookup.aih") + " >" + PathOf("out") + " 2>" +
                              PathOf("err");
  // std::system returns a wait status, so it is read with the same macros as waitpid's.
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << ReadFile(PathOf("out")) << ReadFile(PathOf("err"));
  EXPECT_NE(ReadFile(PathOf("err")).find("cannot write " + hive), std::string::npos)
      << ReadFile(PathOf("err"));
  // The old hive must survive the failed write byte for byte.
  EXPECT_EQ(ReadFile(hive), old);
  EXPECT_FALSE(std::filesystem::exists(PathOf("xdg/trelawneyquill/registry")));
  // The only file in the registry folder is the hive itself, so the failed write left no other
  // file there.
  EXPECT_EQ(std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"}, [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(PathOf("layer/registry")))
      names.push_back(e.path().filename().string());
    return names;
  }());
  ::unsetenv("TQ_MACHINE_LAYER");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tq
