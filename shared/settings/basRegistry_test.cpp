/*
 * Checks the registry layer against hive files kept under each test's own temporary directory. The
 * tests cover missing preferences, key-path creation, how each stored type reads back and which
 * texts are saved as numbers. They also cover the program-title default and a save that fails
 * without a word. The last test forks a process that cannot write the machine layer, to check that
 * an unchanged text is not copied into the user's layer.
 */
#include "shared/settings/basRegistry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/settings/SettingsTestSupport.h"

namespace tq {
namespace {

using testing_support::SettingsTest;

// The full path PreferenceKeyPath builds for section "Settings" under kRegistryApplication.
const std::string kSettingsKey = "Software\\Quintavelle\\AX Trelawneyquill\\Settings";

TEST_F(SettingsTest, MissingPreferenceReadsAsEmptyOrDefault) {
  EXPECT_EQ(GetRegSetting("Settings", "Location", "", kRegistryApplication), "");
  EXPECT_EQ(GetRegSetting("Settings", "Location", "fallback", kRegistryApplication), "fallback");
  // A value never written compares equal to the empty-text alternative, not to a missing result.
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, "Location"), RegistryData(""));
}

// Every parent key must exist after one save, and only under the machine root.
TEST_F(SettingsTest, SaveRegSettingCreatesTheWholeKeyPath) {
  SaveRegSetting("Settings", "Location", "/srv/share/lookup.aih", kRegistryApplication);
  for (const char* path : {"Software\\Quintavelle", "Software\\Quintavelle\\AX Trelawneyquill",
                           kSettingsKey.c_str()}) {
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, path)) << path;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSettingsKey));
  EXPECT_EQ(GetRegSetting("Settings", "Location", "", kRegistryApplication),
            "/srv/share/lookup.aih");
  // The length is given because the literal ends with a NUL. The 21 characters of the path plus
  // the added NUL make 22 bytes.
  EXPECT_EQ(*HiveReadValue(HKEY_LOCAL_MACHINE, kSettingsKey, "Location"),
            (RegValue{kRegSz, std::string("/srv/share/lookup.aih\0", 22)}));
}

TEST_F(SettingsTest, ValuesReadByTheirStoredType) {
  const std::string key = "Software\\Other";
  struct Case {
    const char* name;
    RegValue stored;
    RegistryData read;
  };
  // Expandable text, binary data and a five-byte DWORD all fall to the empty text. A MULTI_SZ
  // holding only its terminator reads as an empty list.
  const Case kCases[] = {
      {"sz", {kRegSz, std::string("a\0b\0", 4)}, std::string("a\0b", 3)},
      {"sz two NULs", {kRegSz, std::string("ab\0\0", 4)}, std::string("ab\0", 3)},
      {"sz without NUL", {kRegSz, "abc"}, std::string("abc")},
      {"sz of no bytes", {kRegSz, ""}, std::string()},
      {"expand", {kRegExpandSz, std::string("%P%\0", 4)}, std::string()},
      {"binary", {kRegBinary, "\x01"}, std::string()},
      {"dword", {kRegDword, std::string("\xfe\xff\xff\xff", 4)}, std::int32_t{-2}},
      {"short dword", {kRegDword, "\x05"}, std::int32_t{5}},
      {"long dword", {kRegDword, "12345"}, std::string()},
      {"multi", {kRegMultiSz, std::string("a\0bc\0\0", 6)}, std::vector<std::string>{"a", "bc"}},
      {"multi unterminated",
       {kRegMultiSz, std::string("a\0b", 3)},
       std::vector<std::string>{"a", "b"}},
      {"multi empty", {kRegMultiSz, std::string("\0", 1)}, std::vector<std::string>{}},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(HiveWriteValue(HKEY_LOCAL_MACHINE, key, c.name, c.stored)) << c.name;
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, key, c.name), c.read) << c.name;
  }
}

TEST_F(SettingsTest, NumericTextsAreStoredAsDwords) {
  struct Case {
    const char* text;
    RegistryData read;
  };
  // 2.5 and 3.5 show rounding half to even. "4294967296" is beyond 32 bits, and "12abc" is not
  // wholly a number, so both stay text. The empty text is stored as a lone NUL and reads back
  // empty.
  const Case kCases[] = {
      {"007", std::int32_t{7}},
      {" -12 ", std::int32_t{-12}},
      {"1,234", std::int32_t{1234}},
      {"2.5", std::int32_t{2}},
      {"3.5", std::int32_t{4}},
      {"1e3", std::int32_t{1000}},
      {"-2147483648", std::int32_t{-2147483647 - 1}},
      {"4294967296", std::string("4294967296")},
      {"12abc", std::string("12abc")},
      {"", std::string()},
      {"/srv/x", std::string("/srv/x")},
  };
  for (const auto& c : kCases) {
    // Each case uses its own text as the value name, so no case overwrites another.
    WriteRegistryValue(HKEY_LOCAL_MACHINE, "Software\\N", c.text, c.text);
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "Software\\N", c.text), c.read) << c.text;
  }
  // Through SaveRegSetting, "007" becomes DWORD 7 and reads back as "7", losing its zeros. The
  // next test shows SaveRegSettingText keeping them.
  SaveRegSetting("Config", "UID", "007", kRegistryApplication);
  EXPECT_EQ(GetRegSetting("Config", "UID", "", kRegistryApplication), "7");
}

