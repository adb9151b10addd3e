// Locale presets, the reader of the POSIX locale, and locale-aware number reading.
#include "shared/platform/Locale.h"

#include <langinfo.h>

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstring>

#include "shared/platform/AnsiText.h"

namespace tq {

// The defaults written in the LocaleInfo struct are the United States English values, so a
// value-initialized struct is this preset.
LocaleInfo LocaleInfo::EnglishUS() { return LocaleInfo{}; }

// Starts from the US defaults and overwrites every field that differs; currencyDigits and
// timeSeparator keep their defaults (2 and ":").
LocaleInfo LocaleInfo::German() {
  LocaleInfo l;
  l.decimalSeparator = ",";
  l.thousandsSeparator = ".";
  l.dateSeparator = ".";
  l.shortDatePattern = "dd.mm.yyyy";
  l.mediumDatePattern = "dd. mmm yy";
  l.longDatePattern = "dddd, d. mmmm yyyy";
  l.longTimePattern = "hh:nn:ss";
  l.mediumTimePattern = "hh:nn";
  l.shortTimePattern = "hh:nn";
  l.amDesignator = "";
  l.pmDesignator = "";
  l.currencySymbol = "\x80";  // the euro sign in Windows-1252
  l.currencySymbolFirst = false;
  l.currencySpaceSeparated = true;
  l.currencyNegativeParentheses = false;
  l.dayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  l.abbreviatedDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  l.monthNames = {"Januar", "Februar", "M\xE4rz",   "April",   "Mai",      "Juni",
                  "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  l.abbreviatedMonthNames = {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun",
                             "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
  return l;
}

namespace {

// Texts from nl_langinfo arrive in the locale's own character set; the programs want ANSI.
std::string LangInfo(nl_item item) {
  // nl_langinfo reads the process locale as set by setlocale, so this is only meaningful after
  // ReadProcessLocale has called setlocale(LC_ALL, "").
  const char* s = nl_langinfo(item);
  return Utf8ToAnsi(s ? s : "");
}

// A null name counts as POSIX. The "C." prefix also catches variants such as "C.UTF-8", so they
// too read as EnglishUS.
bool IsPosixLocale(const char* name) {
  return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

// Turns a strftime pattern ("%d.%m.%Y", "%H:%M:%S") into Format-function codes.
std::string PatternFromStrftime(std::string_view p) {
  // For example, "%d.%m.%Y" becomes "dd.mm.yyyy" and "%H:%M:%S" becomes "hh:nn:ss".
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Literal text, and a lone '%' at the very end, are copied through unchanged.
    if (p[i] != '%' || i + 1 >= p.size()) {
      // Letters are escaped with a backslash so the Format engine prints them literally rather
      // than reading them as codes; "%Hh%M" becomes "hh\hnn".
      if (std::isalpha(static_cast<unsigned char>(p[i]))) out += '\\';
      out += p[i];
      continue;
    }
    char c = p[++i];
    // The E and O modifiers select alternative eras or digits, which Format cannot express, so
    // "%Ey" is read as plain "%y".
    if ((c == 'E' || c == 'O') && i + 1 < p.size()) c = p[++i];
    switch (c) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "mm";
        break;
      case 'b':
      case 'h':
        out += "mmm";
        break;
      case 'B':
        out += "mmmm";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'y':
        out += "yy";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'H':
        out += "hh";
        break;
      case 'k':
        out += "h";
        break;
      case 'I':
        out += "hh";
        break;
      case 'l':
        out += "h";
        break;
      case 'M':
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      case 'p':
        out += "AM/PM";
        break;
      case 'T':
        out += "hh:nn:ss";
        break;
      case 'R':
        out += "hh:nn";
        break;
      case 'D':
        out += "mm/dd/yy";
        break;
      case 'F':
        out += "yyyy-mm-dd";
        break;
      case '%':
        out += '%';
        break;
      default:
        break;  // time zones and the like have no Format code
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Trailing blanks are trimmed just before this return, so a pattern such as "%H:%M:%S %Z" gives
  // "hh:nn:ss" rather than leaving a blank where the dropped zone stood.
  return out;
}

}  // namespace

LocaleInfo ReadProcessLocale() {
  // This changes the locale of the whole process for every later C library call, not just for this
  // reader.
  std::setlocale(LC_ALL, "");
  LocaleInfo l = LocaleInfo::EnglishUS();
  // Each category is checked on its own, so a locale that sets only LC_TIME keeps the US number
  // and currency settings.
  if (!IsPosixLocale(std::setlocale(LC_NUMERIC, nullptr))) {
    l.decimalSeparator = LangInfo(RADIXCHAR);
    l.thousandsSeparator = LangInfo(THOUSEP);
    // An empty radix would make every decimal number unreadable by ParseLocaleNumber, so "." is
    // kept instead.
    if (l.decimalSeparator.empty()) l.decimalSeparator = ".";
  }
  if (!IsPosixLocale(std::setlocale(LC_TIME, nullptr))) {
    l.shortDatePattern = PatternFromStrftime(nl_langinfo(D_FMT));
    l.longTimePattern = PatternFromStrftime(nl_langinfo(T_FMT));
    const std::string ampm = LangInfo(AM_STR);
    l.amDesignator = ampm;
    l.pmDesignator = LangInfo(PM_STR);
    // The short date pattern counts as month first when it begins with "m": "%m/%d/%y" becomes
    // "mm/dd/yy", which gives the US-style long pattern.
    const bool monthFirst = l.shortDatePattern.rfind("m", 0) == 0;
    l.longDatePattern = monthFirst ? "dddd, mmmm d, yyyy" : "dddd, d mmmm yyyy";
    l.shortTimePattern = "hh:nn";
    l.mediumTimePattern = ampm.empty() ? "hh:nn" : "hh:nn AM/PM";
    // The separator is the first character that is neither a letter nor a backslash. For
    // "dd.mm.yyyy" that is "."; a pattern with no such character keeps "/".
    for (char c : l.shortDatePattern) {
      if (!std::isalpha(static_cast<unsigned char>(c)) && c != '\\') {
        l.dateSeparator = std::string(1, c);
        break;
      }
    }
    // DAY_1 is Sunday, which matches index 0 of dayNames; MON_1 is January.
    for (int i = 0; i < 7; ++i) {
      l.dayNames[i] = LangInfo(static_cast<nl_item>(DAY_1 + i));
      l.abbreviatedDayNames[i] = LangInfo(static_cast<nl_item>(ABDAY_1 + i));
    }
    for (int i = 0; i < 12; ++i) {
      l.monthNames[i] = LangInfo(static_cast<nl_item>(MON_1 + i));
      l.abbreviatedMonthNames[i] = LangInfo(static_cast<nl_item>(ABMON_1 + i));
    }
  }
  if (!IsPosixLocale(std::setlocale(LC_MONETARY, nullptr))) {
    // For example, "-$" gives "$" placed first and unspaced, and "+EUR" gives "EUR" placed after
    // the amount with a blank.
    const std::string sym = LangInfo(CRNCYSTR);
    if (!sym.empty()) {
      // CRNCYSTR is the symbol preceded by "-" (before), "+" (after) or "." (in place of the
      // decimal point).
      l.currencySymbolFirst = sym[0] == '-';
      // The spacing is not read from the locale; it follows only from the position of the symbol.
      l.currencySpaceSeparated = !l.currencySymbolFirst;
      l.currencySymbol = sym.substr(1);
    }
  }
  return l;
}

const LocaleInfo& UserLocale() {
  // The function-local static is initialized once, on the first call, in a thread-safe way. Later
  // changes to the environment or to setlocale are not seen.
  static const LocaleInfo locale = ReadProcessLocale();
  return locale;
}

std::optional<double> ParseLocaleNumber(std::string_view text, const LocaleInfo& locale) {
  // Only spaces and tabs count as blanks; a newline around the number makes it unreadable.
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  std::string plain;  // the number in the C form that from_chars reads
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // A '+' is dropped because std::from_chars does not accept a leading plus sign.
    if (text[i] == '-') plain += '-';
    ++i;
  }
  auto startsWith = [&](const std::string& sep) {
    // An empty separator never matches, so a locale without grouping simply rejects grouping
    // characters.
    return !sep.empty() && text.substr(i, sep.size()) == sep;
  };
  bool digits = false;
  bool point = false;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      plain += c;
      digits = true;
      ++i;
    } else if (!point && startsWith(locale.decimalSeparator)) {
      plain += '.';
      point = true;
      i += locale.decimalSeparator.size();
    } else if (!point && digits && startsWith(locale.thousandsSeparator)) {
      i += locale.thousandsSeparator.size();
    } else {
      break;
    }
  }
  // A sign or separator with no digits, such as "-" or ".", reads as nothing.
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    bool expDigits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      plain += text[i++];
      expDigits = true;
    }
    // An exponent mark without digits, as in "1E", makes the whole text unreadable.
    if (!expDigits) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double value = 0;
  const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A value beyond the range of a double, such as "1E999", makes from_chars report an error, and
  // so gives nothing.
  if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) return std::nullopt;
  return value;
}

}  // namespace tq
