// One settings file saved by several processes: saves at once keep both sides' changes, a
// conflict's Cancel leaves the file as the other saved it, a new file has the umask's mode
// however its save ends, and no temporary of a killed save outlives the next save.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/settings/SettingsMerge.h"
#include "shared/settings/SettingsTestSupport.h"
#include "shared/settings/modDataStorage.h"

namespace tq {
namespace {

using testing_support::SettingsTest;

// Links of application 1 filled from these source columns; the AX field each fills goes with
// its source (FIRST and SURNAME fill NAME's field), so a Link keeps its field when others go.
SettingsStore Links(std::vector<std::string> sources) {
  const std::map<std::string, std::int16_t> kFields = {{"NAME", 1}, {"FIRST", 1}, {"SURNAME", 1},
                                                       {"CITY", 2}, {"ZIP", 3},   {"NO", 4}};
  std::vector<FieldDefinition> links;
  for (const std::string& source : sources) {
    FieldDefinition f;
    f.AppId = 1;
    const auto known = kFields.find(source);
    f.TargetFieldId = known != kFields.end() ? known->second : 9;
    f.SourceColumn = source;
    links.push_back(f);
  }
  return StoreOf({ConnectionRecord{"A", "a"}}, std::move(links));
}

std::vector<std::string> SourcesIn(const std::string& path) {
  SettingsStore store;
  EXPECT_TRUE(LoadSettings(path, store));
  std::vector<std::string> sources;
  for (const FieldDefinition& f : LinksInUse(store)) sources.push_back(f.SourceColumn.Trimmed());
  return sources;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Runs `work` in a child process and returns its wait status.
int InChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

MergeChoice Refuse(const MergeConflict&) {
  ADD_FAILURE() << "asked about a conflict";
  return MergeChoice::Cancel;
}

TEST_F(SettingsTest, SavesAtOnceKeepBothChanges) {
  const std::string path = PathOf("shared.aih");
  const SettingsStore base = Links({"NAME", "CITY", "ZIP", "NO"});
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(SaveSettings(path, base));
    // Two processes with the same base: one deletes NAME, the other CITY; both start their
    // save when the pipe opens.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> pids;
    for (const char* gone : {"NAME", "CITY"}) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) != 0) ::_exit(3);
        std::vector<std::string> kept;
        for (const char* s : {"NAME", "CITY", "ZIP", "NO"})
          if (std::string(s) != gone) kept.push_back(s);
        const SharedSave save = SaveSettingsShared(path, &base, Links(kept), Refuse);
        ::_exit(save.result == SaveResult::Saved ? 0 : 1);
      }
      pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : pids) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    ASSERT_EQ(SourcesIn(path), (std::vector<std::string>{"ZIP", "NO"})) << "round " << round;
  }
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SettingsTest, AConflictIsAskedByNameAndCancelLeavesTheirs) {
  const std::string path = PathOf("conflict.aih");
  const SettingsStore base = Links({"NAME", "CITY"});
  const SettingsStore theirs = Links({"FIRST", "CITY"});
  const SettingsStore mine = Links({"SURNAME", "CITY", "ZIP"});
  struct Case {
    MergeChoice answer;
    SaveResult result;
    std::vector<std::string> file;
  };
  const Case kCases[] = {
      {MergeChoice::Cancel, SaveResult::Stopped, {"FIRST", "CITY"}},
      {MergeChoice::KeepMine, SaveResult::Saved, {"SURNAME", "CITY", "ZIP"}},
      {MergeChoice::KeepTheirs, SaveResult::Saved, {"FIRST", "CITY", "ZIP"}},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(SaveSettings(path, theirs));
    std::vector<std::string> asked;
    const SharedSave save = SaveSettingsShared(path, &base, mine, [&](const MergeConflict& m) {
      asked.push_back(m.name);
      // Nobody is kept waiting on the question: the file is free while it is open.
      EXPECT_TRUE(CanOpenFile(path));
      return c.answer;
    });
    EXPECT_EQ(asked, std::vector<std::string>{"NAME -> (field 1)"});
    EXPECT_EQ(save.result, c.result);
    EXPECT_EQ(SourcesIn(path), c.file);
    if (c.result == SaveResult::Saved) {
      EXPECT_TRUE(save.merged);
      std::vector<std::string> shown;
      for (const FieldDefinition& f : LinksInUse(save.saved))
        shown.push_back(f.SourceColumn.Trimmed());
      EXPECT_EQ(shown, c.file);
    }
  }
  EXPECT_TRUE(shown_.empty());
}

