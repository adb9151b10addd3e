/*
 * Checks the settings store end to end: FixedString trimming, the exact bytes SaveSettings writes
 * for every field, loading of both layouts, clamping of counters the bytes cannot back, and how
 * saves and loads behave on failures, links, modes and cut or foreign files. Most tests build a
 * store with the helpers below, save it or turn it into bytes with SettingsFileBytes, then read it
 * back with LoadSettings or ReadSettingsBytes and compare. The SettingsTest fixture supplies
 * PathOf, ReadFile, WriteFile, the folder dir_ and shown_, the reports a test inspects; shown_ is
 * expected empty unless a failure is meant to be reported.
 */
#include "shared/settings/modDataStorage.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <iterator>

#include "shared/settings/SettingsTestSupport.h"

namespace tq {
namespace {

using testing_support::SettingsTest;

// Two bytes, the low one first, of the 16-bit two's-complement value: -1 gives 0xFF 0xFF, as the
// file stores its counters and integer fields.
std::string Int16Bytes(int value) {
  const auto u = static_cast<std::uint16_t>(value);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

// Pads with blanks to the width, or cuts a longer text, the same bytes FixedString holds for that
// text.
std::string Padded(std::string_view text, std::size_t width) {
  std::string s(text);
  s.resize(width, ' ');
  return s;
}

// Every field is set away from its default, and AppId and the query vary with n, so a field read
// from the wrong offset or one record taken for another shows in a comparison.
FieldDefinition SampleDefinition(int n) {
  FieldDefinition f;
  f.AppId = static_cast<std::int16_t>(3 + n);
  f.KeyFieldId = 1;
  f.TargetFieldId = static_cast<std::int16_t>(-2);
  f.TableOrQuery = "SELECT Name FROM Customers WHERE No = ?" + std::to_string(n);
  f.SearchColumn = "No";
  f.SourceColumn = "Name";
  f.ConnectionIndex = 0;
  f.DataFormat = 2;
  f.DataFormatText = "*UNKNOWN*";
  f.PrefixType = 1;
  f.PrefixValue = "Mr. ";
  f.SuffixType = 0;
  f.SuffixValue = "City";
  f.FieldFormat = ">";
  return f;
}

// Three slots per table with Last 0, so only slot 0 of each is written; the connection string
// holds a NUL, a blank, 0x01 and 0xFF to show that such bytes pass through a save and a load
// unchanged.
SettingsStore OneAndOne() {
  SettingsStore s;
  s.Connections.resize(3);
  s.FieldDefinitions.resize(3);
  s.Connections[0].Name = "Customers";
  s.Connections[0].ConnectString = std::string("\0 scrambled\x01\xff", 13);
  s.FieldDefinitions[0] = SampleDefinition(0);
  s.FieldDefinitions[1] = SampleDefinition(1);  // a spare slot: never written
  s.LastConnectionIndex = 0;
  s.LastFieldIndex = 0;
  return s;
}

// Trimmed drops the blanks at both ends and nothing else (a scrambled text holds NULs and
// other bytes), wherever the text ends against the padding.
TEST(FixedStringTest, TrimmedDropsOnlyTheBlanksAtBothEnds) {
  // The field is taken by value and refilled on each call; the expected text is worked out from
  // View with the string's own find calls, apart from both trimming paths.
  const auto check = [](auto field, std::string_view text) {
    field = text;
    std::string_view v = field.View();
    const std::size_t first = v.find_first_not_of(' ');
    const std::string expected =
        first == std::string_view::npos
            ? std::string()
            : std::string(v.substr(first, v.find_last_not_of(' ') - first + 1));
    EXPECT_EQ(field.Trimmed(), expected) << "[" << text << "] in " << decltype(field)::kWidth;
    EXPECT_EQ(field.TrimmedView(), expected) << "[" << text << "] in " << decltype(field)::kWidth;
  };
  const std::string_view cores[] = {"", "x", std::string_view("a\0b", 3), "a b", "\t"};
  // Leads that put the text in each block of sixteen bytes and against the end of a field,
  // and all along a wide one.
  const std::size_t leads[] = {0,   1,   2,   3,   4,   5,   6,   7,    8,    9,    15,
                               16,  31,  47,  60,  61,  63,  99,  127,  128,  200,  255,
                               256, 383, 511, 640, 767, 895, 896, 1000, 1010, 1020, 1023};
  for (const std::string_view core : cores) {
    for (const std::size_t lead : leads) {
      // Tails up to 17 put the end of the text on both sides of a 16-byte and an eight-byte
      // boundary.
      for (std::size_t tail = 0; tail <= 17; ++tail) {
        const std::string text =
            std::string(lead, ' ') + std::string(core) + std::string(tail, ' ');
        check(FixedString<16>(), text);
        check(FixedString<64>(), text);
        check(FixedString<100>(), text);
        check(FixedString<1024>(), text);
      }
    }
  }
  // Edge fills: a full field with no blank, text touching the last byte, and wide fields with text
  // at one end only or at both ends with a long run of blanks between, where memchr finds blanks
  // that are not yet the padding.
  check(FixedString<16>(), std::string(16, 'z'));
  check(FixedString<16>(), std::string(15, 'z') + " ");
  check(FixedString<1024>(), std::string(1017, ' ') + "end");
  check(FixedString<1024>(), "start" + std::string(1019, ' '));
  check(FixedString<1024>(), "a" + std::string(1021, ' ') + "z ");
  check(FixedString<64>(), "a" + std::string(62, ' ') + "z");
  check(FixedString<1024>(), std::string(1023, ' ') + "z");
  check(FixedString<1024>(), "z" + std::string(1023, ' '));
  check(FixedString<1024>(), std::string(1024, 'z'));
}

TEST_F(SettingsTest, EmptyStoreIsTheMagicAndTwoCounters) {
  const std::string path = PathOf("empty.aih");
  SaveSettings(path, SettingsStore{});
  // 54 bytes of magic and two counters of -1, 58 bytes in all.
  EXPECT_EQ(ReadFile(path), std::string(SettingsMagic) + Int16Bytes(-1) + Int16Bytes(-1));
  // Loading over a filled store must bring both counters back to -1.
  SettingsStore loaded = OneAndOne();
  LoadSettings(path, loaded);
  EXPECT_EQ(loaded.LastConnectionIndex, -1);
  EXPECT_EQ(loaded.LastFieldIndex, -1);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SettingsTest, OneConnectionAndOneDefinitionLayout) {
  const std::string path = PathOf("one.aih");
  const SettingsStore store = OneAndOne();
  SaveSettings(path, store);
  const std::string bytes = ReadFile(path);
  // The 58-byte head, one 1088-byte connection and one 1458-byte definition make 2604; the spare
  // slot 1 of each table adds nothing.
  ASSERT_EQ(bytes.size(), 2604u);
  EXPECT_EQ(bytes.substr(54, 4), Int16Bytes(0) + Int16Bytes(0));
  EXPECT_EQ(bytes.substr(58, 64), Padded("Customers", 64));
  // Offset 122 is 58 + 64, where ConnectString follows the 64-byte Name.
  EXPECT_EQ(bytes.substr(122, 13), std::string("\0 scrambled\x01\xff", 13));
  // The definition starts after the head and the one connection: 58 + 1088 = 1146.
  const std::size_t def = 1146;
  struct Field {
    std::size_t offset;
    std::string bytes;
  };
  // Each offset is the sum of the widths before it: 6 + 1024 = 1030, then +64, +64, +2, +2, +100,
  // +2, +64 and +2 reach 1330, and +64 gives FieldFormat at 1394, which ends at 1458.
  const Field kFields[] = {
      {0, Int16Bytes(3)},
      {2, Int16Bytes(1)},
      {4, Int16Bytes(-2)},
      {6, Padded("SELECT Name FROM Customers WHERE No = ?0", 1024)},
      {1030, Padded("No", 64)},
      {1094, Padded("Name", 64)},
      {1158, Int16Bytes(0)},
      {1160, Int16Bytes(2)},
      {1162, Padded("*UNKNOWN*", 100)},
      {1262, Int16Bytes(1)},
      {1264, Padded("Mr. ", 64)},
      {1328, Int16Bytes(0)},
      {1330, Padded("City", 64)},
      {1394, Padded(">", 64)},
  };
  for (const auto& f : kFields) {
    EXPECT_EQ(bytes.substr(def + f.offset, f.bytes.size()), f.bytes) << "offset " << f.offset;
  }

  SettingsStore loaded;
  LoadSettings(path, loaded);
  EXPECT_EQ(loaded.LastConnectionIndex, 0);
  EXPECT_EQ(loaded.LastFieldIndex, 0);
  ASSERT_EQ(loaded.Connections.size(), 3u);  // slots up to Last + 2
  ASSERT_EQ(loaded.FieldDefinitions.size(), 3u);
  EXPECT_EQ(loaded.Connections[0], store.Connections[0]);
  EXPECT_EQ(loaded.FieldDefinitions[0], store.FieldDefinitions[0]);
  // Slot 1 was filled in the store but lies beyond Last, so it was never written and comes back
  // blank.
  EXPECT_EQ(loaded.FieldDefinitions[1], FieldDefinition{});
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SettingsTest, OlderLayoutLoadsWithBlankFieldFormat) {
  // No magic: the counters open the file, 0 for one connection and 1 for two definitions.
  std::string bytes = Int16Bytes(0) + Int16Bytes(1);
  bytes += Padded("Old", 64) + Padded("cs", 1024);
  for (int n = 0; n < 2; ++n) {
    SettingsStore one;
    one.FieldDefinitions = {SampleDefinition(n)};
    one.LastFieldIndex = 0;
    // A store without connections writes its definition straight after the 58-byte head, so its
    // first 1394 bytes are that definition without FieldFormat.
    bytes += SettingsFileBytes(one).substr(58, kOlderFieldDefinitionSize);
  }
  // 4 + 1088 + 2 x 1394 = 3880.
  ASSERT_EQ(bytes.size(), 3880u);
  const std::string path = PathOf("old.aih");
  WriteFile(path, bytes);
  SettingsStore loaded;
  LoadSettings(path, loaded);
  EXPECT_EQ(DetectSettingsLayout(bytes), SettingsLayout::Older);
  ASSERT_EQ(loaded.LastConnectionIndex, 0);
  ASSERT_EQ(loaded.LastFieldIndex, 1);
  EXPECT_EQ(loaded.Connections[0].Name.Trimmed(), "Old");
  for (int n = 0; n < 2; ++n) {
    FieldDefinition expected = SampleDefinition(n);
    expected.FieldFormat = "";
    EXPECT_EQ(loaded.FieldDefinitions[static_cast<std::size_t>(n)], expected) << n;
    EXPECT_EQ(loaded.FieldDefinitions[static_cast<std::size_t>(n)].FieldFormat.View(),
              std::string(64, ' '));
  }
}

TEST_F(SettingsTest, LoadKeepsNothingOfTheStoresPreviousContents) {
  // A current file with formats, then an older one: its records have no FieldFormat of
  // their own, and none of the first file's may show through.
  SettingsStore three = OneAndOne();
  three.FieldDefinitions = {SampleDefinition(0), SampleDefinition(1), SampleDefinition(2)};
  three.LastFieldIndex = 2;
  const std::string current = PathOf("current.aih");
  SaveSettings(current, three);
  // Counters -1 (no connection) and 0 (one definition), then the first 1394 bytes of definition 0
  // in the current layout, cut before FieldFormat.
  std::string older = Int16Bytes(-1) + Int16Bytes(0);
  older +=
      SettingsFileBytes(OneAndOne()).substr(58 + kConnectionRecordSize, kOlderFieldDefinitionSize);
  const std::string old = PathOf("old.aih");
  WriteFile(old, older);

  SettingsStore store;
  LoadSettings(current, store);
  ASSERT_EQ(store.FieldDefinitions[1].FieldFormat.Trimmed(), ">");
  LoadSettings(old, store);
  ASSERT_EQ(store.LastFieldIndex, 0);
  EXPECT_EQ(store.FieldDefinitions[0].FieldFormat.View(), std::string(64, ' '));
  for (const auto& f : store.FieldDefinitions) EXPECT_EQ(f.FieldFormat.Trimmed(), "");
  // Every slot, spares included, must be blank, not only those up to Last.
  for (const auto& c : store.Connections) EXPECT_EQ(c, ConnectionRecord{});
  // What a save writes next is what the older file held.
  SettingsStore expected;
  expected.FieldDefinitions = {SampleDefinition(0)};
  expected.FieldDefinitions[0].FieldFormat = "";
  expected.LastFieldIndex = 0;
  EXPECT_EQ(SettingsFileBytes(store), SettingsFileBytes(expected));
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SettingsTest, DriveLetterPathsAreSavedAndLoadedInTheMachineDirectory) {
  // Drive-letter paths map into dir_/machine; moving the current folder to work catches a save
  // that would make a file literally named after the Windows path there instead.
  std::filesystem::create_directories(dir_ / "machine" / "c" / "share");
  std::filesystem::create_directories(dir_ / "work");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_ / "work");
  SaveSettings("C:\\share\\y.aih", OneAndOne());
  SettingsStore loaded;
  loaded.LastFieldIndex = 0;  // something to replace
  loaded.FieldDefinitions = {SampleDefinition(7)};
  // The lower-case drive letter finds the file saved under "C:", and the load replaces the
  // SampleDefinition(7) put there before.
  LoadSettings("c:\\share\\y.aih", loaded);
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(shown_.empty()) << shown_.front().text;
  EXPECT_EQ(ReadFile(PathOf("machine/c/share/y.aih")), SettingsFileBytes(OneAndOne()));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "work"));  // no file named "C:\share\y.aih"
  EXPECT_EQ(loaded.LastFieldIndex, 0);
  EXPECT_EQ(loaded.FieldDefinitions[0], SampleDefinition(0));
}

