// Where machine state lives.
#include "shared/platform/MachineDir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tq {
namespace {

TEST(MachineDir, WindowsDrivePathsMapBelowTheMachineDirectory) {
  setenv("TQ_MACHINE_DIR", "/tmp/tq-machine", 1);
  EXPECT_EQ(MapWindowsPath("c:\\tql-debug.txt"), "/tmp/tq-machine/c/tql-debug.txt");
  EXPECT_EQ(MapWindowsPath("D:\\Data\\a b\\x.aih"), "/tmp/tq-machine/d/Data/a b/x.aih");
  EXPECT_EQ(MapWindowsPath("/srv/share/lookup.aih"), "/srv/share/lookup.aih");
  EXPECT_EQ(MapWindowsPath("settings.aih"), "settings.aih");
}

TEST(MachineDir, DefaultFollowsXdgDataHome) {
  unsetenv("TQ_MACHINE_DIR");
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(MachineDir(), "/tmp/xdg/trelawneyquill");
}

// Without $TQ_MACHINE_DIR a drive path is the user's file over the machine layer's; a file
// neither has is made where the process may write. $TQ_MACHINE_DIR is one folder for both.
TEST(MachineDir, DrivePathsSeeTheUserLayerOverTheMachineLayer) {
  char tmpl[] = "/tmp/tq-layers-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::filesystem::path user = dir / "xdg/trelawneyquill", machine = dir / "machine";
  std::filesystem::create_directories(user / "c");
  std::filesystem::create_directories(machine / "c");
  std::ofstream(user / "c/both.txt") << "u";
  std::ofstream(machine / "c/both.txt") << "m";
  std::ofstream(machine / "c/machine.txt") << "m";
  unsetenv("TQ_MACHINE_DIR");
  setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  setenv("TQ_MACHINE_LAYER", machine.c_str(), 1);
  EXPECT_EQ(MachineLayerDir(), machine);
  EXPECT_EQ(MapWindowsPath("C:\\both.txt"), user / "c/both.txt");
  EXPECT_EQ(MapWindowsPath("c:\\machine.txt"), machine / "c/machine.txt");
  // This process may write the machine layer (its own, or root's): new files go there.
  EXPECT_EQ(MapWindowsPath("c:\\new.txt"), machine / "c/new.txt");
  EXPECT_EQ(MapWindowsPathForWrite("c:\\both.txt"), machine / "c/both.txt");
  EXPECT_EQ(MapWindowsPath("/srv/x.aih"), "/srv/x.aih");
  // A machine layer that is not there takes nothing.
  setenv("TQ_MACHINE_LAYER", (dir / "absent").c_str(), 1);
  EXPECT_EQ(MapWindowsPathForWrite("c:\\new.txt"), user / "c/new.txt");
  setenv("TQ_MACHINE_DIR", user.c_str(), 1);
  EXPECT_EQ(MachineLayerDir(), std::nullopt);
  setenv("TQ_MACHINE_LAYER", machine.c_str(), 1);
  EXPECT_EQ(MapWindowsPath("c:\\machine.txt"), user / "c/machine.txt");
  EXPECT_EQ(MapWindowsPathForWrite("c:\\machine.txt"), user / "c/machine.txt");
  unsetenv("TQ_MACHINE_LAYER");
  unsetenv("TQ_MACHINE_DIR");
  EXPECT_EQ(MachineLayerDir(), "/var/lib/trelawneyquill");
  std::filesystem::remove_all(dir);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder() / "platform_basics_test"));
}

TEST(OwnFilesFolder, IsTheProgramFolderWhereThatIsWritable) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tq-own-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "program");
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  EXPECT_EQ(OwnFilesFolder(dir / "program"), dir / "program");
  EXPECT_FALSE(std::filesystem::exists(dir / "state"));
  std::filesystem::remove_all(dir);
}

// Otherwise the user's state folder, made on the way (a folder that is not there, or a file,
// cannot be written into by anyone; a folder without write rights, by anyone but root).
TEST(OwnFilesFolder, IsTheStateFolderWhereTheProgramFolderIsNotWritable) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tq-own-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "locked");
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
  std::ofstream(dir / "file") << "x";
  std::vector<std::filesystem::path> programFolders{dir / "missing", dir / "file"};
  if (::geteuid() != 0) programFolders.push_back(dir / "locked");
  for (const auto& program : programFolders) {
    setenv("XDG_STATE_HOME", (dir / "xdg" / program.filename()).c_str(), 1);
    const auto want = dir / "xdg" / program.filename() / "trelawneyquill";
    EXPECT_EQ(OwnFilesFolder(program), want) << program;
    EXPECT_TRUE(std::filesystem::is_directory(want)) << program;
  }
  unsetenv("XDG_STATE_HOME");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(OwnFilesFolder(dir / "missing"), dir / "home/.local/state/trelawneyquill");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "home/.local/state/trelawneyquill"));
  setenv("HOME", home.c_str(), 1);
  std::filesystem::permissions(dir / "locked", std::filesystem::perms(0755));
  std::filesystem::remove_all(dir);
}

