// Database values as text.
#include "shared/platform/format/ValueText.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

// Each row picks German or US English by its flag. A decimal loses its padding zeros, and "-0.000"
// its sign. A 1899-12-30 value shows only its time, even 00:00:00. A date at midnight shows only
// its date, and texts keep their blanks.
TEST(ValueToText, Cases) {
  struct Case {
    Value value;
    bool german;
    std::string text;
  };
  const Case kCases[] = {
      {NullValue{}, false, ""},
      {std::int64_t{4711}, false, "4711"},
      {std::int64_t{-3}, true, "-3"},
      {12.5, false, "12.5"},
      {12.5, true, "12,5"},
      {1234567.25, false, "1234567.25"},
      {DecimalValue{"12.50"}, false, "12.5"},
      {DecimalValue{"12.50"}, true, "12,5"},
      {DecimalValue{"-0012.000"}, false, "-12"},
      {DecimalValue{"-0.000"}, false, "0"},
      {DecimalValue{"junk"}, false, "junk"},
      {DateTimeValue{2020, 3, 5, 0, 0, 0}, false, "3/5/2020"},
      {DateTimeValue{2020, 3, 5, 17, 4, 23}, false, "3/5/2020 5:04:23 PM"},
      {DateTimeValue{2020, 3, 5, 17, 4, 23}, true, "05.03.2020 17:04:23"},
      {DateTimeValue{2020, 3, 5, 0, 0, 0}, true, "05.03.2020"},
      {DateTimeValue{1899, 12, 30, 17, 4, 23}, false, "5:04:23 PM"},
      {DateTimeValue{1899, 12, 30, 0, 0, 0}, true, "00:00:00"},
      {true, false, "True"},
      {false, true, "False"},
      {std::string(" smith  "), false, " smith  "},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ValueToText(c.value, c.german ? LocaleInfo::German() : LocaleInfo::EnglishUS()),
              c.text)
        << c.text;
  }
}

}  // namespace
}  // namespace tq