TEST_F(SettingsTest, SaveThroughASymbolicLinkReplacesTheFileItPointsAt) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "share");
  SettingsStore before;
  SaveSettings(PathOf("share/real.aih"), before);
  struct Case {
    const char* link;
    fs::path target;
  };
  // A link with a relative target, one with an absolute target, and a link to the first link; each
  // save must reach share/real.aih.
  const Case kCases[] = {{"relative.aih", "share/real.aih"},
                         {"absolute.aih", dir_ / "share/real.aih"},
                         {"chain.aih", "relative.aih"}};
  for (const auto& c : kCases) {
    fs::create_symlink(c.target, dir_ / c.link);
    SettingsStore saved = OneAndOne();
    saved.FieldDefinitions[0].TableOrQuery = c.link;
    SaveSettings(PathOf(c.link), saved);
    EXPECT_TRUE(fs::is_symlink(dir_ / c.link)) << c.link;
    EXPECT_EQ(ReadFile(PathOf("share/real.aih")), SettingsFileBytes(saved)) << c.link;
  }
  // Only real.aih stays in share: no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "share"), fs::directory_iterator{}), 1);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SettingsTest, AHugeWrongFileIsReadOnlyAsFarAsItsCountersGo) {
  // No magic, so an older-layout file: counters 0 and 0, then one connection and one
  // definition, then a terabyte of holes. Reading all of it could never fit in memory.
  std::string bytes = Int16Bytes(0) + Int16Bytes(0) + Padded("Huge", 64) + Padded("cs", 1024);
  bytes +=
      SettingsFileBytes(OneAndOne()).substr(58 + kConnectionRecordSize, kOlderFieldDefinitionSize);
  const std::string path = PathOf("huge.aih");
  WriteFile(path, bytes);
  std::error_code ec;
  // Grows the 2486-byte older file (4 + 1088 + 1394) to 2^40 bytes of holes; the load must stop at
  // the records its counters name.
  std::filesystem::resize_file(path, std::uintmax_t{1} << 40, ec);
  // Skipped where the file system cannot make a file that large.
  if (ec) GTEST_SKIP() << "no sparse file of a terabyte here: " << ec.message();
  SettingsStore loaded;
  LoadSettings(path, loaded);
  EXPECT_TRUE(shown_.empty()) << shown_.front().text;
  ASSERT_EQ(loaded.LastConnectionIndex, 0);
  ASSERT_EQ(loaded.LastFieldIndex, 0);
  EXPECT_EQ(loaded.Connections[0].Name.Trimmed(), "Huge");
  EXPECT_EQ(loaded.FieldDefinitions[0].TableOrQuery, SampleDefinition(0).TableOrQuery);
}

