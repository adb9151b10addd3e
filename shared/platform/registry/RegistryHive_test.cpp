/*
 * Tests of the registry hive through its public calls and through the lower-level hive:: parser,
 * writer and look-up from HiveFile.h. The one-folder fixture points TQ_MACHINE_DIR at a fresh
 * temporary folder, so every call on HKEY_LOCAL_MACHINE reads and writes the single file it names.
 * Tests write that file by hand, call the Hive* functions, and compare the values read and the
 * file's exact bytes. Other tests fork processes to write at once, change file modes or drop to
 * another user to make writes fail, and mount a whole-second file system. The two-layer fixture
 * sets XDG_DATA_HOME and TQ_MACHINE_LAYER instead, and restores them after each test.
 */
#include "shared/platform/registry/RegistryHive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "shared/platform/registry/HiveFile.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// Builds a REG_SZ as the hive stores it: the text plus one terminating NUL, so Sz("ab") is type 1
// with the three bytes a, b, NUL. RegValue's == compares both type and bytes.
RegValue Sz(std::string_view text) { return {kRegSz, std::string(text) + '\0'}; }

// Each test gets its own machine folder. setenv overwrites, so no test sees the folder of the test
// before it. With one folder both roots live side by side and there is no machine layer.
class RegistryHiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place, so the template must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tq-hive-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("TQ_MACHINE_DIR", dir_.c_str(), 1);
  }
  // Takes the whole temporary tree, including the registry folder and any link targets made under
  // it.
  void TearDown() override { fs::remove_all(dir_); }

  // The path HivePath gives for HKEY_LOCAL_MACHINE when TQ_MACHINE_DIR names one folder.
  fs::path HiveFile() const { return dir_ / "registry" / "HKEY_LOCAL_MACHINE.reg"; }
  // Creates the registry folder first, since a fresh machine folder has none. Binary mode makes
  // "\n" and "\r\n" reach the disk exactly as given, which the line-end tests depend on.
  void WriteHiveFile(const std::string& text) const {
    fs::create_directories(HiveFile().parent_path());
    std::ofstream(HiveFile(), std::ios::binary) << text;
  }
  std::string ReadHiveFile() const {
    std::ifstream in(HiveFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

// One file mixes LF and CRLF line ends, a comment line and every value form. Each must read back
// as Windows bytes. For example, dword:FFFFFFFE becomes the little-endian bytes fe ff ff ff, and
// "Long" ends its first line in a backslash so 01,02 and 03,04 join into four bytes. "@" is the
// default value, looked up by the empty name.
TEST_F(RegistryHiveTest, ReadsEveryValueForm) {
  WriteHiveFile(
      "REGEDIT4\n"
      "; a comment line\r\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Quintavelle\\AX Trelawneyquill\\Settings]\r\n"
      "\"Location\"=\"/srv/share/lookup.aih\"\n"
      "\"Escaped\"=\"a\\\\b \\\"q\\\"\"\r\n"
      "\"Count\"=dword:00000007\n"
      "\"Negative\"=dword:FFFFFFFE\n"
      "\"Multi\"=hex(7):61,00,62,00,00,00\n"
      "\"Binary\"=hex:01,ff\n"
      "\"Expand\"=hex(2):25,00\n"
      "\"Long\"=hex:01,02,\\\n"
      "  03,04\n"
      "@=\"default\"\n");
  // Paths are given without the root; the file's key line carries the HKEY_LOCAL_MACHINE prefix.
  const std::string key = "Software\\Quintavelle\\AX Trelawneyquill\\Settings";
  struct Case {
    const char* name;
    RegValue expected;
  };
  const Case kCases[] = {
      {"Location", Sz("/srv/share/lookup.aih")},
      {"Escaped", Sz("a\\b \"q\"")},
      {"Count", {kRegDword, std::string("\x07\0\0\0", 4)}},
      {"Negative", {kRegDword, std::string("\xfe\xff\xff\xff", 4)}},
      {"Multi", {kRegMultiSz, std::string("a\0b\0\0", 6)}},
      {"Binary", {kRegBinary, std::string("\x01\xff", 2)}},
      {"Expand", {kRegExpandSz, std::string("%\0", 2)}},
      {"Long", {kRegBinary, std::string("\x01\x02\x03\x04", 4)}},
      {"", Sz("default")},
  };
  for (const auto& c : kCases) {
    const auto value = HiveReadValue(RegRoot::LocalMachine, key, c.name);
    ASSERT_TRUE(value.has_value()) << c.name;
    EXPECT_EQ(*value, c.expected) << c.name;
  }
  // A missing name is nothing, not an empty value.
  EXPECT_FALSE(HiveReadValue(RegRoot::LocalMachine, key, "Missing"));
  // The same path under HKEY_CURRENT_USER: that root's file does not exist, and a missing file
  // reads as an empty root.
  EXPECT_FALSE(HiveReadValue(RegRoot::CurrentUser, key, "Location"));
}

// Latin-1 text as UTF-16LE with a byte-order mark, as regedit exports by default.
std::string Utf16File(std::string_view latin1) {
  // A byte-order mark FF FE, then each char paired with a zero byte. That is UTF-16LE only for
  // chars below 0x100, hence Latin-1 input: "A" becomes FF FE 41 00.
  std::string out = "\xFF\xFE";
  for (char c : latin1) {
    out += c;
    out += '\0';
  }
  return out;
}

// A write rewrites the whole file, yet every line it did not change must come back as it was. That
// covers comments, odd spacing, a hex list cut short, a str(2) form with no read expectation, and
// the UTF-16 encoding and version 5 header of a regedit export.
TEST_F(RegistryHiveTest, AWriteKeepsEveryLineItDidNotChangeAndWindowsExportFormsRead) {
  const std::string key =
      "[HKEY_LOCAL_MACHINE\\Software\\Quintavelle\\AX Trelawneyquill\\Settings]";
  const std::string path = "Software\\Quintavelle\\AX Trelawneyquill\\Settings";
  struct Case {
    const char* what;
    // Fields: the exact bytes put on disk, the lines that must survive in order, the values that
    // must read, and whether the file is UTF-16.
    std::string file;                // as written to disk
    std::vector<std::string> lines;  // lines the file holds before and after the write
    std::vector<std::pair<const char*, RegValue>> reads;
    bool utf16;
  };
  // "List" ends in "03," with no further line, and reads as the three bytes 01 02 03. "Spaced" has
  // blanks around "=" yet still parses.
  const std::vector<std::string> regedit4Lines = {
      "; kept by hand: do not touch",
      "\"Location\"= \"/srv/x.aih\"",
      "\"Spaced\" = dword:0000002a",
      "\"List\"=hex:01,02,\\",
      "  03,",
      "\"Big\"=qword:0000000100000002",
      "\"Odd\"=str(2):\"%TEMP%\"",
  };
  // \xfc is one Latin-1 byte. In a version 5 file the hex(2) and hex(7) bytes are UTF-16. The
  // expected values show each two-byte unit coming back as one ANSI byte:
  // 61,00,00,00,fc,00,00,00,00,00 reads as the five bytes a, NUL, \xfc, NUL, NUL.
  const std::vector<std::string> version5Lines = {
      "\"Location\"=\"/srv/Z\xfcrich.aih\"",
      "\"Multi\"=hex(7):61,00,00,00,fc,00,00,00,00,00",
      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00",
  };
  // This copy uses bare LF line ends. The check after the write looks for each line between CRLFs,
  // so the rewrite is expected to end every kept line with CRLF.
  std::string regedit4 = "REGEDIT4\n\n" + key + "\n";
  for (const auto& l : regedit4Lines) regedit4 += l + "\n";
  std::string version5 = "Windows Registry Editor Version 5.00\r\n\r\n" + key + "\r\n";
  for (const auto& l : version5Lines) version5 += l + "\r\n";
  // qword:0000000100000002 reads as eight little-endian bytes, low half first: 02 00 00 00 01 00
  // 00 00. Type 11 is kRegQword.
  const Case kCases[] = {
      {"REGEDIT4 by hand",
       regedit4,
       regedit4Lines,
       {{"Location", Sz("/srv/x.aih")},
        {"Spaced", {kRegDword, std::string("\x2a\0\0\0", 4)}},
        {"List", {kRegBinary, "\x01\x02\x03"}},
        {"Big", {11, std::string("\x02\0\0\0\x01\0\0\0", 8)}}},
       false},
      {"regedit's UTF-16 export",
       Utf16File(version5),
       version5Lines,
       {{"Location", Sz("/srv/Z\xfcrich.aih")},
        {"Multi", {kRegMultiSz, std::string("a\0\xfc\0\0", 5)}},
        {"Expand", {kRegExpandSz, std::string("%A%\0", 4)}}},
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteHiveFile(c.file);
    // Round 0 reads the file as written by hand, then makes two writes: one into this key and one
    // into a new key elsewhere. Round 1 repeats the same reads from the rewritten file and stops.
    for (int round = 0; round < 2; ++round) {
      for (const auto& [name, expected] : c.reads) {
        const auto value = HiveReadValue(RegRoot::LocalMachine, path, name);
        ASSERT_TRUE(value.has_value()) << name;
        EXPECT_EQ(*value, expected) << name;
      }
      if (round == 1) break;
      ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, path, "Written", Sz("new")));
      ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, "Software\\Other", "x", Sz("1")));
    }
    // The value added by the first write reads back too.
    EXPECT_EQ(*HiveReadValue(RegRoot::LocalMachine, path, "Written"), Sz("new"));
    const std::string file = ReadHiveFile();
    std::string text;
    // A UTF-16 file must still open with its byte-order mark. Taking every other byte from offset
    // 2 narrows it back, which is exact here because every char is Latin-1.
    if (c.utf16) {
      ASSERT_EQ(file.substr(0, 2), "\xFF\xFE");
      for (std::size_t i = 2; i + 1 < file.size(); i += 2) text += file[i];
      // rfind with position 0 only matches at the start, so this checks that the version 5 header
      // still opens the file.
      EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << text;
    } else {
      text = file;
    }
    // In order, each whole on its line(s).
    std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    for (const auto& line : c.lines) {
      const std::size_t found = text.find("\r\n" + line + "\r\n", at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << text;
      // Stepping just past the leading CRLF lets this line's trailing CRLF serve as the next
      // line's leading one.
      if (found != std::string::npos) at = found + 2;
    }
  }
}

