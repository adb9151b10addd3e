// Where machine state lives.
#include "shared/platform/MachineDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace tq