TEST_F(SettingsTest, ChangedMagicIsReadAsOlderLayoutFromByteZero) {
  std::string bytes = SettingsFileBytes(OneAndOne());
  bytes[20] = static_cast<char>(bytes[20] ^ 0x20);  // one letter's case
  SettingsStore loaded;
  ReadSettingsBytes(bytes, loaded);
  EXPECT_EQ(DetectSettingsLayout(bytes), SettingsLayout::Older);
  // The counters are the magic's first four bytes ("^&" = 9822); the 2604 bytes hold only
  // two connection records after them, and no definitions.
  EXPECT_EQ(loaded.LastConnectionIndex, 1);
  EXPECT_EQ(loaded.LastFieldIndex, -1);
  // The first connection starts right after the 4 counter bytes, so its Name is bytes 4 to 67; 4 +
  // 2 x 1088 = 2180 leaves 424 bytes, too few for a 1394-byte definition.
  EXPECT_EQ(loaded.Connections[0].Name.View(), bytes.substr(4, 64));
}

TEST_F(SettingsTest, EmptyFileCountsAsMissing) {
  const std::string path = PathOf("zero.aih");
  WriteFile(path, "");
  SettingsStore store = OneAndOne();
  // An empty file returns false like a missing one, with no report, and the store keeps what it
  // held.
  EXPECT_FALSE(LoadSettings(path, store));
  EXPECT_EQ(store.LastFieldIndex, 0);
  EXPECT_EQ(store.FieldDefinitions[0], SampleDefinition(0));
  EXPECT_FALSE(LoadSettings(PathOf("missing.aih"), store));
  EXPECT_EQ(store.LastFieldIndex, 0);
  // Saving over the empty file then works and writes all 2604 bytes.
  EXPECT_TRUE(SaveSettings(path, store));
  EXPECT_EQ(ReadFile(path).size(), 2604u);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SettingsTest, LongTextsAreCutAndTrailingBytesIgnored) {
  SettingsStore store = OneAndOne();
  // 70 bytes into a 64-byte field: the last six are dropped on assignment.
  store.FieldDefinitions[0].PrefixValue = std::string(70, 'p');
  EXPECT_EQ(store.FieldDefinitions[0].PrefixValue.View(), std::string(64, 'p'));
  store.FieldDefinitions.push_back(FieldDefinition{});  // blank last definition
  store.FieldDefinitions[1] = FieldDefinition{};
  store.LastFieldIndex = 1;
  // Bytes after the last definition the counters name are ignored, so Last stays 1 and the blank
  // definition reads back blank.
  const std::string bytes = SettingsFileBytes(store) + "trailing junk";
  SettingsStore loaded;
  ReadSettingsBytes(bytes, loaded);
  ASSERT_EQ(loaded.LastFieldIndex, 1);
  EXPECT_EQ(loaded.FieldDefinitions[0].PrefixValue.Trimmed(), std::string(64, 'p'));
  EXPECT_EQ(loaded.FieldDefinitions[1], FieldDefinition{});
}