// Kept lines that would change how the lines after them read: a broken key line (the values
// after it belong to no key until the key is named again) and a hex line ending in a
// backslash that a blank line stopped.
TEST(HiveFileTest, KeptLinesReadBackAsTheyWereRead) {
  // Each text holds lines that fit no form but change how later lines read: a key line without its
  // closing bracket, a key line with text after it, a value line without its closing quote, and a
  // hex list ending in a backslash that a blank line stops. Parsing, writing and parsing again
  // must give an equal HiveText, so the writer must not let those lines capture or free the lines
  // after them.
  const std::string_view cases[] = {
      "REGEDIT4\r\n[K]\r\n[broken\r\n[K]x\r\n@=\"v\"\r\n",
      "REGEDIT4\r\n\"x\r\n@=hex:01,\\\r\n\r\n@=\"v\"\r\n",
      "REGEDIT4\r\n[K]\r\n\"a\"=hex:01,\\\r\n\r\n\"b\"=\"v\"\r\n",
  };
  for (std::string_view text : cases) {
    const hive::HiveText first = hive::ParseHive(text);
    EXPECT_EQ(hive::ParseHive(hive::WriteHive(first)), first) << text;
  }
}

// The exact bytes a write produces in a fresh file. The REGEDIT4 header and CRLF line ends come
// first. The parent key Software is created before Q, each key line follows a blank line, and
// values appear in the order written. A REG_SZ with an inner NUL, no final NUL, or a line break is
// written as hex(1) so its bytes survive. For example, "a\0b" plus its terminator becomes
// 61,00,62,00. The DWORD bytes 07 00 00 a0 read as dword:a0000007.
TEST_F(RegistryHiveTest, WritesRegedit4WithCrLfAndHexForOddStrings) {
  const std::string key = "Software\\Q";
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, key, "Plain", Sz("C:\\x \"y\"")));
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, key, "Inner", Sz(std::string("a\0b", 3))));
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, key, "Unterminated", {kRegSz, "ab"}));
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, key, "Break", Sz("a\nb")));
  ASSERT_TRUE(
      HiveWriteValue(RegRoot::LocalMachine, key, "N", {kRegDword, std::string("\x07\0\0\xa0", 4)}));
  // The empty name is the default value, written "@". An empty REG_BINARY is "hex:" with no bytes.
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, key, "", {kRegBinary, ""}));
  EXPECT_EQ(ReadHiveFile(),
            "REGEDIT4\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\Q]\r\n"
            "\"Plain\"=\"C:\\\\x \\\"y\\\"\"\r\n"
            "\"Inner\"=hex(1):61,00,62,00\r\n"
            "\"Unterminated\"=hex(1):61,62\r\n"
            "\"Break\"=hex(1):61,0a,62,00\r\n"
            "\"N\"=dword:a0000007\r\n"
            "@=hex:\r\n"
            "\r\n");
  // What was written reads back byte for byte.
  EXPECT_EQ(*HiveReadValue(RegRoot::LocalMachine, key, "Inner"), Sz(std::string("a\0b", 3)));
  // hex(1) reads back as type 1 with exactly the listed bytes; no NUL is added when none was
  // written.
  EXPECT_EQ(*HiveReadValue(RegRoot::LocalMachine, key, "Unterminated"), (RegValue{kRegSz, "ab"}));
  EXPECT_EQ(*HiveReadValue(RegRoot::LocalMachine, key, "Break"), Sz("a\nb"));
  EXPECT_EQ(*HiveReadValue(RegRoot::LocalMachine, key, "Plain"), Sz("C:\\x \"y\""));
}

