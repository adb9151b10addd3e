// "The user's locale": separators, date and time patterns and names, read once from the
// process's POSIX locale into a plain struct. Code that formats takes the struct, so tests
// can use any locale without installing it. All texts are in the ANSI code page.
//
// Patterns use the codes of the Format function ("m/d/yyyy", "dddd, mmmm d, yyyy",
// "h:nn:ss AM/PM"), so the Format engine renders them like any user-defined format.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

struct LocaleInfo {
  std::string decimalSeparator = ".";
  std::string thousandsSeparator = ",";
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  std::string shortDatePattern = "m/d/yyyy";
  std::string mediumDatePattern = "d-mmm-yy";
  std::string longDatePattern = "dddd, mmmm d, yyyy";
  std::string longTimePattern = "h:nn:ss AM/PM";
  std::string mediumTimePattern = "hh:nn AM/PM";
  std::string shortTimePattern = "hh:nn";
  std::string amDesignator = "AM";
  std::string pmDesignator = "PM";
  std::string currencySymbol = "$";
  bool currencySymbolFirst = true;          // "$1.00" rather than "1.00 $"
  bool currencySpaceSeparated = false;      // "1,00 EUR" puts a blank between
  bool currencyNegativeParentheses = true;  // "($1.00)" rather than "-$1.00"
  int currencyDigits = 2;
  std::array<std::string, 7> dayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  std::array<std::string, 7> abbreviatedDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 12> monthNames{"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
  std::array<std::string, 12> abbreviatedMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

  // United States English, the locale the original programs were written under.
  static LocaleInfo EnglishUS();
  // German (Germany): decimal comma, "." grouping, "dd.mm.yyyy", 24-hour times.
  static LocaleInfo German();
};

// The process's locale (setlocale(LC_ALL, "") on first use), read once. The "C" and "POSIX"
// locales read as EnglishUS().
const LocaleInfo& UserLocale();
// Reads the locale named by the process environment afresh (for tests of the reader).
LocaleInfo ReadProcessLocale();

// The number a text reads as, when it reads wholly as one in the locale: blanks around it, a
// leading sign, digits with the locale's thousands separators, one decimal separator, an
// exponent ("1E5", "2.5e-3"). Returns nothing for anything else, including the empty text.
std::optional<double> ParseLocaleNumber(std::string_view text, const LocaleInfo& locale);

}  // namespace tq
