// The diagnostic state, the error report and the file tests.
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "shared/diagnostics/DiagnosticsTestSupport.h"
#include "shared/platform/ComError.h"
#include "shared/platform/MachineDir.h"

namespace tq {
namespace {

namespace fs = std::filesystem;
using testing::DiagnosticsTest;
using testing::LockHolder;

// These are the general-form cases. Fifteen significant digits are rounded (1/3 gives
// "0.333333333333333"), and 999999999999999.9 rounds up into "1E+15". Negative zero prints "0".
// The value 0.00001 stays in fixed form while 1.5e-7 takes a two-digit exponent, "1.5E-07".
TEST(NumberForms, GeneralNumber) {
  struct Case {
    double value;
    const char* text;
  };
  const Case kCases[] = {
      {0, "0"},
      {-0.0, "0"},
      {10.001, "10.001"},
      {15.0502, "15.0502"},
      {53, "53"},
      {-2147217843, "-2147217843"},
      {1.5, "1.5"},
      {-0.5, "-0.5"},
      {100, "100"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {-0.000015, "-0.000015"},
      {1.5e-7, "1.5E-07"},
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {1234567890123456, "1.23456789012346E+15"},
      {1.5e300, "1.5E+300"},
      {999999999999999.9, "1E+15"},
      {10.0124, "10.0124"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatGeneralNumber(c.value, LocaleInfo::EnglishUS()), c.text) << c.text;
  }
  // The German locale swaps the decimal separator to a comma, in exponent form too.
  EXPECT_EQ(FormatGeneralNumber(10.001, LocaleInfo::German()), "10,001");
  EXPECT_EQ(FormatGeneralNumber(-1.5e-7, LocaleInfo::German()), "-1,5E-07");
}

// Each value is checked in both locales. The two minimum values have no positive counterpart of
// the same type, so they test the sign and grouping at the extremes.
TEST(NumberForms, GroupedInteger) {
  struct Case {
    std::int64_t value;
    const char* us;
    const char* de;
  };
  const Case kCases[] = {
      {0, "0", "0"},
      {999, "999", "999"},
      {1000, "1,000", "1.000"},
      {-1234567, "-1,234,567", "-1.234.567"},
      {std::numeric_limits<std::int32_t>::min(), "-2,147,483,648", "-2.147.483.648"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808",
       "-9.223.372.036.854.775.808"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatGroupedInteger(c.value, LocaleInfo::EnglishUS()), c.us);
    EXPECT_EQ(FormatGroupedInteger(c.value, LocaleInfo::German()), c.de);
  }
}

// Each value gets at least four integer digits and exactly four rounded decimals: 15.02149 gives
// "0015.0215". 9999.99999 rounds up into a fifth digit, "10000.0000". -0.00001 rounds to zero and
// loses its sign, and a negative value keeps its sign ahead of the padding.
TEST(NumberForms, TraceStep) {
  struct Case {
    double value;
    const char* text;
  };
  const Case kCases[] = {
      {0, "0000.0000"},           {10.001, "0010.0010"}, {10.0124, "0010.0124"},
      {99.999, "0099.9990"},      {10.008, "0010.0080"}, {15.02149, "0015.0215"},
      {12345.6, "12345.6000"},    {-1.5, "-0001.5000"},  {-0.00001, "0000.0000"},
      {9999.99999, "10000.0000"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatTraceStep(c.value, LocaleInfo::EnglishUS()), c.text);
  EXPECT_EQ(FormatTraceStep(10.001, LocaleInfo::German()), "0010,0010");
}

TEST_F(DiagnosticsTest, EnterAndLeaveExchangeTwoSlots) {
  CurrentEvent = "X";
  LastEvent = "Y";
  EnterEvent("A");
  EXPECT_EQ(CurrentEvent, "A");
  EXPECT_EQ(LastEvent, "X");
  LeaveEvent();
  EXPECT_EQ(CurrentEvent, "X");
  EXPECT_EQ(LastEvent, "A");  // Y is lost

  // A nested pair does not restore the outer state.
  EnterEvent("LoadAxSettings");
  // Tracing from "X"/"A": after both enters, CurrentEvent is "GetAxVersion" and LastEvent is
  // "LoadAxSettings". The first LeaveEvent swaps them, the second swaps them back, and "X" never
  // returns.
  EnterEvent("GetAxVersion");
  LeaveEvent();
  LeaveEvent();
  EXPECT_EQ(CurrentEvent, "GetAxVersion");
  EXPECT_EQ(LastEvent, "LoadAxSettings");

  // Without a preceding EnterEvent it simply exchanges.
  LeaveEvent();
  EXPECT_EQ(CurrentEvent, "LoadAxSettings");
  EXPECT_EQ(LastEvent, "GetAxVersion");
}

// Every piece of state the report reads is set here; LastEvent is set only to show it is left out.
// The description's own CR LF is inserted unchanged, so the text runs past seven physical lines.
TEST_F(DiagnosticsTest, ReportShowsSevenLinesInASystemErrorBox) {
  StepNumber = 15.0502;
  EventCount = 1234567;
  CurrentEvent = "Connecting to AX";
  LastEvent = "not shown";
  ReportError(-2147217843, "Login failed\r\nfor user 'sa'",
              "Microsoft OLE DB Provider for ODBC Drivers");
  const auto shown = ShownDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["kind"], "message");
  EXPECT_EQ(shown[0]["title"], "System Error");
  EXPECT_EQ(shown[0]["buttons"], "OK");
  EXPECT_EQ(shown[0]["icon"], "none");
  EXPECT_EQ(shown[0]["text"],
            "---------- Error on processing ---------\r\n"
            "Count       : 1,234,567\r\n"
            "Step        : 15.0502\r\n"
            "Event       : Connecting to AX\r\n"
            "Err Number  : -2147217843\r\n"
            "Description : Login failed\r\nfor user 'sa'\r\n"
            "Source      : Microsoft OLE DB Provider for ODBC Drivers\r\n");
}

// SetUp has zeroed the state, so count and step print "0" and the event and source lines end right
// after the colon.
TEST_F(DiagnosticsTest, ReportBeforeAnyEventOrStep) {
  ReportError(53, "File not found", "");
  const auto shown = ShownDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["text"],
            "---------- Error on processing ---------\r\n"
            "Count       : 0\r\n"
            "Step        : 0\r\n"
            "Event       : \r\n"
            "Err Number  : 53\r\n"
            "Description : File not found\r\n"
            "Source      : \r\n");
  // The report text is ANSI inside and UTF-8 in the log.
  ReportError(5, "Caf\xE9", "x");
  // The byte E9 appears in the UTF-8 log as C3 A9.
  EXPECT_EQ(ShownDialogs().at(1)["text"].get<std::string>().find("Description : Caf\xC3\xA9\r\n") !=
                std::string::npos,
            true);
}

// A Dialogs service whose first box fails, as a window system without a display would.
class FailingDialogs : public tq::Dialogs {
 public:
  // Sets how many Message calls throw before the service starts recording.
  explicit FailingDialogs(int failures) : failures_(failures) {}
  DialogAnswer Message(const std::string& text, const std::string& title, DialogButtons,
                       DialogIcon) override {
    // The post-decrement means that with 1, the first call throws and the second is recorded.
    if (failures_-- > 0) throw ComError(70, "Permission denied", "display");
    shown.push_back({title, text});
    return DialogAnswer::OK;
  }
  std::optional<std::string> Input(const std::string&, const std::string&,
                                   const std::string&) override {
    return std::nullopt;
  }
  std::string OpenFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::string SaveFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }

  std::vector<std::pair<std::string, std::string>> shown;

 private:
  int failures_;
};

// With one failure, the report box throws ComError(70, "Permission denied"). The only box recorded
// is therefore the fallback, carrying that number in its title and that description as its text.
TEST_F(DiagnosticsTest, ReportThatCannotBeShownFallsBackToDisplayError) {
  auto owned = std::make_unique<FailingDialogs>(1);
  FailingDialogs* dialogs = owned.get();
  InstallDialogs(std::move(owned));
  ReportError(13, "Type mismatch", "x");
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].first, "Display Error: 70");
  EXPECT_EQ(dialogs->shown[0].second, "Permission denied");

  // When the second box fails too, the caller still goes on.
  InstallDialogs(std::make_unique<FailingDialogs>(2));
  EXPECT_NO_THROW(ReportError(13, "Type mismatch", "x"));
}

// Here "exists" means a readable nonzero length, and "canOpen" means a readable regular file that
// allows a shared lock. That is why empty.aih is false for one and true for the other.
TEST_F(DiagnosticsTest, FileTests) {
  WriteFile(dir_ / "data.aih", "x");
  WriteFile(dir_ / "empty.aih", "");
  WriteFile(dir_ / "Caf\xC3\xA9.aih", "x");  // on disk in UTF-8
  // SetUp points TQ_MACHINE_DIR at dir_/machine, so "c:\sub\tql-debug.txt" maps to machine/c/sub.
  fs::create_directories(dir_ / "machine" / "c" / "sub");
  WriteFile(dir_ / "machine" / "c" / "sub" / "tql-debug.txt", "on");
  ::mkfifo((dir_ / "pipe").c_str(), 0600);
  const std::string d = dir_.string();
  struct Case {
    std::string path;
    bool exists, canOpen;
  };
  // std::string("\0x", 2) keeps the NUL, which a plain literal would end at.
  const Case kCases[] = {
      {d + "/data.aih", true, true},
      {d + "/empty.aih", false, true},
      {d + "/missing.aih", false, false},
      {"", false, false},
      {d, false, false},                       // a folder
      {d + "/pipe", false, false},             // not a file; must not hang
      {d + "/Caf\xE9.aih", true, true},        // ANSI path text
      {"c:\\sub\\tql-debug.txt", true, true},  // drive C: in the machine directory
      {"C:\\sub\\missing.txt", false, false},
      {d + "/data.aih" + std::string("\0x", 2), false, false},  // NUL inside
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
    EXPECT_EQ(CanOpenFile(c.path), c.canOpen) << c.path;
  }
  EXPECT_TRUE(ShownDialogs().empty());  // file tests report nothing
}