// The test expects \xe9 and \xc9 to match as one letter in two cases, as well as ASCII names to
// match without regard to case.
TEST_F(RegistryHiveTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, "Software\\Caf\xe9", "Location", Sz("one")));
  // The all-capitals spelling finds the key and value made by the first write, and replaces the
  // value without changing either spelling.
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, "SOFTWARE\\CAF\xc9", "LOCATION", Sz("two")));
  // A new key under an existing one takes the existing parent's spelling in the file, not the
  // spelling given here.
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, "software\\caf\xe9\\Sub", "x", Sz("3")));
  EXPECT_EQ(*HiveReadValue(RegRoot::LocalMachine, "sOfTwArE\\cAf\xc9", "location"), Sz("two"));
  EXPECT_TRUE(HiveKeyExists(RegRoot::LocalMachine, "SOFTWARE\\caf\xc9\\SUB"));
  const std::string text = ReadHiveFile();
  // The value line sits right after its key line, and both keep the spellings first used.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Caf\xe9]\r\n\"Location\"=\"two\""),
            std::string::npos);
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Caf\xe9\\Sub]"), std::string::npos);
  EXPECT_EQ(text.find("CAF"), std::string::npos);
  EXPECT_EQ(text.find("LOCATION"), std::string::npos);
}

// A key exists when its own line is present or when a line for a key below it is. Paths match
// without regard to case, and leading or trailing backslashes are ignored. "A\Bx" is only a
// prefix, not a part, so it does not make "A\B" exist. An empty part ("A\\B") is not dropped. "B"
// is not found because paths start at the root. The empty path is the root itself.
TEST_F(RegistryHiveTest, KeyExistsAsSoonAsItsLineDoes) {
  WriteHiveFile("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A\\B]\n[HKEY_CURRENT_USER\\Other]\n");
  struct Case {
    const char* path;
    bool exists;
  };
  const Case kCases[] = {
      {"A\\B", true},     {"a\\b", true},   {"A", true},      {"\\A\\B\\", true}, {"", true},
      {"A\\B\\C", false}, {"A\\Bx", false}, {"Other", false}, {"A\\\\B", false},  {"B", false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(HiveKeyExists(RegRoot::LocalMachine, c.path), c.exists) << c.path;
  }
  // A key of another root written into this file belongs to neither.
  EXPECT_FALSE(HiveKeyExists(RegRoot::CurrentUser, "Other"));
}

// DeleteKey takes A\B and A\B\C, matched without regard to case, but not A\Bx, whose name only
// begins alike. DeleteValue with "V" takes the value written as "v" and leaves "w".
TEST_F(RegistryHiveTest, DeleteKeyTakesItsSubtreeAndDeleteValueOneValue) {
  WriteHiveFile(
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"1\"\n\"w\"=\"2\"\n[HKEY_LOCAL_MACHINE\\A\\B]\n"
      "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"x\"=\"3\"\n[HKEY_LOCAL_MACHINE\\A\\Bx]\n");
  ASSERT_TRUE(HiveDeleteKey(RegRoot::LocalMachine, "a\\b"));
  EXPECT_FALSE(HiveKeyExists(RegRoot::LocalMachine, "A\\B"));
  EXPECT_FALSE(HiveKeyExists(RegRoot::LocalMachine, "A\\B\\C"));
  EXPECT_TRUE(HiveKeyExists(RegRoot::LocalMachine, "A\\Bx"));  // a name that only begins alike
  ASSERT_TRUE(HiveDeleteValue(RegRoot::LocalMachine, "A", "V"));
  EXPECT_FALSE(HiveReadValue(RegRoot::LocalMachine, "A", "v"));
  EXPECT_EQ(*HiveReadValue(RegRoot::LocalMachine, "A", "w"), Sz("2"));
  // Deleting what is not there succeeds and changes nothing; the root cannot go.
  const std::string before = ReadHiveFile();
  EXPECT_TRUE(HiveDeleteKey(RegRoot::LocalMachine, "A\\B"));
  EXPECT_TRUE(HiveDeleteValue(RegRoot::LocalMachine, "Missing", "v"));
  EXPECT_FALSE(HiveDeleteKey(RegRoot::LocalMachine, ""));
  EXPECT_EQ(ReadHiveFile(), before);
}

// Without a file, reads find nothing. HiveCreateKey then writes one CRLF-ended line for each of
// the four keys on the path.
TEST_F(RegistryHiveTest, MissingFileIsAnEmptyRootAndCreateMakesEveryKeyOnThePath) {
  EXPECT_FALSE(HiveKeyExists(RegRoot::LocalMachine, "Software"));
  EXPECT_FALSE(HiveReadValue(RegRoot::LocalMachine, "Software", "x"));
  ASSERT_TRUE(
      HiveCreateKey(RegRoot::LocalMachine, "Software\\Quintavelle\\AX Trelawneyquill\\Settings"));
  for (const char* path :
       {"Software", "Software\\Quintavelle", "Software\\Quintavelle\\AX Trelawneyquill",
        "Software\\Quintavelle\\AX Trelawneyquill\\Settings"}) {
    EXPECT_NE(ReadHiveFile().find("[HKEY_LOCAL_MACHINE\\" + std::string(path) + "]\r\n"),
              std::string::npos)
        << path;
  }
  // A created key holds no default value: no "@" line is written for it.
  EXPECT_FALSE(HiveReadValue(RegRoot::LocalMachine, "Software\\Quintavelle", ""));
}

// The hive is a relative symbolic link into another folder. A write must change the file it points
// to, keep the old key there, and leave the link a link. Afterwards that folder holds only the
// target, so no temporary of the replace is left there.
TEST_F(RegistryHiveTest, AHiveThatIsASymbolicLinkIsWrittenWhereItPoints) {
  const fs::path shared = dir_ / "shared" / "machine.reg";
  fs::create_directories(shared.parent_path());
  std::ofstream(shared, std::ios::binary) << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Old]\r\n";
  fs::create_directories(HiveFile().parent_path());
  fs::create_symlink("../shared/machine.reg", HiveFile());
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, "Software", "x", Sz("1")));
  EXPECT_TRUE(fs::is_symlink(HiveFile()));
  std::ifstream in(shared, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[HKEY_LOCAL_MACHINE\\Old]"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\"x\"=\"1\""), std::string::npos) << text.str();
  EXPECT_EQ(std::distance(fs::directory_iterator(shared.parent_path()), fs::directory_iterator{}),
            1);
}

