// The Format engine: format expressions in the format-code syntax of the Format function.
//
//   named formats     General Number, Currency, Fixed, Standard, Percent, Scientific, Yes/No,
//                     True/False, On/Off, General Date, Long/Medium/Short Date,
//                     Long/Medium/Short Time (names in any case)
//   number codes      0 # . , % E- E+ e- e+; commas right before the decimal point divide by 1000
//   date/time codes   c d dd ddd dddd ddddd dddddd w ww m mm mmm mmmm q y yy yyyy h hh n nn s ss
//                     ttttt AM/PM am/pm A/P a/p AMPM : /   (m and mm after h or hh are minutes)
//   text codes        @ & < > ! (the first of < and > holds; text beyond the placeholders
//                     follows everything else)
//   everywhere        \x one literal character, "text" literal text, other characters as
//                     themselves; up to four sections separated by ";"
//
// An expression is parsed once into a FormatExpr; rendering takes it, the value and the
// locale. Nothing is read from the process's locale here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform/Locale.h"
#include "shared/platform/Value.h"

namespace tq {

enum class FormatTokenKind : unsigned char {
  Literal,
  // numbers
  Digit0,
  DigitHash,
  DecimalPoint,
  Thousands,
  Percent,
  Exponent,
  // dates and times
  DateSeparator,
  TimeSeparator,
  GeneralDate,
  Day,
  Day2,
  DayAbbrev,
  DayName,
  ShortDate,
  LongDate,
  Weekday,
  WeekOfYear,
  Month,
  Month2,
  MonthAbbrev,
  MonthName,
  Quarter,
  DayOfYear,
  Year2,
  Year4,
  Hour,
  Hour2,
  Minute,
  Minute2,
  Second,
  Second2,
  LongTime,
  AmPmUpper,
  AmPmLower,
  APUpper,
  APLower,
  AmPmLocale,
  // texts
  TextCharOrSpace,
  TextCharOrNothing,
  TextLower,
  TextUpper,
  TextLeftToRight,
};

struct FormatToken {
  FormatTokenKind kind = FormatTokenKind::Literal;
  std::string text;  // Literal: the characters; Exponent: "E+", "E-", "e+" or "e-"
};

enum class FormatSectionKind : unsigned char { Number, Date, Text };

struct FormatSection {
  std::vector<FormatToken> tokens;
  FormatSectionKind kind = FormatSectionKind::Number;
  bool empty = true;  // nothing between the semicolons
};

enum class NamedFormat : unsigned char {
  None,
  GeneralNumber,
  Currency,
  Fixed,
  Standard,
  Percent,
  Scientific,
  YesNo,
  TrueFalse,
  OnOff,
  GeneralDate,
  LongDate,
  MediumDate,
  ShortDate,
  LongTime,
  MediumTime,
  ShortTime,
};

struct FormatExpr {
  NamedFormat named = NamedFormat::None;
  std::vector<FormatSection> sections;  // none for a named format or the empty expression
};

// The longest text a format renders; longer output throws ComError(14, "Out of string space").
inline constexpr std::size_t kMaxFormatOutput = 64 * 1024;

// Reads an expression. Throws ComError(5, "Invalid procedure call or argument") for more than
// four sections.
FormatExpr ParseFormat(std::string_view expression);

// Formats a value. Numbers (integers, reals, decimals, truth values as -1 and 0) take number
// sections, dates take date sections, and each converts to the other through the date serial
// (days since 1899-12-30). A text is formatted by the text codes only; under number or date
// codes it is returned unchanged. Null gives the fourth section of a number format, or the
// second of a text format, or "". Throws ComError(6, "Overflow") for a number outside the
// dates 100-01-01 to 9999-12-31 under date codes, ComError(5, ...) for an impossible date,
// ComError(14, ...) past kMaxFormatOutput.
std::string FormatValue(const Value& value, const FormatExpr& format, const LocaleInfo& locale);

// Formats a text the way the lookup receives its values: as a number when it reads wholly as
// one in the locale, as a date or time when it reads as one (see ReadDateText), otherwise as
// text. A text that reads both as a number and as a complete date ("31.12.2020" under a
// locale whose thousands separator is ".") is a date. The empty expression returns the text.
// Throws as ParseFormat and FormatValue do.
std::string FormatExpression(std::string_view value, std::string_view expression,
                             const LocaleInfo& locale);

// The date or time a text reads as: a date in the order of the locale's short date pattern
// (day, month and year separated by the locale's date separator, "/", "-" or "."; two-digit
// years 00-29 are 20xx, 30-99 19xx) or in ISO form yyyy-mm-dd, optionally followed by a time
// ("h:nn", "h:nn:ss", with AM/PM or the locale's designators), or a time alone (which carries
// the date 1899-12-30). Nothing for anything else.
std::optional<DateTimeValue> ReadDateText(std::string_view text, const LocaleInfo& locale);

// A real number as the Format function's "General Number" shows it: up to 15 significant
// digits, no trailing zeros, the locale's decimal separator, no grouping, and scientific form
// ("1.5E+20", "1E-07") for very large and very small numbers.
std::string GeneralNumberText(double value, const LocaleInfo& locale);

}  // namespace tq
