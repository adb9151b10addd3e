// FindLast and GetVersionString.
#include "shared/diagnostics/DiagnosticsTestSupport.h"

namespace tq {
namespace {

using testing::DiagnosticsTest;

TEST_F(DiagnosticsTest, FindLast) {
  struct Case {
    std::string_view text, find;
    std::int32_t position;
  };
  const Case kCases[] = {
      {"C:\\Data\\settings.aih", "\\", 8},
      {"settings.aih", "\\", 0},
      {"/srv/share/lookup.aih", "/", 11},
      {"a", "a", -1},
      {"", "", -1},
      {"ab", "abc", -1},
      {"ab", "ab", 1},
      {"aaa", "aa", 2},
      {"ABab", "ab", 3},
      {"ABAB", "ab", 0},
      {"abcabc", "abc", 4},
      {"xyz", "", 0},
  };
  // CurrentEvent is reset before each case to show that FindLast marks itself even on its early
  // returns.
  for (const auto& c : kCases) {
    CurrentEvent = "Caller";
    EXPECT_EQ(FindLast(c.text, c.find), c.position) << c.text << " / " << c.find;
    EXPECT_EQ(CurrentEvent, "FindLast()");
  }
  // NUL bytes are ordinary characters to string_view. The last "\0" starts at index 3, so the
  // position is 4.
  EXPECT_EQ(FindLast(std::string_view("a\0b\0", 4), std::string_view("\0", 1)), 4);
  EXPECT_TRUE(ShownDialogs().empty());
}

TEST_F(DiagnosticsTest, GetVersionString) {
  struct Case {
    const char* version;
    const char* text;
  };
  // The last two cases check that the versions built into the two programs give three-part texts
  // with their leading zeros dropped.
  const Case kCases[] = {
      {"3.00.0009", "3.0.9"},
      {"3.00.0008", "3.0.8"},
      {"10.20.0300", "10.20.300"},
      {"0.0.0", "0.0.0"},
      {TQ_LOOKUPCONFIG_VERSION, "3.0.8"},
      {TQ_LOOKUPRUNNER_VERSION, "3.0.9"},
  };
  for (const auto& c : kCases) {
    SetProgramIdentity("AX Trelawneyquill", c.version);
    CurrentEvent = "LoadMainForm";
    EXPECT_EQ(GetVersionString(), c.text);
    EXPECT_EQ(CurrentEvent, "GetVersionString()");
  }
  EXPECT_EQ(ProgramTitle(), "AX Trelawneyquill");
  EXPECT_TRUE(ShownDialogs().empty());
}

TEST_F(DiagnosticsTest, MalformedVersionIsReportedAndGivesEmptyText) {
  // Each version breaks one rule: too few parts, a letter, nothing at all, an empty part, too many
  // parts, and a sign.
  for (const char* version : {"3.00", "3.x.1", "", "3..1", "1.2.3.4", "-1.0.0"}) {
    SetProgramIdentity("T", version);
    EXPECT_EQ(GetVersionString(), "") << version;
  }
  const auto shown = ShownDialogs();
  // Each malformed version is reported on its own, so there are six dialogs.
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0]["title"], "System Error");
  // The report names the routine, which has already marked itself.
  EXPECT_NE(shown[0]["text"].get<std::string>().find("Event       : GetVersionString()\r\n"
                                                     "Err Number  : 13\r\n"
                                                     "Description : Type mismatch\r\n"),
            std::string::npos);
  // The identity is set back to a well-formed version, so the last malformed one does not stay
  // behind.
  SetProgramIdentity("", "0.00.0000");
}

}  // namespace
}  // namespace tq