// TQ_MACHINE_DIR names a plain file, so the registry folder cannot be made under it. Every write
// returns false without throwing, and afterwards nothing exists.
TEST_F(RegistryHiveTest, UnwritableMachineDirFailsWritesQuietly) {
  const fs::path blocker = dir_ / "not-a-folder";
  std::ofstream(blocker) << "x";
  ::setenv("TQ_MACHINE_DIR", blocker.c_str(), 1);
  EXPECT_FALSE(HiveCreateKey(RegRoot::LocalMachine, "Software"));
  EXPECT_FALSE(HiveWriteValue(RegRoot::LocalMachine, "Software", "x", Sz("1")));
  EXPECT_FALSE(HiveKeyExists(RegRoot::LocalMachine, "Software"));
}

// Root passes file modes, so the refused write would succeed there. The hive is made read-only and
// its folder unwritable, so neither an in-place write nor a new file to rename is possible.
TEST_F(RegistryHiveTest, ReadOnlyHiveFileFailsWritesAndStaysUnchanged) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind root";
  WriteHiveFile("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\r\n");
  fs::permissions(HiveFile(), fs::perms::owner_read);
  fs::permissions(HiveFile().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(HiveWriteValue(RegRoot::LocalMachine, "A", "x", Sz("1")));
  // Gives the folder its write right back so TearDown's remove_all can delete its entries.
  fs::permissions(HiveFile().parent_path(), fs::perms::owner_all);
  EXPECT_EQ(ReadHiveFile(), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\r\n");
}

// Temporaries of hive writes that were killed before their rename (older builds named them
// "<hive>.XXXXXX") go with the next write; one a living writer holds, and other names, stay.
TEST_F(RegistryHiveTest, TheNextWriteRemovesTemporariesOfKilledWrites) {
  // The hive gets four neighbours. ".Ab12Cd" and ".saving-Xy98Zw" have the temporary forms and are
  // expected to go. ".saving-held01" is locked by a living holder and must stay.
  // ".backup-of-monday" fits neither form and must stay.
  WriteHiveFile("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\r\n");
  const std::string hive = HiveFile().string();
  for (const char* suffix : {".Ab12Cd", ".saving-Xy98Zw", ".saving-held01", ".backup-of-monday"})
    std::ofstream(hive + suffix) << "x";
  // flock needs only an open descriptor, so read-only is enough. This descriptor's exclusive lock
  // stands for a writer still at work on that temporary.
  const int held = ::open((hive + ".saving-held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, "A", "x", Sz("1")));
  ::close(held);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(HiveFile().parent_path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg",
                                             "HKEY_LOCAL_MACHINE.reg.backup-of-monday",
                                             "HKEY_LOCAL_MACHINE.reg.saving-held01"}));
}

// Two forked children each write 150 distinct values into one key at the same time. Because each
// write reads, changes and replaces the file under an exclusive lock, all 300 values must be
// present afterwards.
TEST_F(RegistryHiveTest, TwoProcessesWritingAtOnceLoseNoValue) {
  constexpr int kPerProcess = 150;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      bool ok = true;
      for (int i = 0; i < kPerProcess; ++i) {
        const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
        // The write comes before "&& ok", so every write still runs after one fails. The child's
        // exit status reports any failure.
        ok = HiveWriteValue(RegRoot::LocalMachine, "Software\\Race", name, Sz(name)) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kPerProcess; ++i) {
      const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
      const auto value = HiveReadValue(RegRoot::LocalMachine, "Software\\Race", name);
      ASSERT_TRUE(value.has_value()) << name;
      EXPECT_EQ(*value, Sz(name));
    }
  }
  // No temporary file is left behind.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(HiveFile().parent_path()), fs::directory_iterator()), 1);
}