// Counters that the bytes cannot back are lowered to the whole records present.
TEST_F(SettingsTest, CountersAreClampedToWhatTheFileHolds) {
  const std::string magic(SettingsMagic);
  const std::string conn = Padded("c", kConnectionRecordSize);
  const std::string def = Padded("", kFieldDefinitionSize);
  struct Case {
    const char* what;
    std::string bytes;
    int lastConnection, lastField;
  };
  // Traced: "below -1" raises both counters to -1; "no counters" is 55 bytes, short of the 58-byte
  // head; "ab" has no magic, so it is older, and its 2 bytes miss the 4-byte head; two of five
  // connections are present with no definition bytes after them, giving 1 and -1; 32767 announced
  // definitions fall to the two present; a partial definition after a whole one is dropped.
  const Case kCases[] = {
      {"below -1", magic + Int16Bytes(-5) + Int16Bytes(-300), -1, -1},
      {"no counters", magic + "x", -1, -1},
      {"tiny older file", "ab", -1, -1},
      {"too many connections", magic + Int16Bytes(4) + Int16Bytes(0) + conn + conn, 1, -1},
      {"too many definitions", magic + Int16Bytes(0) + Int16Bytes(32767) + conn + def + def, 0, 1},
      {"cut-off definition", magic + Int16Bytes(0) + Int16Bytes(1) + conn + def + "partial", 0, 0},
      {"negative definitions", magic + Int16Bytes(0) + Int16Bytes(-2) + conn, 0, -1},
  };
  for (const auto& c : kCases) {
    SettingsStore loaded;
    ReadSettingsBytes(c.bytes, loaded);
    EXPECT_EQ(loaded.LastConnectionIndex, c.lastConnection) << c.what;
    EXPECT_EQ(loaded.LastFieldIndex, c.lastField) << c.what;
    // Each table ends with two spare slots, so its size is Last + 3.
    EXPECT_EQ(loaded.Connections.size(), static_cast<std::size_t>(c.lastConnection + 3)) << c.what;
    EXPECT_EQ(loaded.FieldDefinitions.size(), static_cast<std::size_t>(c.lastField + 3)) << c.what;
  }
}