// A file changed while its conflict is asked is read and merged again; the answer stands.
TEST_F(SettingsTest, AFileChangedWhileAskingIsMergedAgain) {
  const std::string path = PathOf("moving.aih");
  const SettingsStore base = Links({"NAME", "CITY"});
  ASSERT_TRUE(SaveSettings(path, Links({"FIRST", "CITY"})));
  int asked = 0;
  const SharedSave save =
      SaveSettingsShared(path, &base, Links({"SURNAME", "CITY"}), [&](const MergeConflict&) {
        if (++asked == 1) {
          EXPECT_TRUE(SaveSettings(path, Links({"FIRST", "CITY", "ZIP"})));
        }
        return MergeChoice::KeepMine;
      });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(save.result, SaveResult::Saved);
  EXPECT_EQ(SourcesIn(path), (std::vector<std::string>{"SURNAME", "CITY", "ZIP"}));
}

// A save killed at each of its steps, a real SIGKILL at a chosen step: a new file has the
// umask's mode, the next save keeps it, and no temporary is left once that save has run.
TEST_F(SettingsTest, AKilledSaveLeavesTheUmasksModeAndNoTemporary) {
  const mode_t old = ::umask(022);
  for (const char* step : {"locked", "writing", "written"}) {
    const std::filesystem::path folder = dir_ / step;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "new.aih").string();
    const int status = InChild([&] {
      SetSaveStepHook([step](std::string_view reached) {
        if (reached == step) ::raise(SIGKILL);
      });
      SaveSettings(path, Links(std::vector<std::string>(200, "BIG")));
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << step;
    if (std::filesystem::exists(path)) {
      EXPECT_EQ(ModeOf(path), 0644u) << step;
    }
    ASSERT_TRUE(SaveSettings(path, Links({"NAME"})));
    EXPECT_EQ(ModeOf(path), 0644u) << step;
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"new.aih"}) << step;
  }
  ::umask(old);
}

// Two first saves at once: the file has the umask's mode whichever wins.
TEST_F(SettingsTest, FirstSavesThatRaceGiveTheUmasksMode) {
  const mode_t old = ::umask(022);
  for (int round = 0; round < 40; ++round) {
    const std::string path = PathOf("race" + std::to_string(round) + ".aih");
    std::vector<pid_t> pids;
    for (int i = 0; i < 2; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) ::_exit(SaveSettings(path, Links({"N" + std::to_string(i)})) ? 0 : 1);
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    }
    EXPECT_EQ(ModeOf(path), 0644u) << round;
  }
  ::umask(old);
}

// Temporaries left by killed saves of older builds or on file systems without unnamed files:
// the next save removes those nobody holds and leaves one a living save holds.
TEST_F(SettingsTest, TheNextSaveRemovesStaleTemporariesNobodyHolds) {
  const std::string path = PathOf("stale.aih");
  ASSERT_TRUE(SaveSettings(path, Links({"NAME"})));
  WriteFile(path + ".saving-AbC123", "left by a killed save");
  WriteFile(path + ".saving-held01", "held by a living save");
  WriteFile(path + ".saving-notmine-at-all", "another name");
  const int held = ::open((path + ".saving-held01").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(SaveSettings(path, Links({"CITY"})));
  ::close(held);
  EXPECT_EQ(FilesIn(dir_),
            (std::vector<std::string>{"machine", "stale.aih", "stale.aih.saving-held01",
                                      "stale.aih.saving-notmine-at-all"}));
}

// Real kills at random moments of saves of a larger file: whatever they interrupted, one
// save afterwards leaves the file whole, with its mode, and nothing beside it.
TEST_F(SettingsTest, RandomKillsLeaveNothingAfterTheNextSave) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  const std::filesystem::path folder = dir_ / "kills";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "big.aih").string();
  const mode_t old = ::umask(027);
  const SettingsStore big = Links(std::vector<std::string>(3000, "BIG"));
  int killedEarly = 0;
  for (int round = 0; round < 30; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(SaveSettings(path, big) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedEarly;
  }
  ASSERT_TRUE(SaveSettings(path, Links({"NAME"}))) << "seed " << seed;
  EXPECT_EQ(ModeOf(path), 0640u) << "seed " << seed;
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"big.aih"}) << "seed " << seed;
  std::printf("%d of 30 saves killed before they ended (seed %u)\n", killedEarly, seed);
  ::umask(old);
}

}  // namespace
}  // namespace tq