// A program reads the same values again and again; every change of the file, however made and
// however soon after the last read, is seen by the next read.
TEST_F(RegistryHiveTest, EveryChangeOfTheFileIsSeenByTheNextRead) {
  // Every letter gives a file of the same length, so a change can never be told by the file's size
  // alone.
  const auto hiveWith = [](char letter) {
    return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=\"" + std::string(1, letter) +
           "\"\r\n\r\n";
  };
  const auto read = [] { return HiveReadValue(RegRoot::LocalMachine, "K", "V"); };
  // 250 ms is past the fine-grained tick that HiveTimesSettled allows, so after a rest the times
  // of the last read count as settled.
  const auto rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  struct Case {
    const char* how;
    std::function<void(const std::string&)> change;
    bool restFirst;  // the file was last changed well before the read before the change
  };
  // The cases: a rewrite right after a read; a rewrite after a rest; a rewrite with access and
  // modified times put back by utimensat; and a new file renamed over the hive with the old times.
  // utimensat cannot put back the change time, which the kernel sets itself.
  const Case kCases[] = {
      {"rewritten in place at once", [&](const std::string& t) { WriteHiveFile(t); }, false},
      {"rewritten in place after a rest", [&](const std::string& t) { WriteHiveFile(t); }, true},
      {"rewritten in place, its times put back",
       [&](const std::string& t) {
         struct stat before {};
         ASSERT_EQ(::stat(HiveFile().c_str(), &before), 0);
         WriteHiveFile(t);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, HiveFile().c_str(), times, 0), 0);
       },
       true},
      {"replaced by rename, its times put back",
       [&](const std::string& t) {
         struct stat before {};
         ASSERT_EQ(::stat(HiveFile().c_str(), &before), 0);
         const fs::path temp = HiveFile().string() + ".new";
         std::ofstream(temp, std::ios::binary) << t;
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
         fs::rename(temp, HiveFile());
       },
       true},
      {"written through the registry",
       [&](const std::string& t) {
         // hiveWith ends with the letter and then five chars: a quote and two CRLFs. So the char
         // at size minus 6 is the letter; for "...\"b\"\r\n\r\n" that is b.
         ASSERT_TRUE(
             HiveWriteValue(RegRoot::LocalMachine, "K", "V", Sz(t.substr(t.size() - 6, 1))));
       },
       false},
  };
  // Five cases of three rounds from 'a' step the letter through 'b' to 'p'. Each round checks the
  // current letter, changes the file to the next one, and checks that the next read sees it.
  char letter = 'a';
  WriteHiveFile(hiveWith(letter));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.how);
    if (c.restFirst) rest();
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(read(), Sz(std::string(1, letter)));
      ++letter;
      c.change(hiveWith(letter));
      EXPECT_EQ(read(), Sz(std::string(1, letter)));
    }
  }
  // Once the file is gone, the value must be gone too, not served from an earlier read.
  fs::remove(HiveFile());
  EXPECT_EQ(read(), std::nullopt);
}