// Without HOME (a service, cron, env -i) the home folder is the password database's, never a
// fixed folder that another user could prepare.
TEST(MachineDir, WithoutHomeTheFoldersLieInThePasswordDatabasesHome) {
  const struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const std::filesystem::path home = entry->pw_dir;
  const char* const kSaved[] = {"HOME", "TQ_MACHINE_DIR", "XDG_DATA_HOME", "XDG_STATE_HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : kSaved) {
    const char* value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(name);
  }
  EXPECT_EQ(HomeFolder(), home);
  EXPECT_EQ(MachineDir(), home / ".local/share/trelawneyquill");
  EXPECT_EQ(StateFolder(), home / ".local/state/trelawneyquill");
  setenv("HOME", "", 1);  // empty counts as unset
  EXPECT_EQ(HomeFolder(), home);
  EXPECT_TRUE(RequireHomeFolder("test"));
  for (std::size_t i = 0; i < std::size(kSaved); ++i) {
    if (saved[i]) {
      setenv(kSaved[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(kSaved[i]);
    }
  }
}

class PrivateFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tq-private-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    umask_ = ::umask(022);
    const char* state = std::getenv("XDG_STATE_HOME");
    savedState_ = state ? state : "";
    setenv("XDG_STATE_HOME", (dir_ / "xdg/state").c_str(), 1);
  }
  void TearDown() override {
    ::umask(umask_);
    if (savedState_.empty()) {
      unsetenv("XDG_STATE_HOME");
    } else {
      setenv("XDG_STATE_HOME", savedState_.c_str(), 1);
    }
    std::filesystem::remove_all(dir_);
  }
  static unsigned Mode(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::filesystem::path dir_;
  mode_t umask_ = 022;
  std::string savedState_;
};

// An installed program folder is never written, even where the user may (root): the files go
// to the state folder, made 0700 with every parent it needed.
TEST_F(PrivateFolders, AnInstalledProgramFolderIsNeverWritten) {
  const auto installed = dir_ / "usr/lib/trelawneyquill";
  std::filesystem::create_directories(installed);
  std::filesystem::create_directories(dir_ / "build/runner");
  EXPECT_TRUE(IsInstalledProgramFolder(installed));
  EXPECT_TRUE(IsInstalledProgramFolder("/usr/lib/trelawneyquill/"));
  EXPECT_FALSE(IsInstalledProgramFolder(dir_ / "build/runner"));
  EXPECT_FALSE(IsInstalledProgramFolder("/usr/lib"));
  const auto state = dir_ / "xdg/state/trelawneyquill";
  EXPECT_EQ(OwnFilesFolder(installed), state);
  EXPECT_EQ(Mode(state), 0700u);
  EXPECT_EQ(Mode(dir_ / "xdg/state"), 0700u);
  EXPECT_EQ(Mode(dir_ / "xdg"), 0700u);
  EXPECT_EQ(OwnFilesFolder(dir_ / "build/runner"), dir_ / "build/runner");
}

// A state folder that is a link, or another user's, is not written into.
TEST_F(PrivateFolders, AStateFolderSomeoneElsePreparedIsNotUsed) {
  const auto state = dir_ / "xdg/state/trelawneyquill";
  std::filesystem::create_directories(dir_ / "xdg/state");
  std::filesystem::create_directories(dir_ / "theirs");
  std::filesystem::create_directory_symlink(dir_ / "theirs", state);
  EXPECT_EQ(OwnFilesFolder(dir_ / "missing"), NowhereFolder());
  std::filesystem::remove(state);
  if (::geteuid() == 0) {
    std::filesystem::create_directory(state);
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
    EXPECT_EQ(OwnFilesFolder(dir_ / "missing"), NowhereFolder());
    std::filesystem::remove(state);
  }
  // One of this user's own, left open by an earlier version, is closed.
  std::filesystem::create_directory(state);
  std::filesystem::permissions(state, std::filesystem::perms(0755));
  EXPECT_EQ(OwnFilesFolder(dir_ / "missing"), state);
  EXPECT_EQ(Mode(state), 0700u);
  // Nothing can be made in the folder that stands for none.
  EXPECT_FALSE(MakePrivateFolder(NowhereFolder()));
  EXPECT_FALSE(std::filesystem::exists(NowhereFolder()));
}

}  // namespace
}  // namespace tq
