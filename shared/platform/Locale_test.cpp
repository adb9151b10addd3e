// Reading numbers in a locale, and the locale reader.
#include "shared/platform/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tq {
namespace {

// Each case pairs a text with a locale choice and its expected result; nullopt means the text must
// be rejected.
TEST(ParseLocaleNumber, Cases) {
  struct Case {
    const char* text;
    bool german;
    std::optional<double> value;
  };
  // "12.5" in German gives 125 because '.' is the thousands separator there. ",5" in US English
  // fails because a separator counts only after a digit.
  const Case kCases[] = {
      {"007", false, 7},
      {" 12.5 ", false, 12.5},
      {"-3", false, -3},
      {"+4", false, 4},
      {"1,234.5", false, 1234.5},
      {"1E3", false, 1000},
      {"2.5e-1", false, 0.25},
      {"12,5", true, 12.5},
      {"1.234,5", true, 1234.5},
      {"", false, std::nullopt},
      {"   ", false, std::nullopt},
      {"abc", false, std::nullopt},
      {"1.2.3", false, std::nullopt},
      {"12a", false, std::nullopt},
      {"1E", false, std::nullopt},
      {".", false, std::nullopt},
      {",5", false, std::nullopt},
      {"12.5", true, 125},
      {"-", false, std::nullopt},
      {"4711", true, 4711},
  };
  for (const auto& c : kCases) {
    const auto locale = c.german ? LocaleInfo::German() : LocaleInfo::EnglishUS();
    // The quoted text is streamed into the failure message, so a failing row can be identified.
    EXPECT_EQ(ParseLocaleNumber(c.text, locale), c.value) << '"' << c.text << '"';
  }
}

TEST(ReadProcessLocale, PosixLocaleReadsAsEnglishUS) {
  // This leaves LC_ALL set to "C" in the environment for the rest of the test process.
  setenv("LC_ALL", "C", 1);
  const LocaleInfo l = ReadProcessLocale();
  EXPECT_EQ(l.decimalSeparator, ".");
  EXPECT_EQ(l.shortDatePattern, "m/d/yyyy");
  EXPECT_EQ(l.dayNames[1], "Monday");
}

}  // namespace
}  // namespace tq