// Times put back by hand: a hive is trusted by its times only once they lie more than their
// file system's tick before the read; times without a sub-second part tick in seconds.
TEST(HiveTimes, AreTrustedOnlyOnceOlderThanTheirTick) {
  // Converts milliseconds after a fixed base second into a timespec: at(10'450) is base + 10 s and
  // 450'000'000 ns. The read happens at base + 10.5 s.
  const auto at = [](std::int64_t ms) {
    return timespec{static_cast<time_t>(1'700'000'000 + ms / 1000),
                    static_cast<long>((ms % 1000) * 1'000'000)};
  };
  const timespec readAt = at(10'500);
  struct Case {
    const char* what;
    timespec modified, changed;
    bool settled;
  };
  // Fine times settle between 50 and 150 ms of age. Whole-second times are taken to tick in up to
  // two seconds, so 0.5 s and 1.5 s old are unsettled and 2.5 s old is settled. In the last case
  // the change time alone has no sub-second part, and at 1.5 s it keeps the pair unsettled.
  const Case kCases[] = {
      {"fine times 50 ms old", at(10'450), at(10'450), false},
      {"fine times 150 ms old", at(10'350), at(10'350), true},
      {"whole seconds 500 ms old", at(10'000), at(10'000), false},
      {"whole seconds 1.5 s old", at(9'000), at(9'000), false},
      {"whole seconds 2.5 s old", at(8'000), at(8'000), true},
      {"fine modified time, whole-second change time 1.5 s old", at(9'001), at(9'000), false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(HiveTimesSettled(c.modified, c.changed, readAt), c.settled) << c.what;
  }
}

// An ext4 file system made with 128-byte inodes keeps file times in whole seconds (as FAT and
// many network shares do): a hive rewritten in place within the second it was read in, at
// the same size, must still be read again.
TEST_F(RegistryHiveTest, InPlaceRewritesWithinOneSecondOnWholeSecondTimesAreSeen) {
  // Making and mounting an image needs root. The test skips when not root, or when mkfs.ext4 or
  // the loop mount is refused.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  const fs::path image = dir_ / "coarse.img";
  const fs::path mounted = dir_ / "coarse";
  fs::create_directories(mounted);
  // truncate makes an 8 MiB image. -F lets mkfs.ext4 work on a plain file, and -I 128 gives the
  // inodes no room for sub-second times.
  const std::string make = "truncate -s 8M '" + image.string() + "' && mkfs.ext4 -q -F -I 128 '" +
                           image.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.ext4 -I 128 failed";
  const std::string mount =
      "mount -o loop '" + image.string() + "' '" + mounted.string() + "' >/dev/null 2>&1";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "loop mount refused";
  // The hive read last stays open; a read of another hive lets go of it before the unmount.
  struct Unmount {
    std::function<void()> release;
    fs::path at;
    ~Unmount() {
      release();
      if (std::system(("umount '" + at.string() + "'").c_str()) != 0) ADD_FAILURE() << "umount";
    }
  } unmount{[this] {
              ::setenv("TQ_MACHINE_DIR", dir_.c_str(), 1);
              // Writes a hive in the test folder before reading, so the read that releases the
              // mounted file reads a real file.
              WriteHiveFile("REGEDIT4\r\n\r\n");
              HiveKeyExists(RegRoot::LocalMachine, "K");
            },
            mounted};
  ::setenv("TQ_MACHINE_DIR", mounted.c_str(), 1);
  const fs::path hive = mounted / "registry" / "HKEY_LOCAL_MACHINE.reg";
  fs::create_directories(hive.parent_path());
  const auto writeInPlace = [&](char letter) {
    std::ofstream(hive, std::ios::binary | std::ios::trunc)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"V\"=\"" << letter << "\"\r\n\r\n";
  };
  const auto read = [] { return HiveReadValue(RegRoot::LocalMachine, "K", "V"); };

  // Each round uses two letters (a and b, then c and d), hence the step of two.
  for (char letter = 'a'; letter < 'e'; letter += 2) {
    // Early in a second, so that the write, the read and the next write share it.
    using namespace std::chrono;
    const auto now = system_clock::now().time_since_epoch();
    // now % 1 s is how far into the current second the clock is. Sleeping the rest of it plus 20
    // ms lands early in the next second: at 12.700 s it sleeps 320 ms to wake at 13.020 s.
    std::this_thread::sleep_for(seconds(1) - (now % seconds(1)) + milliseconds(20));
    writeInPlace(letter);
    struct stat times {};
    ASSERT_EQ(::stat(hive.c_str(), &times), 0);
    // The image must keep whole seconds only; otherwise the test would not test whole-second
    // times.
    ASSERT_EQ(times.st_mtim.tv_nsec, 0) << "the image keeps sub-second times";
    // 150 ms is past the fine-grained tick but still within the same second. The rewrite that
    // follows therefore leaves the modified time, change time and size as the read found them.
    std::this_thread::sleep_for(milliseconds(150));  // past a fine-grained tick
    ASSERT_EQ(read(), Sz(std::string(1, letter)));
    writeInPlace(static_cast<char>(letter + 1));
    // Only the two-second rule for whole-second times makes this read go back to the file instead
    // of using what was read before.
    EXPECT_EQ(read(), Sz(std::string(1, static_cast<char>(letter + 1))));
  }
}

// The values of a key that a look-up finds, in order; lines that fit no form do not count.
std::vector<hive::NamedValue> ParsedValues(const hive::Key& key) {
  std::vector<hive::NamedValue> values;
  for (const auto& v : key.values) {
    if (!v.unparsed) values.push_back({v.name, v.value});
  }
  return values;
}

// A look-up through the index finds every key ParseHive finds, with the same values, and no
// key it does not: keys named twice, broken key lines, hex lists carried over lines (one
// looking like a key), comments, the version 5 and UTF-16 forms.
TEST(HiveLookup, FindsWhatParsingTheWholeFileFinds) {
  // The texts hold a key named twice with different case, a hex list carried over a line that
  // looks like a key, an empty key line "[]", a key line with no closing bracket, a comment,
  // blanks around "=", a file with no header, a version 5 file, and a last line with no line end.
  const std::string kTexts[] = {
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n[HKEY_LOCAL_MACHINE\\B]\r\n"
      "\"y\"=dword:00000002\r\n[hkey_local_machine\\a]\r\n\"X\"=\"3\"\r\n\"z\"=\"4\"\r\n",
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"h\"=hex:01,\\\n  [HKEY_LOCAL_MACHINE\\Fake]\\\n  02\n"
      "\"after\"=\"v\"\n[]\n\"lost\"=\"1\"\n[HKEY_LOCAL_MACHINE\\C\n\"lost2\"=\"2\"\n"
      "[HKEY_LOCAL_MACHINE\\D]\n; comment\n  \"spaced\" = \"s\"\n@=\"default\"\n",
      "[HKEY_LOCAL_MACHINE\\NoHeader]\r\n\"a\"=hex(7):61,00,\\\r\n\r\n[HKEY_LOCAL_MACHINE\\E]\r\n"
      "\"b\"=hex(2):62,00\r\n",
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\V5]\r\n"
      "\"t\"=hex(1):41,00,42,00,00,00\r\n",
      // A hex list over three lines whose middle one looks like a key; a string ending in a
      // backslash carries nothing on; a bracket inside a line; a last line with no line end.
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\F]\n\"h\"=hex:01,  \\  \r\n\t[HKEY_LOCAL_MACHINE\\G]\\\n"
      "[HKEY_LOCAL_MACHINE\\H]\n\"s\"=\"x\\\\\"\\\n[HKEY_LOCAL_MACHINE\\I]\n\"b\"=\"[not a key]\"\n"
      "  [HKEY_LOCAL_MACHINE\\J]\r",
  };
  // A UTF-16 copy is added, built like Utf16File: a byte-order mark and each char followed by a
  // zero byte.
  std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\U]\r\n\"u\"=\"w\"\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  texts.push_back(utf16);
  for (const std::string& text : texts) {
    const hive::HiveText whole = hive::ParseHive(text);
    const hive::HiveLookup lookup(text);
    // The first look-ups go through every key line, the later ones through the index.
    for (unsigned pass = 0; pass <= hive::HiveLookup::kLookupsBeforeIndex; ++pass) {
      for (const hive::Key& key : whole.keys) {
        const std::optional<hive::Key> found = lookup.FindKey(key.name);
        ASSERT_TRUE(found) << key.name << " in " << text;
        EXPECT_EQ(ParsedValues(*found), ParsedValues(key)) << key.name << " in " << text;
        // Every key ParseHive found must count as existing through the look-up as well.
        EXPECT_TRUE(lookup.KeyOrDescendantExists(key.name)) << key.name;
      }
      // These names are only text inside other lines, malformed, empty, or absent. The look-up
      // must find each one exactly when the whole parse does.
      for (const char* name :
           {"HKEY_LOCAL_MACHINE\\Fake", "HKEY_LOCAL_MACHINE\\C", "", "HKEY_LOCAL_MACHINE\\Missing",
            "HKEY_LOCAL_MACHINE\\G", "HKEY_LOCAL_MACHINE\\H"}) {
        EXPECT_EQ(lookup.FindKey(name).has_value(), whole.FindKey(name) != nullptr) << name;
      }
    }
  }
}

// A REG_SZ holding every byte 0 to 255, and a key name with "]" and ";" in it. Also a value name
// with a backslash, a quote and "=", a type number the header does not name, a DWORD of only three
// bytes, and a key with no values. Writing then parsing must give the same HiveText, so the writer
// must choose a form that keeps each of these exactly.
TEST(HiveText, EveryByteSurvivesWriteAndParse) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  hive::HiveText hive;
  hive.keys.push_back({"HKEY_LOCAL_MACHINE\\K]ey ;x",
                       {{"n\\a\"m=e", {kRegSz, all}},
                        {"s", {kRegSz, "x\\\"\t\x80\xff" + std::string(1, '\0')}},
                        {"t", {0x20000, "z"}},
                        {"d", {kRegDword, "abc"}}}});
  hive.keys.push_back({"HKEY_LOCAL_MACHINE\\Empty", {}});
  EXPECT_EQ(hive::ParseHive(hive::WriteHive(hive)), hive);
}

