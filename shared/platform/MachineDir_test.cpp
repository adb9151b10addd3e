// Where machine state lives.
#include "shared/platform/MachineDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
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

}  // namespace
}  // namespace tq