TEST_F(SettingsTest, SaveWritesOnlyRecordsTheTablesHold) {
  SettingsStore store = OneAndOne();
  // 9 lies beyond the last slot 2 and -7 below -1; the bytes must carry 2 and -1 and three
  // connection records: 58 + 3 x 1088 = 3322.
  store.LastConnectionIndex = 9;  // the table has 3 slots
  store.LastFieldIndex = -7;
  const std::string bytes = SettingsFileBytes(store);
  EXPECT_EQ(bytes.size(), 58u + 3 * kConnectionRecordSize);
  EXPECT_EQ(bytes.substr(54, 4), Int16Bytes(2) + Int16Bytes(-1));
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFileWhole) {
  const std::string path = PathOf("kept.aih");
  SaveSettings(path, OneAndOne());
  const std::string before = ReadFile(path);
  // A file-size limit below the new file's size makes the write fail halfway.
  SettingsStore bigger = OneAndOne();
  bigger.LastFieldIndex = 1;
  // The new file is 58 + 1088 + 2 x 1458 = 4062 bytes; a limit of 2604 + 100 = 2704 lets the write
  // start but not finish, and ignoring SIGXFSZ makes it fail instead of ending the test process.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = before.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved_ok = SaveSettings(path, bigger);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "machine"),
                          std::filesystem::directory_iterator{}),
            0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator{}),
            2);  // the machine folder and kept.aih: no temporary file is left behind
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].title, "System Error");
  EXPECT_NE(shown_[0].text.find("Source      : Saving Settings\r\n"), std::string::npos);
}