TEST_F(DiagnosticsTest, DriveLetterPathsUnderANonAsciiMachineDirectory) {
  // A home folder "m\u00e4": the machine directory is a file-system (UTF-8) path, the text
  // after the drive letter is ANSI.
  const fs::path machine = dir_ / "m\xC3\xA4";
  ::setenv("TQ_MACHINE_DIR", machine.c_str(), 1);
  fs::create_directories(machine / "c" / "Caf\xC3\xA9");
  WriteFile(machine / "c" / "tql-debug.txt", "on");
  WriteFile(machine / "c" / "Caf\xC3\xA9" / "x.aih", "x");
  for (const char* path : {"c:\\tql-debug.txt", "C:\\Caf\xE9\\x.aih"}) {
    EXPECT_TRUE(FileExists(path)) << path;
    EXPECT_TRUE(CanOpenFile(path)) << path;
  }
  // The drive "C:" becomes the folder "c", and the ANSI E9 becomes C3 A9, while the UTF-8 bytes of
  // the machine directory are left as they are.
  EXPECT_EQ(MapWindowsPath("C:\\Caf\xE9\\x.aih"), machine / "c" / "Caf\xC3\xA9" / "x.aih");
}

// An exclusive flock held by another process makes CanOpenFile false while FileExists stays true;
// a shared holder does not block it.
TEST_F(DiagnosticsTest, CanOpenFileFailsWhileAnotherProcessHoldsTheFile) {
  const fs::path file = dir_ / "settings.aih";
  WriteFile(file, "settings");
  {
    // The constructor waits until the child prints "ready" or "busy", so the lock is settled
    // before the checks.
    LockHolder writer(file, "ex");
    ASSERT_EQ(writer.State(), "ready");
    EXPECT_FALSE(CanOpenFile(file.string()));
    EXPECT_TRUE(FileExists(file.string()));  // the length is still readable
  }
  {
    LockHolder reader(file, "sh");
    ASSERT_EQ(reader.State(), "ready");
    EXPECT_TRUE(CanOpenFile(file.string()));
  }
  // Nothing stays open or locked: a writer can take the file right after the test.
  EXPECT_TRUE(CanOpenFile(file.string()));
  // A writer getting "ready" right away shows that CanOpenFile's shared lock was dropped when it
  // closed the descriptor.
  LockHolder writer(file, "ex");
  EXPECT_EQ(writer.State(), "ready");
}

TEST_F(DiagnosticsTest, UnreadableFileCannotBeOpened) {
  // Root bypasses the permission bits, so the open would succeed and the check would not hold.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path file = dir_ / "secret.aih";
  WriteFile(file, "x");
  // With no permissions, the length is still readable through the directory entry, but opening for
  // reading fails.
  fs::permissions(file, fs::perms::none);
  EXPECT_TRUE(FileExists(file.string()));
  EXPECT_FALSE(CanOpenFile(file.string()));
}

}  // namespace
}  // namespace tq
