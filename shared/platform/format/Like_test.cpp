// Whole-text pattern matching.
#include "shared/platform/format/Like.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/platform/ComError.h"

namespace tq {
namespace {

// Rows hold the pattern first, but Like takes the text first. "[]" consumes nothing, so "a[]b"
// matches "ab". "[!]" negates an empty list into every byte, so "x[!]" matches "xy". A "-" at
// either end of a list, and "*", "#" and "?" inside one, stand for themselves.
TEST(Like, Cases) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  const Case kCases[] = {
      {"n/a", "N/A", false},
      {"N/A", "N/A", true},
      {"N/A", "N/A ", false},
      {"*UNKNOWN*", "X UNKNOWN Y", true},
      {"*UNKNOWN*", "UNKNOWN", true},
      {"*UNKNOWN*", "UNKNOW", false},
      {"*UNKNOWN*", "unknown", false},
      {"#", "7", true},
      {"#", "a", false},
      {"##", "7", false},
      {"Acme #*", "Acme 1 Ltd", true},
      {"Acme #*", "Acme X Ltd", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "", false},
      {"a*", "a", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXcYb", false},
      {"*b", "abab", true},
      {"a**b", "ab", true},
      {"*a*", "bbb", false},
      {"[A-Z]", "Q", true},
      {"[A-Z]", "q", false},
      {"[!A-Z]", "q", true},
      {"[!A-Z]", "Q", false},
      {"[a-cx]", "x", true},
      {"[a-cx]", "d", false},
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"a[]b", "ab", true},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[#]", "#", true},
      {"[#]", "1", false},
      {"[?]", "a", false},
      {"]", "]", true},
      {"[[]", "[", true},
      {"x[!]", "xy", true},
      {"\xE9t\xE9", "\xC9T\xC9", false},
      {"[\xC0-\xDE]", "\xC9", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Like(c.text, c.pattern), c.matches)
        << '"' << c.text << "\" like \"" << c.pattern << '"';
  }
}

// Each pattern has an unclosed "[" or a descending range, even after stars. Every one must throw
// 93 with the same description.
TEST(Like, InvalidPatternsThrow93) {
  for (std::string_view pattern : {"[abc", "[z-a]", "a[", "[!", "x*[9-0]*"}) {
    try {
      Like("abc", pattern);
      ADD_FAILURE() << pattern;
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 93) << pattern;
      EXPECT_EQ(e.Description(), "Invalid pattern string");
    }
  }
}

// The matcher only retries from the last star, so this costs at most about 20000 times 22 steps.
TEST(Like, ManyStarsStayPolynomial) {
  // Exponential backtracking would not finish on this within the test's lifetime.
  const std::string text(20000, 'a');
  EXPECT_FALSE(Like(text, "*a*a*a*a*a*a*a*a*a*a*b"));
  EXPECT_TRUE(Like(text + "b", "*a*a*a*a*a*a*a*a*a*a*b"));
}

// One parsed pattern serves several texts. Each "#" takes exactly one digit, so "INV-202" is one
// short, and "inv" fails on case.
TEST(LikePattern, CompiledOnceMatchesMany) {
  const LikePattern p("INV-####");
  EXPECT_TRUE(p.Matches("INV-2024"));
  EXPECT_FALSE(p.Matches("INV-202"));
  EXPECT_FALSE(p.Matches("inv-2024"));
}

}  // namespace
}  // namespace tq