// A first save that fails (a full disk) leaves no file where none was: an empty one there
// would read as a workstation without settings to every clerk's runner.
TEST_F(SettingsTest, AFailedFirstSaveLeavesNoFile) {
  const std::string path = PathOf("first.aih");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // A 100-byte limit is below even the 58-byte head plus one connection, so the very first write
  // fails.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool savedOk = SaveSettings(path, OneAndOne());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(savedOk);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "first.aih"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator{}),
            1);  // the machine folder alone: no temporary file either
  EXPECT_EQ(shown_.size(), 1u);
}

// Files that end before what their counters announce, or are no settings file at all: each is
// a failed load with one report naming the file, the store and the file stay as they were,
// and a save afterwards writes what was held, byte for byte.
TEST_F(SettingsTest, AFileThatIsNotWholeIsAFailedLoad) {
  SettingsStore threeLinks = OneAndOne();
  threeLinks.FieldDefinitions = {SampleDefinition(0), SampleDefinition(1), SampleDefinition(2)};
  threeLinks.LastFieldIndex = 2;
  // 58 + 1088 + 3 x 1458 = 5520 bytes.
  const std::string whole = SettingsFileBytes(threeLinks);  // 58 + 1088 + 3 x 1458
  // The same connection and two definitions in the older layout, each definition cut to 1394
  // bytes: 3880 bytes, of which the "older layout cut" case drops ten.
  std::string older = Int16Bytes(0) + Int16Bytes(1) + whole.substr(58, kConnectionRecordSize);
  for (int i = 0; i < 2; ++i)
    older += whole.substr(58 + kConnectionRecordSize + i * kFieldDefinitionSize,
                          kOlderFieldDefinitionSize);
  const std::string magic(SettingsMagic);
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  };
  // Traced: 1000 short leaves 4520 bytes, 3374 after the connection, so two whole definitions; 600
  // bytes end inside the connection; 56 and 54 bytes end before the second counter; the letter has
  // no magic, so "De" is a counter, 0x6544 = 25924, plus one; 5 as the last field index announces
  // six Links where three follow.
  const Case kCases[] = {
      {"1000 bytes short", whole.substr(0, whole.size() - 1000), "holds 1 connection and 2 Links"},
      {"one byte short", whole.substr(0, whole.size() - 1), "holds 1 connection and 2 Links"},
      {"cut inside the connections", whole.substr(0, 600), "holds 0 connections and 0 Links"},
      {"cut inside the counters", whole.substr(0, 56), "ends before its counters"},
      {"only the magic", magic, "ends before its counters"},
      {"a plain text file", "Dear all,\nthe settings are on the share.\n",
       "announces 25925 connections"},
      {"counters announce more", magic + Int16Bytes(0) + Int16Bytes(5) + whole.substr(58),
       "announces 1 connection and 6 Links"},
      {"older layout cut", older.substr(0, older.size() - 10), "announces 1 connection and 2"},
      {"counters below -1", magic + Int16Bytes(-2) + Int16Bytes(-1), "below -1"},
  };
  const std::string held = PathOf("held.aih");
  SaveSettings(held, OneAndOne());
  const std::string heldBytes = ReadFile(held);
  for (const auto& c : kCases) {
    shown_.clear();
    SettingsStore store;
    // Each case starts from the held file loaded whole, so the refused load has a filled store to
    // leave alone.
    ASSERT_TRUE(LoadSettings(held, store));
    const std::string hostile = PathOf("hostile.aih");
    WriteFile(hostile, c.bytes);
    EXPECT_FALSE(LoadSettings(hostile, store)) << c.what;
    ASSERT_EQ(shown_.size(), 1u) << c.what;
    EXPECT_EQ(shown_[0].title, "System Error") << c.what;
    EXPECT_NE(shown_[0].text.find(hostile), std::string::npos) << c.what << shown_[0].text;
    EXPECT_NE(shown_[0].text.find(c.says), std::string::npos) << c.what << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("Source      : Loading Settings"), std::string::npos);
    EXPECT_EQ(ReadFile(hostile), c.bytes) << c.what;
    // The refused load changed nothing: the store still gives the held file's bytes, and a save
    // writes them again rather than a shorter file.
    EXPECT_EQ(SettingsFileBytes(store), heldBytes) << c.what;
    ASSERT_TRUE(SaveSettings(PathOf("again.aih"), store)) << c.what;
    EXPECT_EQ(ReadFile(PathOf("again.aih")), heldBytes) << c.what;
    // The runner takes the whole records and learns what was missing.
    SettingsContents contents;
    SettingsStore runner;
    shown_.clear();
    // The same bytes under TakeWholeRecords load without a report and give the store that
    // ReadSettingsBytes builds from them.
    EXPECT_TRUE(LoadSettings(hostile, runner, CutFile::TakeWholeRecords, &contents)) << c.what;
    EXPECT_TRUE(shown_.empty()) << c.what;
    EXPECT_FALSE(contents.Whole()) << c.what;
    SettingsStore fromBytes;
    ReadSettingsBytes(c.bytes, fromBytes);
    EXPECT_EQ(SettingsFileBytes(runner), SettingsFileBytes(fromBytes)) << c.what;
  }
}