TEST_F(SettingsTest, TextPreferencesStayTextWhateverTheyLookLike) {
  // All cases overwrite the same value. Each must read back as REG_SZ exactly as written, however
  // numeric it looks.
  for (const char* text : {"000", "1", "-5", "0x1", " 7 ", "1,5", "_@\x08A"}) {
    SaveRegSettingText("Config", "UID", text, kRegistryApplication);
    EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE,
                                PreferenceKeyPath("Config", kRegistryApplication), "UID"),
              RegistryData(std::string(text)))
        << text;
    EXPECT_EQ(GetRegSetting("Config", "UID", "", kRegistryApplication), text);
  }
}

TEST_F(SettingsTest, TextWithNulInsideComesBackWhole) {
  // This text does not parse as a number, so SaveRegSetting stores it as REG_SZ. Reading strips
  // only the added NUL, so the inner NUL and the trailing one both survive.
  const std::string scrambled("\x13\0 x\0", 5);
  SaveRegSetting("Config", "PWD", scrambled, kRegistryApplication);
  EXPECT_EQ(GetRegSetting("Config", "PWD", "", kRegistryApplication), scrambled);
}

TEST_F(SettingsTest, MultiStringPreferenceIsItsFirstText) {
  HiveWriteValue(HKEY_LOCAL_MACHINE, kSettingsKey, "Location",
                 {kRegMultiSz, std::string("/a\0/b\0\0", 7)});
  // Only "/a", the first text of the list, reaches the caller.
  EXPECT_EQ(GetRegSetting("Settings", "Location", "", kRegistryApplication), "/a");
}

TEST_F(SettingsTest, EmptyApplicationIsTheProgramTitle) {
  // Sets the program title that an empty application name stands for.
  SetProgramIdentity("Lookup Runner", "3.00.0009");
  EXPECT_EQ(PreferenceKeyPath("Settings"), "Software\\Quintavelle\\Lookup Runner\\Settings");
  SaveRegSetting("Settings", "Location", "/x");
  EXPECT_EQ(GetRegSetting("Settings", "Location"), "/x");
  // The title's key and the kRegistryApplication key are separate, so nothing is found under the
  // latter.
  EXPECT_EQ(GetRegSetting("Settings", "Location", "", kRegistryApplication), "");
}

TEST_F(SettingsTest, UnwritableRegistryIsSilent) {
  // With TQ_MACHINE_DIR pointing at a regular file, the save cannot make its directories there. It
  // must not throw, and the read falls back to the default.
  const auto blocker = dir_ / "file";
  WriteFile(blocker.string(), "x");
  ::setenv("TQ_MACHINE_DIR", blocker.c_str(), 1);
  SaveRegSetting("Settings", "Location", "/x", kRegistryApplication);
  EXPECT_EQ(GetRegSetting("Settings", "Location", "d", kRegistryApplication), "d");
}

// A clerk's window stores the login on closing only when it differs from what the registry
// holds: the workstation's preset in the machine layer is not copied into the clerk's own
// layer, where it would stand over every later preset.
TEST_F(SettingsTest, ALoginThatReadsTheSameIsNotCopiedIntoTheUsersLayer) {
  namespace fs = std::filesystem;
  // Separate directories for the machine layer and the user's data home.
  const fs::path machine = dir_ / "layer", xdg = dir_ / "xdg";
  fs::create_directories(machine / "registry");
  fs::create_directories(xdg);
  // mkdtemp makes the directory 0700. Opening it up lets the child reach both layers after it
  // gives up root's ids.
  fs::permissions(dir_, fs::perms(0755));
  ::unsetenv("TQ_MACHINE_DIR");
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  ::setenv("TQ_MACHINE_LAYER", machine.c_str(), 1);
  // Written while the machine layer is still writable, like a preset an administrator would make.
  SaveRegSettingText("Config", "UID", "preset", kRegistryApplication);  // the administrator
  // The user layer's hive file. The child treats its absence as proof that nothing was copied.
  const fs::path userHive = xdg / "trelawneyquill/registry/HKEY_LOCAL_MACHINE.reg";
  const bool root = ::geteuid() == 0;
  // Root ignores permission bits, so a root run drops the child's ids and hands it the data home.
  // Otherwise the machine registry directory is made read-only.
  if (root) {
    ASSERT_EQ(::chown(xdg.c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(machine / "registry", fs::perms(0555));
  }
  // The clerk: a process that may not write the machine layer.
  const pid_t clerk = ::fork();
  // The child reports the failing step by exit code: 3 to 8. _exit leaves the test framework's
  // exit handlers to the parent.
  if (clerk == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // The same text as the preset must report no write.
    if (SaveRegSettingTextWhenChanged("Config", "UID", "preset", kRegistryApplication)) ::_exit(4);
    if (fs::exists(userHive)) ::_exit(5);
    // A different text must be written, and it must then read back over the preset.
    if (!SaveRegSettingTextWhenChanged("Config", "UID", "own", kRegistryApplication)) ::_exit(6);
    if (GetRegSetting("Config", "UID", "", kRegistryApplication) != "own") ::_exit(7);
    ::_exit(fs::exists(userHive) ? 0 : 8);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(clerk, &status, 0), clerk);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "clerk status " << status;
  // Restores write permission so that TearDown can delete the directory's contents.
  fs::permissions(machine / "registry", fs::perms(0755));
  ::unsetenv("TQ_MACHINE_LAYER");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tq
