// Conversion between the ANSI code page and UTF-8.
#include "shared/platform/AnsiText.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

TEST(AnsiText, LettersOfTheCodePageCrossBothWays) {
  EXPECT_EQ(AnsiToUtf8("caf\xE9 M\xFCller \x80"), "caf\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC"), "caf\xE9 M\xFCller \x80");
}

TEST(AnsiText, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("a\xE4\xB8\xAD"
                       "b"),
            "a?b");  // a CJK character
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80"
                       "b"),
            "a?b");                         // an emoji
  EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");     // cut sequence
  EXPECT_EQ(Utf8ToAnsi("\xFF\xFE"), "??");  // not UTF-8 at all
}

TEST(AnsiText, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

}  // namespace
}  // namespace tq
