// Letter case of the ANSI code page (Windows-1252 in the tests).
#include "shared/platform/format/AnsiCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tq {
namespace {

TEST(AnsiCase, UpperAndLowerFollowTheCodePage) {
  struct Case {
    std::string_view text, upper, lower;
  };
  const Case kCases[] = {
      {"h\xE9llo", "H\xC9LLO", "h\xE9llo"},
      {"\xC0\xC9\xD6\xDE", "\xC0\xC9\xD6\xDE", "\xE0\xE9\xF6\xFE"},
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"},  // s/oe/z caron, y diaeresis
      {"\xDF", "\xDF", "\xDF"},                          // sharp s has no one-byte upper
      {"\xD7\xF7\xB5", "\xD7\xF7\xB5", "\xD7\xF7\xB5"},  // signs and micro stay
      {"abc XYZ 123 [_]", "ABC XYZ 123 [_]", "abc xyz 123 [_]"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UpperAnsi(c.text), c.upper) << c.text;
    EXPECT_EQ(LowerAnsi(c.text), c.lower) << c.text;
  }
  EXPECT_EQ(UpperAnsiChar('\xE9'), '\xC9');
  EXPECT_EQ(LowerAnsiChar('\xC9'), '\xE9');
}

TEST(AnsiCase, CompareIgnoresCaseAndOrdersTotally) {
  EXPECT_LT(CompareTextNoCase("apple", "Banana"), 0);
  EXPECT_GT(CompareTextNoCase("banana", "Apple"), 0);
  EXPECT_LT(CompareTextNoCase("app", "APPLE"), 0);
  EXPECT_LT(CompareTextNoCase("_x", "a"), 0);
  EXPECT_EQ(CompareTextNoCase("same", "same"), 0);
  // Equal but for case: still a definite order, the same both ways round.
  EXPECT_NE(CompareTextNoCase("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_EQ(CompareTextNoCase("\xE9t\xE9", "\xC9T\xC9"),
            -CompareTextNoCase("\xC9T\xC9", "\xE9t\xE9"));

  std::vector<std::string> items{"zeta", "Alpha", "beta", "\xC9T\xC9", "Gamma", "alpha"};
  std::sort(items.begin(), items.end(),
            [](const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) < 0; });
  const std::vector<std::string> expected{"Alpha", "alpha", "beta", "Gamma", "zeta", "\xC9T\xC9"};
  EXPECT_EQ(items, expected);
}

}  // namespace
}  // namespace tq