// Counters that announce fewer records than follow name the records that count: the bytes
// after them are ignored, as after any last record.
TEST_F(SettingsTest, CountersAnnouncingFewerRecordsLoadWhatTheyName) {
  SettingsStore two = OneAndOne();
  two.FieldDefinitions = {SampleDefinition(0), SampleDefinition(1)};
  two.LastFieldIndex = 1;
  std::string bytes = SettingsFileBytes(two);
  // Bytes 56 and 57 are LastFieldIndex; lowering it from 1 to 0 turns the second definition into
  // bytes after the last record.
  bytes.replace(56, 2, Int16Bytes(0));
  const std::string path = PathOf("fewer.aih");
  WriteFile(path, bytes);
  SettingsStore loaded;
  SettingsContents contents;
  ASSERT_TRUE(LoadSettings(path, loaded, CutFile::Refuse, &contents));
  EXPECT_TRUE(contents.Whole());
  EXPECT_TRUE(shown_.empty());
  // Equal to OneAndOne's bytes, since that store's slot 1 is never written.
  EXPECT_EQ(SettingsFileBytes(loaded), SettingsFileBytes(OneAndOne()));
}

// Whatever was planted at the names beside the settings file, a save writes only the
// settings file: a victim's file behind a link keeps its bytes and its mode.
TEST_F(SettingsTest, ASaveFollowsNoLinkPlantedBesideTheFile) {
  namespace fs = std::filesystem;
  const fs::path victim = dir_ / "victim.txt";
  WriteFile(victim.string(), "private");
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  const std::string path = PathOf("shared.aih");
  SaveSettings(path, SettingsStore{});
  const std::string pid = std::to_string(::getpid());
  const char* const kPlanted[] = {".saving-", ".saving-XXXXXX", ".tmp", "~", ".new"};
  // Symbolic links to the victim file sit at likely temporary names beside the settings file, each
  // with and without the process id; a save writing through any of them would change the victim's
  // bytes or mode.
  for (const char* suffix : kPlanted) fs::create_symlink(victim, path + suffix + pid);
  for (const char* suffix : kPlanted) fs::create_symlink(victim, path + suffix);
  ASSERT_TRUE(SaveSettings(path, OneAndOne()));
  EXPECT_EQ(ReadFile(victim.string()), "private");
  EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(path), SettingsFileBytes(OneAndOne()));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    ++entries;
    // A non-link entry with the ".saving-" prefix would be a temporary file the save left.
    if (entry.path().string().starts_with(path + ".saving-") && !entry.is_symlink())
      ADD_FAILURE() << "left behind: " << entry.path();
  }
  // 3 + 2 x 5 = 13 entries.
  EXPECT_EQ(entries, 3u + 2 * std::size(kPlanted));  // machine, victim, settings, the links
}

