// The AX generation read from the registry, and the settings paths a new database object is
// given, on machine directories laid out by hand and by the AX stand-in's own installer.
#include "config/modApplicationXtender.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "shared/platform/MachineDir.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/registry/RegistryHive.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh temporary directory that is published in TQ_MACHINE_DIR before any
// registry or path call and removed afterwards, so no key or file carries over between tests.
class AxGeneration : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array, and the
    // result is copied into dir_ before tmpl goes out of scope.
    char tmpl[] = "/tmp/tq-axgen.XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("TQ_MACHINE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // This is the LocalMachine key that GetAxVersion needs before it reads CMComponentDir and before
  // it reports generation 5 or 4.5.
  static void FiveKey() {
    ASSERT_TRUE(HiveCreateKey(RegRoot::LocalMachine, R"(Software\XtenderSolutions\AX)"));
  }
  static void ComponentDir(const std::string& folder) {
    // The data keeps its terminating NUL, the way a REG_SZ is stored, so an empty folder is
    // written as the single NUL byte.
    ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, R"(Software\OTG)", "CMComponentDir",
                               RegValue{kRegSz, folder + std::string(1, '\0')}));
  }
  // resize_file pads the new file with zeros, so only the length matters. The "empty component"
  // case expects 5 with a length of 0, so a zero-length aex32.exe counts as missing rather than as
  // a different length.
  static void Component(const std::string& folder, std::uintmax_t length) {
    const fs::path exe = MapWindowsPath(folder + "\\aex32.exe");
    fs::create_directories(exe.parent_path());
    std::ofstream(exe, std::ios::binary).close();
    fs::resize_file(exe, length);
  }

  fs::path dir_;
};

TEST_F(AxGeneration, RegistryCases) {
  const std::string folder = R"(C:\AX\Components)";
  struct Case {
    const char* name;
    bool fiveKey;
    std::optional<std::string> componentDir;
    std::optional<std::uintmax_t> exeLength;
    bool fourUserKey;
    std::int16_t expected;
  };
  // In "other component length", 3850241 differs from kGeneration5ComponentLength by one byte,
  // which gives 4. In "no CMComponentDir", 5 wins over the user key because the LocalMachine key
  // is tested first. In "component without the AX key", the folder and file are ignored because
  // CMComponentDir is read only under that key.
  const Case cases[] = {
      {"generation 5 component", true, folder, kGeneration5ComponentLength, false, 5},
      {"other component length", true, folder, 3850241, false, 4},
      {"small component", true, folder, 1000, true, 4},
      {"folder without component", true, folder, std::nullopt, false, 5},
      {"empty component counts as missing", true, folder, 0, false, 5},
      {"empty CMComponentDir", true, std::string(), std::nullopt, false, 5},
      {"no CMComponentDir", true, std::nullopt, std::nullopt, true, 5},
      {"generation 4 user key only", false, std::nullopt, std::nullopt, true, 4},
      {"component without the AX key", false, folder, 1000, false, -1},
      {"nothing", false, std::nullopt, std::nullopt, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is emptied between cases, because the cases share one fixture.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.fiveKey) FiveKey();
    if (c.componentDir) ComponentDir(*c.componentDir);
    // The component always goes into folder, so "folder without component" and "empty
    // CMComponentDir" differ only in what the registry says.
    if (c.exeLength) Component(folder, *c.exeLength);
    if (c.fourUserKey) {
      ASSERT_TRUE(
          HiveCreateKey(RegRoot::CurrentUser, R"(SOFTWARE\OTG\ApplicationXtender\Database)"));
    }
    EXPECT_EQ(GetAxVersion(), c.expected);
  }
}

// The spelling differs from both literals in GetAxVersion, so this passes only if the hive matches
// key names without regard to case.
TEST_F(AxGeneration, KeysMatchWithoutRegardToCase) {
  ASSERT_TRUE(HiveCreateKey(RegRoot::LocalMachine, R"(SOFTWARE\XTENDERSOLUTIONS\ax)"));
  EXPECT_EQ(GetAxVersion(), 5);
}

// What the stand-in's installer leaves for each generation, and the texts the database object
// is then given, exactly as written (leading backslash included).
TEST_F(AxGeneration, InstallerGenerationsAndTheSettingsPathsGiven) {
  struct Case {
    ax::Generation generation;
    std::int16_t version;
    const char* registryKey;
    const char* dxSettings;
  };
  // The kNone case still expects the XTenderSolutions paths, because LoadAxSettings chooses the
  // OTG paths only for generation 4.
  const Case cases[] = {
      {ax::Generation::kFive, 5,
       R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\Database)",
       R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\configuration\DiskExtender)"},
      {ax::Generation::kFour, 4, R"(\HKEY_CURRENT_USER\SOFTWARE\OTG\ApplicationXtender\Database)",
       R"(\HKEY_CURRENT_USER\SOFTWARE\OTG\ApplicationXtender\configuration\DiskExtender)"},
      {ax::Generation::kNone, -1,
       R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\Database)",
       R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\configuration\DiskExtender)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ax::CreateInstallation(c.generation);
    EXPECT_EQ(GetAxVersion(), c.version);
    // The object is created and then given its settings, the same order every creator follows
    // before Login.
    ax::Database database = ax::Database::Create();
    LoadAxSettings(database);
    EXPECT_EQ(database.RegistryKey(), c.registryKey);
    EXPECT_EQ(database.DXSettings(), c.dxSettings);
  }
}

}  // namespace
}  // namespace tq