// Two layers: the machine layer in <dir>/machine ($TQ_MACHINE_LAYER), the user layer in
// <dir>/xdg/trelawneyquill ($XDG_DATA_HOME); no $TQ_MACHINE_DIR.
class TwoLayerHiveTest : public ::testing::Test {
 protected:
  // mkdtemp makes the folder 0700. 0755 lets the child that runs as another user enter it.
  void SetUp() override {
    char tmpl[] = "/tmp/tq-layers-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::permissions(dir_, fs::perms(0755));
    // These variables are process-wide and the one-folder tests use TQ_MACHINE_DIR, so their
    // values are saved here and restored in TearDown.
    for (const char* name : {"TQ_MACHINE_DIR", "XDG_DATA_HOME", "TQ_MACHINE_LAYER"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::unsetenv("TQ_MACHINE_DIR");
    ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    ::setenv("TQ_MACHINE_LAYER", (dir_ / "machine").c_str(), 1);
    // The machine layer's registry folder must exist, because a machine layer whose folder is
    // missing is never written.
    fs::create_directories(dir_ / "machine/registry");
    fs::create_directories(dir_ / "xdg");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    fs::remove_all(dir_);
  }

  fs::path MachineHive() const { return dir_ / "machine/registry/HKEY_LOCAL_MACHINE.reg"; }
  fs::path UserHive() const { return dir_ / "xdg/trelawneyquill/registry/HKEY_LOCAL_MACHINE.reg"; }
  // Removing the file first means an earlier case's read-only file cannot make ofstream fail, and
  // the new file gets exactly the given mode.
  static void Put(const fs::path& file, const std::string& text, fs::perms mode) {
    fs::remove(file);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, mode);
  }
  // Nothing when the file cannot be opened; the cases use this to mean "no user hive".
  static std::optional<std::string> Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Only the permission bits, so the expectations can be written as 0644 and 0600.
  static unsigned Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }

