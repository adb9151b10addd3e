// The Format engine against the documented examples of the Format function, and its limits.
#include "shared/platform/format/FormatEngine.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/platform/ComError.h"

namespace tq {
namespace {

// One table row: the value as text, the format expression, and the text FormatExpression must give
// for them.
struct Case {
  std::string_view value, expression, expected;
};

// Runs every row in [begin, end) under one locale. A ComError is reported as a failure carrying
// its number and description, so one throwing row does not stop the rows after it.
void Check(const Case* begin, const Case* end, const LocaleInfo& locale) {
  for (const Case* c = begin; c != end; ++c) {
    try {
      EXPECT_EQ(FormatExpression(c->value, c->expression, locale), c->expected)
          << "Format(\"" << c->value << "\", \"" << c->expression << "\")";
    } catch (const ComError& e) {
      ADD_FAILURE() << "Format(\"" << c->value << "\", \"" << c->expression << "\") threw "
                    << e.Number() << " " << e.Description();
    }
  }
}

// Halves round away from zero: "0.5" and "-0.5" under "0" give "1" and "-1", and "2.5" gives "3".
// "2.675" gives "2.68" only if the value is rounded as written, since the nearest double lies just
// below 2.675.
TEST(FormatExpression, UserDefinedNumbers) {
  // A comma right before the point, or at the end, divides by 1000 each: "#,##0," turns 1234567
  // into 1234.567 and shows "1,235". "99999" under "0.0E+0" rounds 9.9999 up to 10.0 and
  // renormalises to "1.0E+5".
  const Case kCases[] = {
      {"5459.4", "##,##0.00", "5,459.40"},
      {"334.9", "###0.00", "334.90"},
      {"5", "0.00%", "500.00%"},
      {"3.14159", "0.00", "3.14"},
      {"1234567", "#,##0", "1,234,567"},
      {"5", "0", "5"},
      {"-5", "0", "-5"},
      {"0.5", "0", "1"},
      {"-0.5", "0", "-1"},
      {"2.5", "0", "3"},
      {"2.675", "0.00", "2.68"},
      {"5", "0.00", "5.00"},
      {"-5", "0.00", "-5.00"},
      {"0.5", "0.00", "0.50"},
      {"5", "#,##0", "5"},
      {"5", "#,##0.00", "5.00"},
      {"-5", "#,##0.00", "-5.00"},
      {"0.5", "#,##0.00", "0.50"},
      {"5", "$#,##0;($#,##0)", "$5"},
      {"-5", "$#,##0;($#,##0)", "($5)"},
      {"0.5", "$#,##0;($#,##0)", "$1"},
      {"-5", "$#,##0.00;($#,##0.00)", "($5.00)"},
      {"0.5", "$#,##0.00;($#,##0.00)", "$0.50"},
      {"-5", "0%", "-500%"},
      {"0.5", "0%", "50%"},
      {"5", "0.00E+00", "5.00E+00"},
      {"-5", "0.00E+00", "-5.00E+00"},
      {"0.5", "0.00E+00", "5.00E-01"},
      {"5", "0.00E-00", "5.00E00"},
      {"0.5", "0.00E-00", "5.00E-01"},
      {"5459.4", "0.00E+00", "5.46E+03"},
      {"0", "0.00E+00", "0.00E+00"},
      {"99999", "0.0E+0", "1.0E+5"},
      {"1234567", "#,##0,", "1,235"},
      {"1234567", "0,,.0", "1.2"},
      {"1234567", "0.0,,", "1.2"},
      {"0", "#,###", ""},
      {"0.5", "#.##", ".5"},
      {"5", "#.##", "5."},
      {"1.5", "0.0#", "1.5"},
      {"1.25", "0.0#", "1.25"},
      {"5551234567", "(###) ###-####", "(555) 123-4567"},
      {"5", "0000", "0005"},
      {"5", "0,000", "0,005"},
      {"0", "0;(0);\\z\\e\\r\\o", "zero"},
      {"-3", "0;(0)", "(3)"},
      {"-3", "0;;", "-3"},
      {"0", "0.0;-0.0;", "0.0"},
      {"5", "\\#0", "#5"},
      {"5", "\"Nr. \"0", "Nr. 5"},
      {"-5", "\"a;b\"0", "-a;b5"},
      {"1234.5", ".00", "1234.50"},
      {"-0.001", "0.00", "0.00"},
      {"-0.001", "0.00;(0.00)", "(0.00)"},
      {"1E20", "0", "100000000000000000000"},
      {" 42 ", "000", "042"},
      {"N/A", "0.00", "N/A"},
      {"", "0.00", ""},
  };
  // The section is chosen by the sign before rounding: "-0.001" under "0.00;(0.00)" gives
  // "(0.00)". An empty second section ("0;;") falls back to the first with a minus, and an empty
  // third one to the first.
  Check(std::begin(kCases), std::end(kCases), LocaleInfo::EnglishUS());
}

// The expression keeps "," for grouping and "." for the decimal place, while input and output use
// the locale's separators: "1234,5" under "#,##0.00" gives "1.234,50". A negative Currency here
// takes a minus, not the parentheses of the US rows.
TEST(FormatExpression, NumbersUnderGerman) {
  const Case kCases[] = {
      {"1234567", "#,##0", "1.234.567"},
      {"1234,5", "#,##0.00", "1.234,50"},
      {"3,14159", "0.00", "3,14"},
      {"0,5", "0%", "50%"},
      {"1234,5", "Currency", "1.234,50 \x80"},
      {"-1234,5", "Currency", "-1.234,50 \x80"},
      {"1234,5", "Standard", "1.234,50"},
      {"1234,5", "General Number", "1234,5"},
  };
  Check(std::begin(kCases), std::end(kCases), LocaleInfo::German());
}

// Names match whatever their case. Yes/No, True/False and On/Off give the first word for any
// nonzero number (5, -1, 2) and the second for zero. 36526 is read as a day number, giving
// 1/1/2000, and 0.5 as half a day, so Long Time shows noon.
TEST(FormatExpression, NamedFormats) {
  const Case kCases[] = {
      {"1234.5", "Currency", "$1,234.50"},
      {"-1234.5", "Currency", "($1,234.50)"},
      {"1234.5", "currency", "$1,234.50"},
      {"1234.567", "Fixed", "1234.57"},
      {"0.5", "Fixed", "0.50"},
      {"-1234.567", "Fixed", "-1234.57"},
      {"1234.5", "Standard", "1,234.50"},
      {"0.4", "Percent", "40.00%"},
      {"1234.5", "Scientific", "1.23E+03"},
      {"1234.50", "General Number", "1234.5"},
      {"0", "Yes/No", "No"},
      {"5", "YES/NO", "Yes"},
      {"-1", "True/False", "True"},
      {"0", "True/False", "False"},
      {"0", "On/Off", "Off"},
      {"2", "On/Off", "On"},
      {"abc", "Yes/No", "abc"},
      {"abc", "Fixed", "abc"},
      {"36526", "Short Date", "1/1/2000"},
      {"0.5", "Long Time", "12:00:00 PM"},
      {"2020-03-05", "Short Date", "3/5/2020"},
      {"2020-03-05", "Long Date", "Thursday, March 5, 2020"},
      {"2020-03-05", "Medium Date", "5-Mar-20"},
      {"2020-03-05 17:04:23", "General Date", "3/5/2020 5:04:23 PM"},
      {"2020-03-05", "General Date", "3/5/2020"},
      {"17:04:23", "General Date", "5:04:23 PM"},
      {"17:04:23", "Long Time", "5:04:23 PM"},
      {"17:04:23", "Medium Time", "05:04 PM"},
      {"17:04:23", "Short Time", "17:04"},
  };
  Check(std::begin(kCases), std::end(kCases), LocaleInfo::EnglishUS());
}

// On 2020-03-05, "q y w ww" gives quarter 1, day of the year 65 (31 + 29 + 5 in a leap year),
// weekday 5 (Thursday, Sunday being 1) and week 10, counting the week holding 1 January as week 1.
TEST(FormatExpression, DatesAndTimes) {
  // Two-digit years 20 and 45 fall in different centuries. A date under a number format gives its
  // day number ("2000-01-01" is 36526), and "0.25" under a time format is a quarter day, 06:00.
  const Case kCases[] = {
      {"1/27/1993", "dddd, mmm d yyyy", "Wednesday, Jan 27 1993"},
      {"17:04:23", "h:m:s", "17:4:23"},
      {"17:04:23", "hh:mm:ss AMPM", "05:04:23 PM"},
      {"17:04:23", "hh:mm:ss AM/PM", "05:04:23 PM"},
      {"5:04:23 AM", "hh:nn:ss am/pm", "05:04:23 am"},
      {"2020-03-05 17:04:23", "yyyy-mm-dd hh:nn:ss", "2020-03-05 17:04:23"},
      {"2020-03-05 17:04:23", "h A/P", "5 P"},
      {"2020-03-05 09:04:23", "h a/p", "9 a"},
      {"2020-03-05", "q y w ww", "1 65 5 10"},
      {"2020-03-05", "ddd d mmmm yy", "Thu 5 March 20"},
      {"2020-03-05", "mm/dd/yy", "03/05/20"},
      {"2020-03-05", "ddddd", "3/5/2020"},
      {"2020-03-05", "dddddd", "Thursday, March 5, 2020"},
      {"2020-03-05 17:04:23", "c", "3/5/2020 5:04:23 PM"},
      {"2020-03-05 17:04:23", "ttttt", "5:04:23 PM"},
      {"2020-03-05 17:04:23", "mm:ss", "03:23"},
      // m and mm are minutes only after an hour code, separators and literals between.
      {"1900-01-01 12:36:00", "mm :mm:ss", "01 :01:00"},
      {"1900-01-01 12:36:00", "mm :ss:mm", "01 :00:01"},
      {"1900-01-01 12:36:00", "hh:mm", "12:36"},
      {"1900-01-01 12:36:00", "hh :mm:mm", "12 :36:01"},
      {"1900-01-01 12:36:00", "dd :mm:nn", "01 :01:36"},
      {"1900-01-01 12:36:00", "mm:ss", "01:00"},
      {"1900-01-01 12:36:00", "h\"h\"m", "12h36"},
      {"3/5/20", "yyyy", "2020"},
      {"3/5/45", "yyyy", "1945"},
      {"2000-01-01", "0", "36526"},
      {"36526", "yyyy-mm-dd", "2000-01-01"},
      {"0.25", "hh:nn", "06:00"},
      {"2020-03-05", "\\d\\a\\y d", "day 5"},
      {"2020-03-05", "\"Date: \"d", "Date: 5"},
      {"2/30/2020", "dd", "2/30/2020"},  // not a date: text, unchanged
  };
  Check(std::begin(kCases), std::end(kCases), LocaleInfo::EnglishUS());
}

// "/" in an expression stands for the locale's date separator, so "dd/mm/yyyy" gives "05.03.2020".
// Long Time follows the locale's pattern, so "17:04" gains its seconds.
TEST(FormatExpression, DatesUseTheLocalesNames) {
  const Case kCases[] = {
      {"05.03.2020", "Short Date", "05.03.2020"},
      {"2020-03-05", "Long Date", "Donnerstag, 5. M\xE4rz 2020"},
      {"05.03.2020", "dddd", "Donnerstag"},
      {"05.03.2020", "mmmm", "M\xE4rz"},
      {"05.03.2020", "dd/mm/yyyy", "05.03.2020"},
      {"31.12.2020", "yyyy-mm-dd", "2020-12-31"},  // reads as a date, not as 31122020
      {"05.03.2020 17:04:23", "General Date", "05.03.2020 17:04:23"},
      {"17:04", "Long Time", "17:04:00"},
  };
  Check(std::begin(kCases), std::end(kCases), LocaleInfo::German());
}

// Without "!" the placeholders fill from the right, so "ab" under "@@@@" is "  ab". "&" leaves out
// what "@" would fill with a blank. Upper-casing reaches bytes above 127. An empty value takes the
// second section, and an empty expression returns the value unchanged.
TEST(FormatExpression, TextCodes) {
  // Trace "ab" under "@\\x@@": three placeholders for two characters, so the first gets the blank,
  // giving " xab"; with "!" the last does, giving "axb ".
  const Case kCases[] = {
      {"HELLO", "<", "hello"},
      {"This is it", ">", "THIS IS IT"},
      {"caf\xE9", ">", "CAF\xC9"},
      {"ab", "@@@@", "  ab"},
      {"ab", "!@@@@", "ab  "},
      {"ab", "&&&&", "ab"},
      {"abcdef", "@@", "abcdef"},
      {"abcdef", "!@@", "abcdef"},
      {"5551234", "@@@-@@@@", "555-1234"},
      {"abc", "(@@@)", "(abc)"},
      {"", "@;\\e\\m\\p\\t\\y", "empty"},
      {"x", "@;\\e\\m\\p\\t\\y", "x"},
      {"abc", "", "abc"},
      {"N/A", "dd", "N/A"},
      // Characters beyond the placeholders come after everything else, in either direction.
      {"testing", "@\\x", "txesting"},
      {"testing", "\\x@\\x@", "xtxesting"},
      {"testing", "!@\\x", "txesting"},
      {"5551234567", "@@@-@@@@", "555-1234567"},
      {"ab", "@\\x@@", " xab"},
      {"ab", "!@\\x@@", "axb "},
      // The first case marker holds.
      {"testing", "<&>&", "testing"},
      {"TeStInG", ">&<&", "TESTING"},
  };
  Check(std::begin(kCases), std::end(kCases), LocaleInfo::EnglishUS());
}

// The DecimalValue has 18 significant digits, more than a double holds, and its ".5" rounds up in
// full. true counts as -1 under a number format. Null takes a fourth section when there is one,
// and "" otherwise.
TEST(FormatValue, TypedValues) {
  const LocaleInfo us = LocaleInfo::EnglishUS();
  EXPECT_EQ(FormatValue(std::int64_t{1234567}, ParseFormat("#,##0"), us), "1,234,567");
  EXPECT_EQ(FormatValue(DecimalValue{"12345678901234567.5"}, ParseFormat("0"), us),
            "12345678901234568");
  EXPECT_EQ(FormatValue(true, ParseFormat("0"), us), "-1");
  EXPECT_EQ(FormatValue(true, ParseFormat("Yes/No"), us), "Yes");
  EXPECT_EQ(
      FormatValue(DateTimeValue{2020, 3, 5, 17, 4, 23}, ParseFormat("yyyy-mm-dd hh:nn:ss"), us),
      "2020-03-05 17:04:23");
  EXPECT_EQ(FormatValue(NullValue{}, ParseFormat("0;-0;0;\\N\\u\\l\\l"), us), "Null");
  EXPECT_EQ(FormatValue(NullValue{}, ParseFormat("0"), us), "");
  EXPECT_EQ(FormatValue(std::string("x"), ParseFormat(">"), us), "X");
}

TEST(ParseFormat, SectionsAndTokens) {
  // Only unquoted semicolons split sections, and a quoted literal becomes a single token holding
  // its text without the quotes.
  const FormatExpr f = ParseFormat("#,##0.00;(#,##0.00);\"zero\";\"n/a\"");
  ASSERT_EQ(f.sections.size(), 4u);
  EXPECT_EQ(f.sections[0].kind, FormatSectionKind::Number);
  EXPECT_EQ(f.sections[2].tokens.size(), 1u);
  EXPECT_EQ(f.sections[2].tokens[0].text, "zero");
  // The tokens of "hh:mm" are hh, ":" and mm, so index 2 is the minute code.
  EXPECT_EQ(ParseFormat("hh:mm").sections[0].tokens[2].kind, FormatTokenKind::Minute2);
  EXPECT_EQ(ParseFormat("mm/dd").sections[0].tokens[0].kind, FormatTokenKind::Month2);
  EXPECT_EQ(ParseFormat(">@").sections[0].kind, FormatSectionKind::Text);
  EXPECT_EQ(ParseFormat("LONG DATE").named, NamedFormat::LongDate);
}

// Each row must throw a ComError with the given number; giving a result at all is a failure.
TEST(FormatExpression, ErrorsAndLimits) {
  const LocaleInfo us = LocaleInfo::EnglishUS();
  struct ErrorCase {
    std::string value, expression;
    int number;
  };
  const ErrorCase kCases[] = {
      {"5", "0;0;0;0;0", 5},  // five sections
      {"1E10", "yyyy", 6},    // no such date
      {"-1E10", "General Date", 6},
      {"1", "0" + std::string(40000, '%'), 14},  // 80000 digits
      {"", std::string(70000, '@'), 14},         // 70000 blanks
  };
  for (const auto& c : kCases) {
    try {
      const std::string out = FormatExpression(c.value, c.expression, us);
      // Both texts are cut to 20 characters, since the long expressions would flood the log.
      ADD_FAILURE() << c.expression.substr(0, 20) << " gave " << out.substr(0, 20);
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.expression.substr(0, 20);
    }
  }
  // Date codes that each expand into a long date stay within the bound too.
  EXPECT_THROW(FormatExpression("2020-03-05", std::string(30000, 'd') + "mmmm", us), ComError);
}

// An ISO text loses its fraction of a second, a time alone gets the date 1899-12-30, and "12:30
// am" is hour 0. Each text in the list below must give nothing.
TEST(ReadDateText, Cases) {
  const LocaleInfo us = LocaleInfo::EnglishUS();
  EXPECT_EQ(ReadDateText("3/5/2020", us), (DateTimeValue{2020, 3, 5, 0, 0, 0}));
  EXPECT_EQ(ReadDateText("2020-03-05T17:04:23.123", us), (DateTimeValue{2020, 3, 5, 17, 4, 23}));
  EXPECT_EQ(ReadDateText("3/5/2020 5:04:23 PM", us), (DateTimeValue{2020, 3, 5, 17, 4, 23}));
  EXPECT_EQ(ReadDateText("12:30 am", us), (DateTimeValue{1899, 12, 30, 0, 30, 0}));
  EXPECT_EQ(ReadDateText("05.03.2020", LocaleInfo::German()), (DateTimeValue{2020, 3, 5, 0, 0, 0}));
  for (std::string_view bad : {"", "2020", "13/1/2020", "2/30/2020", "25:00", "1:2", "3/5/2020 x",
                               "1.234.567", "13:00 PM", "3/5/-2020"}) {
    EXPECT_FALSE(ReadDateText(bad, us).has_value()) << bad;
  }
}

// At most 15 significant digits: 0.1 + 0.2 shows "0.3", and 1/3 shows fifteen threes.
// 123456789012345 has 15 digits and stays plain; 1e15 needs 16 and switches to "1E+15". Small
// numbers switch as well, with a two-digit exponent ("1.5E-07").
TEST(GeneralNumberText, Cases) {
  const LocaleInfo us = LocaleInfo::EnglishUS();
  struct NumberCase {
    double value;
    std::string_view text;
  };
  const NumberCase kCases[] = {
      {12.5, "12.5"},      {100, "100"},
      {-0.5, "-0.5"},      {0, "0"},
      {0.1 + 0.2, "0.3"},  {1.0 / 3, "0.333333333333333"},
      {1e20, "1E+20"},     {123456789012345, "123456789012345"},
      {1e15, "1E+15"},     {0.0001, "0.0001"},
      {1.5e-7, "1.5E-07"},
  };
  for (const auto& c : kCases) EXPECT_EQ(GeneralNumberText(c.value, us), c.text) << c.value;
  EXPECT_EQ(GeneralNumberText(12.5, LocaleInfo::German()), "12,5");
}

}  // namespace
}  // namespace tq