// A new settings file takes the umask's mode (it is shared on purpose); a file that exists
// keeps its own.
TEST_F(SettingsTest, ASavedFileKeepsItsModeOrTakesTheUmasks) {
  namespace fs = std::filesystem;
  // With umask 022 a new file gets 0666 & ~022 = 0644; kept.aih is set to 0640 and must keep it
  // through the save.
  const mode_t old = ::umask(022);
  const std::string fresh = PathOf("fresh.aih");
  const std::string kept = PathOf("kept.aih");
  WriteFile(kept, "x");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(SaveSettings(fresh, OneAndOne()));
  EXPECT_TRUE(SaveSettings(kept, OneAndOne()));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SettingsTest, SaveIntoMissingFolderIsReported) {
  EXPECT_FALSE(SaveSettings(PathOf("no/such/folder/x.aih"), OneAndOne()));
  ASSERT_EQ(shown_.size(), 1u);
  // The missing folder is reported as error 76, and the save makes no folder along the path.
  EXPECT_NE(shown_[0].text.find("Err Number  : 76\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(PathOf("no")));
}

TEST_F(SettingsTest, ProgramStoreStartsEmptyAndSavesThroughPath) {
  // Store() is one object for the whole program; the test expects it empty on entry and resets it
  // at the end so it is empty again for any test that runs later.
  EXPECT_EQ(Store().LastConnectionIndex, -1);
  EXPECT_EQ(Store().LastFieldIndex, -1);
  Store() = OneAndOne();
  const std::string path = PathOf("global.aih");
  // The one-argument overloads save from and load into Store().
  EXPECT_TRUE(SaveSettings(path));
  Store() = SettingsStore{};
  EXPECT_TRUE(LoadSettings(path));
  EXPECT_EQ(Store().FieldDefinitions[0], SampleDefinition(0));
  Store() = SettingsStore{};
}

}  // namespace
}  // namespace tq