  // Runs `body` in a process that may not write the machine layer: this user with the layer
  // made read-only, or, where this is root (whom modes do not stop), a child process run as
  // nobody, which owns the user layer.
  void AsOrdinaryUser(const std::function<void()>& body) {
    // As an ordinary user, making the hive 0444 and its folder 0555 rules out both an in-place
    // write and a rename over it. Both modes are put back afterwards so the next case's Put and
    // the administrator's writes work.
    if (::geteuid() != 0) {
      fs::permissions(MachineHive(), fs::perms(0444));
      fs::permissions(dir_ / "machine/registry", fs::perms(0555));
      body();
      fs::permissions(dir_ / "machine/registry", fs::perms(0755));
      fs::permissions(MachineHive(), fs::perms(0644));
      return;
    }
    // As root, the user layer is handed to uid and gid 65534 so the child can write it. lchown
    // changes a link itself rather than its target.
    ASSERT_EQ(::chown((dir_ / "xdg").c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "xdg")) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group must change first, because after setuid the process no longer has the right to
      // change it. Exit status 3 marks a refused drop.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      // A failure recorded in the child never reaches the parent's test result, so the child
      // counts failed parts before and after the body and reports any new ones through its exit
      // status.
      const int before = Failures();
      body();
      std::fflush(nullptr);
      ::_exit(Failures() != before ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  // Counts the failed parts recorded so far for the running test.
  static int Failures() {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
      failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    }
    return failed;
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Reads see the user's values over the machine's; a change goes to the machine layer where the
// process may write it, else to the user's; a deletion the process cannot make in the machine
// layer is recorded in the user's. Each hive is written in the form one folder gives.
TEST_F(TwoLayerHiveTest, ReadsSeeTheUserOverTheMachineAndChangesGoWhereTheyMay) {
  const std::string path = "Software\\Q\\Settings";
  // The machine layer's hive holds both values; "Login" stays untouched throughout and shows which
  // values a deletion hides.
  const std::string machine =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Q\\Settings]\r\n"
      "\"Location\"=\"/srv/share/lookup.aih\"\r\n\"Login\"=\"2F3A\"\r\n\r\n";
  // The key lines a write in one folder makes for this path, parents first. The user layer's
  // expected files are built from them.
  const std::string keys =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Q]\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\Software\\Q\\Settings]\r\n";
  const std::string userOwn = keys + "\"Location\"=\"/home/clerk/lookup.aih\"\r\n\r\n";
  // userDeleted holds regedit's value-deletion form; userEmptied keeps the key lines after the
  // user's own value has given way.
  const std::string userDeleted = keys + "\"Location\"=-\r\n\r\n";
  const std::string userEmptied = keys + "\r\n";
  using Reads = std::vector<std::pair<const char*, std::optional<std::string>>>;
  struct Case {
    const char* what;
    std::optional<std::string> userBefore;
    bool admin;  // a process that may write the machine layer
    std::function<bool()> change;
    Reads reads;
    bool keyVisible;
    std::string machineAfter;
    std::optional<std::string> userAfter;
  };
  const auto write = [&](const char* text) {
    return [=] { return HiveWriteValue(RegRoot::LocalMachine, path, "Location", Sz(text)); };
  };
  const auto deleteLocation = [&] {
    return HiveDeleteValue(RegRoot::LocalMachine, path, "Location");
  };
  const auto nothing = [] { return true; };
  const std::string mine = "/home/clerk/lookup.aih";
  const std::string shared = "/srv/share/lookup.aih";
  // In the administrator's write the Settings value line changes in place, and the missing parent
  // keys are added at the end of the machine file. In the refused key deletion the deletion line
  // keeps the spelling given ("q"). In the last case, substr(10) drops the ten chars
  // "REGEDIT4\r\n", so the keys and value follow the deletion line.
  const Case kCases[] = {
      {"read through to the machine layer", std::nullopt, false, nothing,
       Reads{{"Location", shared}, {"Login", "2F3A"}}, true, machine, std::nullopt},
      {"the user's value over the machine's", userOwn, false, nothing,
       Reads{{"Location", mine}, {"Login", "2F3A"}}, true, machine, userOwn},
      {"a write the machine layer refuses goes to the user's", std::nullopt, false,
       write(mine.c_str()), Reads{{"Location", mine}, {"Login", "2F3A"}}, true, machine, userOwn},
      {"an administrator's write goes to the machine layer, the user's value gives way", userOwn,
       true, write("/srv/new.aih"), Reads{{"Location", "/srv/new.aih"}, {"Login", "2F3A"}}, true,
       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Q\\Settings]\r\n"
       "\"Location\"=\"/srv/new.aih\"\r\n\"Login\"=\"2F3A\"\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Q]\r\n\r\n",
       userEmptied},
      {"a deletion the machine layer refuses is recorded in the user's", std::nullopt, false,
       deleteLocation, Reads{{"Location", std::nullopt}, {"Login", "2F3A"}}, true, machine,
       userDeleted},
      {"deleting the user's own value hides the machine's too", userOwn, false, deleteLocation,
       Reads{{"Location", std::nullopt}, {"Login", "2F3A"}}, true, machine, userDeleted},
      {"the user's write undoes the user's deletion", userDeleted, false, write(mine.c_str()),
       Reads{{"Location", mine}, {"Login", "2F3A"}}, true, machine, userOwn},
      {"an administrator's deletion takes both layers' values", userOwn, true, deleteLocation,
       Reads{{"Location", std::nullopt}, {"Login", "2F3A"}}, true,
       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Q\\Settings]\r\n\"Login\"=\"2F3A\"\r\n\r\n",
       userEmptied},
      {"a key deletion the machine layer refuses hides the key and all below", std::nullopt, false,
       [] { return HiveDeleteKey(RegRoot::LocalMachine, "Software\\q"); },
       Reads{{"Location", std::nullopt}, {"Login", std::nullopt}}, false, machine,
       "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\q]\r\n\r\n"},
      {"under a deleted key the user's new value shows, the machine's others stay hidden",
       std::string("REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\q]\r\n\r\n"), false,
       write(mine.c_str()), Reads{{"Location", mine}, {"Login", std::nullopt}}, true, machine,
       "REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\Software\\q]\r\n" + userOwn.substr(10)},
  };
  // Each case starts from the same machine hive and no user layer. A case with a user hive first
  // gives it the private modes 0700 and 0600.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Put(MachineHive(), machine, fs::perms(0644));
    fs::remove_all(dir_ / "xdg/trelawneyquill");
    if (c.userBefore) {
      fs::create_directories(UserHive().parent_path());
      fs::permissions(UserHive().parent_path(), fs::perms(0700));
      fs::permissions(UserHive().parent_path().parent_path(), fs::perms(0700));
      Put(UserHive(), *c.userBefore, fs::perms(0600));
    }
    // An administrator case makes its change in this process, which may write the machine layer;
    // the others make it where that layer is refused.
    if (c.admin) {
      EXPECT_TRUE(c.change());
    } else {
      AsOrdinaryUser([&] { EXPECT_TRUE(c.change()); });
    }
    for (const auto& [name, want] : c.reads) {
      const auto got = HiveReadValue(RegRoot::LocalMachine, path, name);
      EXPECT_EQ(got, want ? std::optional<RegValue>(Sz(*want)) : std::nullopt) << name;
    }
    // A key deletion recorded in the user layer hides the key from HiveKeyExists as well as from
    // reads.
    EXPECT_EQ(HiveKeyExists(RegRoot::LocalMachine, path), c.keyVisible);
    EXPECT_EQ(Contents(MachineHive()), c.machineAfter);
    // The replace by rename must keep the machine hive's 0644 mode.
    EXPECT_EQ(Mode(MachineHive()), 0644u);
    EXPECT_EQ(Contents(UserHive()), c.userAfter);
    if (c.userAfter) {
      EXPECT_EQ(Mode(UserHive()), 0600u);
      EXPECT_EQ(Mode(UserHive().parent_path()), 0700u);
    }
  }
  // The user layer's hive is the very file one folder gets from the same write.
  ::setenv("TQ_MACHINE_DIR", (dir_ / "one").c_str(), 1);
  ASSERT_TRUE(HiveWriteValue(RegRoot::LocalMachine, path, "Location", Sz(mine)));
  EXPECT_EQ(Contents(dir_ / "one/registry/HKEY_LOCAL_MACHINE.reg"), userOwn);
}

// HKEY_CURRENT_USER is the user's alone: a machine layer's file of that name is never read, and
// an administrator's write goes to the administrator's own layer.
TEST_F(TwoLayerHiveTest, CurrentUserLivesInTheUserLayerAlone) {
  // A machine-layer file named for HKEY_CURRENT_USER holds a value the user layer does not have.
  Put(dir_ / "machine/registry/HKEY_CURRENT_USER.reg",
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Q]\r\n\"x\"=\"machine\"\r\n\r\n",
      fs::perms(0644));
  // That file is never read, so the value is not found.
  EXPECT_FALSE(HiveReadValue(RegRoot::CurrentUser, "Software\\Q", "x"));
  // Even this process, which may write the machine layer, writes HKEY_CURRENT_USER to the user
  // layer's file, and the machine-layer file stays as it was.
  EXPECT_TRUE(HiveWriteValue(RegRoot::CurrentUser, "Software\\Q", "y", Sz("mine")));
  EXPECT_TRUE(fs::exists(dir_ / "xdg/trelawneyquill/registry/HKEY_CURRENT_USER.reg"));
  EXPECT_EQ(Contents(dir_ / "machine/registry/HKEY_CURRENT_USER.reg"),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Q]\r\n\"x\"=\"machine\"\r\n\r\n");
}

// A machine layer whose folder does not exist is no installed workstation: nothing is made
// there, not even by root.
TEST_F(TwoLayerHiveTest, AMissingMachineLayerIsNeverMade) {
  ::setenv("TQ_MACHINE_LAYER", (dir_ / "absent").c_str(), 1);
  // The write succeeds without making the absent folder, and the value reads back, so it landed in
  // the user layer.
  EXPECT_TRUE(HiveWriteValue(RegRoot::LocalMachine, "Software\\Q", "x", Sz("1")));
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
  EXPECT_EQ(HiveReadValue(RegRoot::LocalMachine, "Software\\Q", "x"), Sz("1"));
}

}  // namespace
}  // namespace tq
