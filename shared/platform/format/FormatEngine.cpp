// The Format engine. Numbers are carried as decimal digits (at most 15 significant digits from
// a real, all digits from an integer or an exact decimal), so rounding is decimal rounding,
// half away from zero, and 2.675 under "0.00" gives 2.68 as a person expects.
#include "shared/platform/format/FormatEngine.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "shared/platform/ComError.h"
#include "shared/platform/format/AnsiCase.h"

namespace tq {

namespace {

// Error numbers raised through ComError; each helper below pairs one number with its message text.
constexpr std::int32_t kErrInvalidCall = 5;
constexpr std::int32_t kErrOverflow = 6;
constexpr std::int32_t kErrTypeMismatch = 13;
constexpr std::int32_t kErrStringSpace = 14;

[[noreturn]] void ThrowInvalidCall() {
  throw ComError(kErrInvalidCall, "Invalid procedure call or argument");
}
[[noreturn]] void ThrowOverflow() { throw ComError(kErrOverflow, "Overflow"); }
[[noreturn]] void ThrowStringSpace() { throw ComError(kErrStringSpace, "Out of string space"); }

// ---------------------------------------------------------------------------------------------
// Calendar arithmetic (proleptic Gregorian, as the date serial uses).

long DaysFromCivil(long y, long m, long d) {
  // Counts days from 1970-01-01 (the 719468 shift) by treating March as the first month so a leap
  // day falls at the end of a year; e.g. 1970-01-01 gives y = 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: z days after 1970-01-01 become year, month and day through the same
// 400-year eras and March-based year.
void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12; February gets 29 days in a leap year.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Day number of serial 0; subtracting it from a DaysFromCivil count gives the serial's whole days,
// e.g. 1900-01-01 is serial 2.
const long kSerialEpoch = DaysFromCivil(1899, 12, 30);
constexpr double kFirstSerial = -657434;  // 100-01-01
constexpr double kLastSerial = 2958466;   // the day after 9999-12-31

bool IsValidDate(const DateTimeValue& d) {
  return d.year >= 100 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month) && d.hour >= 0 && d.hour <= 23 && d.minute >= 0 &&
         d.minute <= 59 && d.second >= 0 && d.second <= 59;
}

// The whole days come from the calendar and the time is the fraction of 86400 seconds, so
// 1900-01-01 12:00 is 2 + 0.5 = 2.5.
double SerialFromDate(const DateTimeValue& d) {
  const double days = static_cast<double>(DaysFromCivil(d.year, d.month, d.day) - kSerialEpoch);
  const double time = (d.hour * 3600 + d.minute * 60 + d.second) / 86400.0;
  // Before day zero the time of day still counts forward from midnight: -1.25 is 1899-12-29 06:00.
  return days >= 0 ? days + time : days - time;
}

DateTimeValue DateFromSerial(double serial) {
  // The negated test also sends NaN to Overflow; the open range keeps negative serials with a time
  // part on 100-01-01 accepted.
  if (!(serial > kFirstSerial - 1 && serial < kLastSerial)) ThrowOverflow();
  double whole = std::trunc(serial);
  // Seconds come from the fraction's magnitude rounded to the nearest second, so the time counts
  // forward from midnight for negative serials as well.
  long seconds = std::lround(std::fabs(serial - whole) * 86400.0);
  // A fraction that rounds to a full day carries into the next day in the serial's own direction,
  // e.g. 0.999999999 becomes day 1 at 00:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    whole += serial < 0 ? -1 : 1;
  }
  DateTimeValue d;
  CivilFromDays(static_cast<long>(whole) + kSerialEpoch, d.year, d.month, d.day);
  d.hour = static_cast<int>(seconds / 3600);
  d.minute = static_cast<int>(seconds / 60 % 60);
  d.second = static_cast<int>(seconds % 60);
  // The range test above is on the serial; this also rejects a year pushed out of range by the
  // carry.
  if (d.year < 100 || d.year > 9999) ThrowOverflow();
  return d;
}

// 0 = Sunday.
int WeekdayOf(const DateTimeValue& d) {
  // Adding 4 makes 1970-01-01 a Thursday with 0 as Sunday; the double modulo keeps earlier dates
  // positive, so 1969-12-31 (days -1) gives 3, a Wednesday.
  const long days = DaysFromCivil(d.year, d.month, d.day);  // 1970-01-01 was a Thursday
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

int DayOfYear(const DateTimeValue& d) {
  // Counts from January 1 as day 1, so 2024-03-01 is 31 + 29 + 1 = 61.
  return static_cast<int>(DaysFromCivil(d.year, d.month, d.day) - DaysFromCivil(d.year, 1, 1) + 1);
}

// ---------------------------------------------------------------------------------------------
// Decimal numbers: value = 0.d1d2d3... x 10^pointPos, digits without leading or trailing zeros,
// no digits for zero.

struct DecimalNumber {
  // The sign is kept apart from the digits, so rounding and placing work on the magnitude alone.
  bool negative = false;
  std::string digits;
  // With the digits read as 0.d1d2..., 123.45 is "12345" with 3 and 0.0012 is "12" with -2.
  long pointPos = 0;

  bool IsZero() const { return digits.empty(); }
};

// Leading zeros move the point left, while trailing zeros drop without changing the value; an
// all-zero number ends with no digits and pointPos 0, with its negative flag left as it was.
void Normalize(DecimalNumber& n) {
  std::size_t lead = 0;
  while (lead < n.digits.size() && n.digits[lead] == '0') ++lead;
  n.digits.erase(0, lead);
  n.pointPos -= static_cast<long>(lead);
  while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
  if (n.digits.empty()) n.pointPos = 0;
}

// Precision 14 in scientific form gives 15 significant digits, so 2.675 prints as
// "2.67500000000000e+00" and becomes digits "2675", pointPos 1, with the binary error rounded
// away.
DecimalNumber DecimalFromDouble(double x) {
  if (!std::isfinite(x)) ThrowOverflow();
  DecimalNumber n;
  if (x == 0) return n;
  n.negative = x < 0;
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
  const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = s.find('e');
  // Copies the mantissa digits and skips the point; e is within the text because scientific form
  // always writes an exponent.
  for (std::size_t i = 0; i < e; ++i) {
    if (s[i] != '.') n.digits += s[i];
  }
  long exp = 0;
  std::string_view es = s.substr(e + 1);
  // std::from_chars does not accept a leading '+', so it is removed first.
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  // d.ddd x 10^exp equals 0.dddd x 10^(exp + 1).
  n.pointPos = exp + 1;
  Normalize(n);
  return n;
}

DecimalNumber DecimalFromInt(std::int64_t v) {
  DecimalNumber n;
  n.negative = v < 0;
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN yields 2^63 without signed
  // overflow.
  const std::uint64_t mag =
      v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  n.digits = std::to_string(mag);
  n.pointPos = static_cast<long>(n.digits.size());
  Normalize(n);
  return n;
}

// "-123.4500" and the like; anything else is a type mismatch.
DecimalNumber DecimalFromText(std::string_view s) {
  // "-123.4500" reads as digits "1234500" with pointPos 3 (digits before the point), then
  // Normalize leaves "12345"; "007.5" becomes "75" with pointPos 1.
  DecimalNumber n;
  std::size_t i = 0;
  // A second '.' or any other character falls to the mismatch branch; "." or a bare sign has no
  // digit and fails too.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) n.negative = s[i++] == '-';
  bool any = false;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      n.digits += s[i];
      if (!point) ++n.pointPos;
      any = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      throw ComError(kErrTypeMismatch, "Type mismatch");
    }
  }
  if (!any) throw ComError(kErrTypeMismatch, "Type mismatch");
  Normalize(n);
  // "-0.00" normalizes to no digits, and clearing the sign keeps it from ever printing as "-0".
  if (n.IsZero()) n.negative = false;
  return n;
}

double DoubleFromDecimal(const DecimalNumber& n) {
  if (n.IsZero()) return 0;
  // Writes the number as "0.<digits>e<pointPos>" so strtod does the binary rounding in one step.
  std::string s = (n.negative ? "-0." : "0.") + n.digits + "e" + std::to_string(n.pointPos);
  return std::strtod(s.c_str(), nullptr);
}

// Rounds to `places` digits after the point, half away from zero.
void RoundDecimal(DecimalNumber& n, long places) {
  // keep is how many digits survive, counted from the first: 2675 with pointPos 1 and 2 places
  // keeps 3, and since the fourth digit is '5' it becomes 268, i.e. 2.68.
  const long keep = n.pointPos + places;
  if (keep >= static_cast<long>(n.digits.size())) return;
  // The first digit lies more than one place past the last kept one, so the value is below half a
  // unit and becomes zero; the sign flag is left, and callers test IsZero before writing a minus.
  if (keep < 0) {
    n.digits.clear();
    n.pointPos = 0;
    return;
  }
  // The comparison is on the magnitude, so halves round away from zero for either sign; at keep 0,
  // 0.006 to 2 places becomes "1" with pointPos -1, i.e. 0.01.
  const bool up = n.digits[static_cast<std::size_t>(keep)] >= '5';
  n.digits.resize(static_cast<std::size_t>(keep));
  // Nines turn to zeros as the carry moves left; "999" rounded up becomes "1" with pointPos one
  // higher, so 9.995 to 2 places is 10.
  if (up) {
    std::size_t i = n.digits.size();
    while (i > 0 && n.digits[i - 1] == '9') n.digits[--i] = '0';
    if (i == 0) {
      n.digits.insert(n.digits.begin(), '1');
      ++n.pointPos;
    } else {
      ++n.digits[i - 1];
    }
  }
  Normalize(n);
}

std::string GeneralFromDecimal(DecimalNumber n, const LocaleInfo& locale) {
  // Rounds to 15 significant digits: 1234567890123456789 becomes "123456789012346", since the
  // sixteenth digit is 6.
  if (!n.digits.empty()) RoundDecimal(n, 15 - n.pointPos);
  if (n.IsZero()) return "0";
  std::string out = n.negative ? "-" : "";
  const long exp = n.pointPos - 1;
  // Exponent form is used from 1E+15 up and below 1E-05: 0.00001 stays "0.00001", while 0.000001
  // gives "1E-06", with at least two exponent digits.
  if (exp >= 15 || exp < -5) {
    out += n.digits[0];
    if (n.digits.size() > 1) out += locale.decimalSeparator + n.digits.substr(1);
    out += exp < 0 ? "E-" : "E+";
    std::string e = std::to_string(exp < 0 ? -exp : exp);
    if (e.size() < 2) e.insert(0, "0");
    return out + e;
  }
  const long size = static_cast<long>(n.digits.size());
  // Three plain layouts: all digits after "0." with -pointPos zeros first, zeros padded after an
  // integer, or the separator placed inside the digits.
  if (n.pointPos <= 0) {
    out += "0" + locale.decimalSeparator + std::string(static_cast<std::size_t>(-n.pointPos), '0') +
           n.digits;
  } else if (n.pointPos >= size) {
    out += n.digits + std::string(static_cast<std::size_t>(n.pointPos - size), '0');
  } else {
    out += n.digits.substr(0, static_cast<std::size_t>(n.pointPos)) + locale.decimalSeparator +
           n.digits.substr(static_cast<std::size_t>(n.pointPos));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Parsing.

using K = FormatTokenKind;

// These tests rely on the order of FormatTokenKind: each group of codes must stay contiguous and
// between its first and last members.
bool IsDateToken(K k) { return k >= K::GeneralDate && k <= K::AmPmLocale; }
bool IsTextToken(K k) { return k >= K::TextCharOrSpace && k <= K::TextLeftToRight; }
bool IsDigitToken(K k) { return k == K::Digit0 || k == K::DigitHash; }

// ASCII only, because format codes are ASCII letters; the code page case tables are not used here.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// word must already be lower case, and at must not exceed s.size(), since the size check subtracts
// unsigned values.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

// Neighbouring literal characters merge into one token, so the renderers add each run of literal
// text at once.
void AddLiteral(std::vector<FormatToken>& tokens, std::string_view text) {
  if (!tokens.empty() && tokens.back().kind == K::Literal) {
    tokens.back().text += text;
  } else {
    tokens.push_back({K::Literal, std::string(text)});
  }
}

// Splits a run of one date letter into its longest codes: "ddddddd" is dddddd then d.
void AddRun(std::vector<FormatToken>& tokens, std::size_t run, std::initializer_list<K> byLength) {
  // Codes are listed by length, so a run of k letters takes the k-th code; a run longer than the
  // list repeats the longest, e.g. "www" is WeekOfYear then Weekday.
  const std::size_t longest = byLength.size();
  while (run > 0) {
    const std::size_t take = run < longest ? run : longest;
    tokens.push_back({*(byLength.begin() + (take - 1)), {}});
    run -= take;
  }
}

// One pass over the section: Lower makes codes case-insensitive, branches that move i themselves
// end with continue to skip the final ++i, and anything not a code becomes literal text.
FormatSection ParseSection(std::string_view s) {
  FormatSection section;
  // Marks a section with no text at all, as opposed to one whose codes print nothing;
  // RenderUserFormat skips an empty section when picking one.
  section.empty = s.empty();
  auto& tokens = section.tokens;
  bool decimalPoint = false;
  bool exponent = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char lc = Lower(c);
    // Consumes the whole run of one letter, moves i past it and returns its length.
    auto runOf = [&](char letter) {
      std::size_t j = i;
      while (j < s.size() && Lower(s[j]) == letter) ++j;
      const std::size_t run = j - i;
      i = j;
      return run;
    };
    switch (lc) {
      // An unclosed quote runs to the end of the section; "" adds nothing.
      case '"': {
        const std::size_t close = s.find('"', i + 1);
        const std::size_t end = close == std::string_view::npos ? s.size() : close;
        if (end > i + 1) AddLiteral(tokens, s.substr(i + 1, end - i - 1));
        i = end == s.size() ? end : end + 1;
        continue;
      }
      case '\\':
        // The next character is literal whatever it is; a backslash at the very end is dropped,
        // since i then passes the end.
        if (i + 1 < s.size()) AddLiteral(tokens, s.substr(i + 1, 1));
        i += 2;
        continue;
      case '0':
        tokens.push_back({K::Digit0, {}});
        break;
      case '#':
        tokens.push_back({K::DigitHash, {}});
        break;
      case '.':
        // Only the first '.' before an exponent is the decimal point; later ones print as dots.
        if (decimalPoint || exponent) {
          AddLiteral(tokens, ".");
        } else {
          decimalPoint = true;
          tokens.push_back({K::DecimalPoint, {}});
        }
        break;
      case ',':
        tokens.push_back({K::Thousands, {}});
        break;
      case '%':
        tokens.push_back({K::Percent, {}});
        break;
      case '/':
        tokens.push_back({K::DateSeparator, {}});
        break;
      case ':':
        tokens.push_back({K::TimeSeparator, {}});
        break;
      case '@':
        tokens.push_back({K::TextCharOrSpace, {}});
        break;
      case '&':
        tokens.push_back({K::TextCharOrNothing, {}});
        break;
      case '<':
        tokens.push_back({K::TextLower, {}});
        break;
      case '>':
        tokens.push_back({K::TextUpper, {}});
        break;
      case '!':
        tokens.push_back({K::TextLeftToRight, {}});
        break;
      case 'e':
        // e is an exponent only when a sign follows; the token keeps both characters, whose case
        // and sign RenderNumber reproduces.
        if (!exponent && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
          exponent = true;
          tokens.push_back({K::Exponent, std::string(s.substr(i, 2))});
          i += 2;
          continue;
        }
        AddLiteral(tokens, s.substr(i, 1));
        break;
      case 'c':
        tokens.push_back({K::GeneralDate, {}});
        break;
      case 'd':
        AddRun(tokens, runOf('d'),
               {K::Day, K::Day2, K::DayAbbrev, K::DayName, K::ShortDate, K::LongDate});
        continue;
      case 'w':
        AddRun(tokens, runOf('w'), {K::Weekday, K::WeekOfYear});
        continue;
      case 'm':
        AddRun(tokens, runOf('m'), {K::Month, K::Month2, K::MonthAbbrev, K::MonthName});
        continue;
      case 'q':
        tokens.push_back({K::Quarter, {}});
        break;
      case 'y': {
        std::size_t run = runOf('y');
        // Each four y's give a full year, then two give a two-digit year and a single one the day
        // of the year, so "yyy" is Year2 then DayOfYear.
        for (; run >= 4; run -= 4) tokens.push_back({K::Year4, {}});
        if (run >= 2) tokens.push_back({K::Year2, {}}), run -= 2;
        if (run == 1) tokens.push_back({K::DayOfYear, {}});
        continue;
      }
      case 'h':
        AddRun(tokens, runOf('h'), {K::Hour, K::Hour2});
        continue;
      case 'n':
        AddRun(tokens, runOf('n'), {K::Minute, K::Minute2});
        continue;
      case 's':
        AddRun(tokens, runOf('s'), {K::Second, K::Second2});
        continue;
      case 't':
        // Only five t's form a code; a shorter run prints each t as literal text.
        if (StartsWithNoCase(s, i, "ttttt")) {
          tokens.push_back({K::LongTime, {}});
          i += 5;
          continue;
        }
        AddLiteral(tokens, s.substr(i, 1));
        break;
      case 'a': {
        // The case of the first letter alone decides upper or lower output, and the longer
        // spellings are tried before the shorter ones.
        const bool upper = c == 'A';
        if (StartsWithNoCase(s, i, "am/pm")) {
          tokens.push_back({upper ? K::AmPmUpper : K::AmPmLower, {}});
          i += 5;
          continue;
        }
        if (StartsWithNoCase(s, i, "a/p")) {
          tokens.push_back({upper ? K::APUpper : K::APLower, {}});
          i += 3;
          continue;
        }
        if (StartsWithNoCase(s, i, "ampm")) {
          tokens.push_back({K::AmPmLocale, {}});
          i += 4;
          continue;
        }
        AddLiteral(tokens, s.substr(i, 1));
        break;
      }
      default:
        AddLiteral(tokens, s.substr(i, 1));
        break;
    }
    ++i;
  }

  // Any date code makes the whole section a date, else any text code makes it text; mixed codes of
  // other kinds then just echo their characters.
  bool date = false;
  bool text = false;
  for (const auto& t : tokens) {
    date = date || IsDateToken(t.kind);
    text = text || IsTextToken(t.kind);
  }
  section.kind = date   ? FormatSectionKind::Date
                 : text ? FormatSectionKind::Text
                        : FormatSectionKind::Number;
  if (date) {
    // m and mm are minutes only when the date/time code before them is h or hh, whatever
    // separators or literals stand between; everywhere else, before seconds too, the month.
    // Stored expressions were written against that rule, so "mm:ss" shows month and seconds.
    K previous = K::Literal;
    for (auto& t : tokens) {
      if (!IsDateToken(t.kind)) continue;
      if (previous == K::Hour || previous == K::Hour2) {
        if (t.kind == K::Month) t.kind = K::Minute;
        if (t.kind == K::Month2) t.kind = K::Minute2;
      }
      previous = t.kind;
    }
  }
  return section;
}

struct NamedEntry {
  std::string_view name;
  NamedFormat format;
};
// Names match only the whole expression, without regard to case, so "Short Date" is named but
// "Short Date;0" is not.
constexpr NamedEntry kNamedFormats[] = {
    {"general number", NamedFormat::GeneralNumber},
    {"currency", NamedFormat::Currency},
    {"fixed", NamedFormat::Fixed},
    {"standard", NamedFormat::Standard},
    {"percent", NamedFormat::Percent},
    {"scientific", NamedFormat::Scientific},
    {"yes/no", NamedFormat::YesNo},
    {"true/false", NamedFormat::TrueFalse},
    {"on/off", NamedFormat::OnOff},
    {"general date", NamedFormat::GeneralDate},
    {"long date", NamedFormat::LongDate},
    {"medium date", NamedFormat::MediumDate},
    {"short date", NamedFormat::ShortDate},
    {"long time", NamedFormat::LongTime},
    {"medium time", NamedFormat::MediumTime},
    {"short time", NamedFormat::ShortTime},
};

// ---------------------------------------------------------------------------------------------
// Rendering.

class Output {
 public:
  // Every append checks the running length, so Out of string space is raised before the text grows
  // past kMaxFormatOutput.
  void Add(std::string_view s) {
    if (text_.size() + s.size() > kMaxFormatOutput) ThrowStringSpace();
    text_ += s;
  }
  void Add(char c) {
    if (text_.size() + 1 > kMaxFormatOutput) ThrowStringSpace();
    text_ += c;
  }
  std::string& Text() { return text_; }

 private:
  std::string text_;
};

// Pads with zeros to width, so day 5 with width 2 is "05", while longer numbers are not cut.
void AddNumber(Output& out, long v, int width) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  for (int pad = width - static_cast<int>(res.ptr - buf); pad > 0; --pad) out.Add('0');
  out.Add(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

// Digits and placeholders: the digits s fill the placeholders from the right; digits beyond
// the placeholders all go to the first one.
class DigitFiller {
 public:
  // The placeholder count is all digit placeholders of one part, both 0 and #.
  DigitFiller(std::string s, std::size_t placeholders, bool grouping, const LocaleInfo& locale)
      : s_(std::move(s)), count_(placeholders), grouping_(grouping), locale_(locale) {}

  // Placeholder k takes digit index first; the first one also takes every extra digit before it,
  // so "12345" over 3 placeholders gives "123", "4", "5", while "7" over 3 gives nothing, nothing,
  // "7".
  void Next(Output& out) {
    const std::size_t k = index_++;
    const long first =
        static_cast<long>(s_.size()) - static_cast<long>(count_) + static_cast<long>(k);
    const long from = k == 0 ? 0 : first;
    for (long i = from < 0 ? 0 : from; i <= first; ++i) Emit(out, static_cast<std::size_t>(i));
  }
  // Digits no placeholder took (there were none): all of them.
  void All(Output& out) {
    for (std::size_t i = 0; i < s_.size(); ++i) Emit(out, i);
  }

 private:
  // A separator follows a digit when the number of digits to its right is a positive multiple of
  // 3, so "1234567" becomes 1,234,567.
  void Emit(Output& out, std::size_t i) {
    out.Add(s_[i]);
    const std::size_t fromRight = s_.size() - 1 - i;
    if (grouping_ && fromRight > 0 && fromRight % 3 == 0) out.Add(locale_.thousandsSeparator);
  }
  std::string s_;
  std::size_t count_;
  bool grouping_;
  const LocaleInfo& locale_;
  std::size_t index_ = 0;
};

std::string RenderNumber(const FormatSection& section, DecimalNumber n, bool autoMinus,
                         const LocaleInfo& locale) {
  const auto& tokens = section.tokens;
  const std::size_t size = tokens.size();
  // size stands for "none"; only the first decimal point before the exponent counts as one.
  std::size_t dp = size;
  std::size_t ex = size;
  for (std::size_t i = 0; i < size; ++i) {
    if (tokens[i].kind == K::DecimalPoint && dp == size && ex == size) dp = i;
    if (tokens[i].kind == K::Exponent && ex == size) ex = i;
  }
  // The integer part ends at the decimal point or the exponent, whichever comes first, and the
  // fraction ends at the exponent.
  const std::size_t intEnd = dp < ex ? dp : ex;
  const std::size_t fracEnd = ex;

  std::size_t intPlaces = 0;
  std::size_t intZeroFrom = SIZE_MAX;  // placeholder index of the first 0
  long fracPlaces = 0;
  std::size_t expPlaces = 0;
  std::size_t expZeros = 0;
  long percents = 0;
  long scaling = 0;
  bool grouping = false;
  std::vector<bool> literalComma(size, false);
  // Counts the placeholders of each part; % is counted wherever it stands.
  for (std::size_t i = 0; i < size; ++i) {
    const K k = tokens[i].kind;
    if (k == K::Percent) ++percents;
    if (IsDigitToken(k)) {
      if (i < intEnd) {
        if (k == K::Digit0 && intZeroFrom == SIZE_MAX) intZeroFrom = intPlaces;
        ++intPlaces;
      } else if (i < fracEnd) {
        ++fracPlaces;
      } else {
        ++expPlaces;
        if (k == K::Digit0) ++expZeros;
      }
    }
  }
  // Commas after the last fraction placeholder divide by 1000 as well ("0.0,," shows millions).
  for (std::size_t i = intEnd; i < fracEnd; ++i) {
    // Only a comma with no fraction placeholder after it scales.
    if (tokens[i].kind != K::Thousands) continue;
    bool after = false;
    for (std::size_t j = i + 1; j < fracEnd; ++j) after = after || IsDigitToken(tokens[j].kind);
    if (!after) ++scaling;
  }
  // A comma between integer placeholders turns on grouping, one after them all divides by 1000
  // ("0," shows thousands), and one before any placeholder prints as a comma.
  for (std::size_t i = 0; i < intEnd; ++i) {
    if (tokens[i].kind != K::Thousands) continue;
    bool before = false;
    bool after = false;
    for (std::size_t j = 0; j < i; ++j) before = before || IsDigitToken(tokens[j].kind);
    for (std::size_t j = i + 1; j < intEnd; ++j) after = after || IsDigitToken(tokens[j].kind);
    if (before && after) {
      grouping = true;
    } else if (before) {
      ++scaling;
    } else {
      literalComma[i] = true;
    }
  }

  // Each % multiplies by 100 and each scaling comma divides by 1000, by moving the point: 0.25
  // under "0%" gets pointPos 2 and shows 25.
  if (!n.IsZero()) n.pointPos += 2 * percents - 3 * scaling;
  // Stops before building an integer part longer than the output may ever be.
  if (n.pointPos > static_cast<long>(kMaxFormatOutput)) ThrowStringSpace();

  long exponent = 0;
  // The mantissa gets exactly intPlaces integer digits: 12345 under "0.00E+00" gets exponent 4,
  // rounds to 1.23, and shows 1.23E+04; zero keeps exponent 0.
  if (ex < size) {
    if (!n.IsZero()) {
      exponent = n.pointPos - static_cast<long>(intPlaces);
      n.pointPos = static_cast<long>(intPlaces);
      RoundDecimal(n, fracPlaces);
      // Rounding can add a digit: 9.996 rounds to 10.00, so the point moves back and the exponent
      // rises, giving 1.00E+01.
      if (n.pointPos > static_cast<long>(intPlaces)) {
        n.pointPos = static_cast<long>(intPlaces);
        ++exponent;
      }
    }
  } else {
    RoundDecimal(n, fracPlaces);
  }

  // The integer digits, padded with zeros to what the 0 placeholders demand.
  std::string intDigits;
  // Digits past the last significant one are zeros: digits "5" with pointPos 3 give "500".
  if (n.pointPos > 0) {
    const std::size_t p = static_cast<std::size_t>(n.pointPos);
    intDigits = n.digits.substr(0, p < n.digits.size() ? p : n.digits.size());
    intDigits.append(p - intDigits.size(), '0');
  }
  // Each placeholder from the first 0 to the end of the integer part must show a digit, so "#0" on
  // 0.3 gives "0" and "#" gives nothing.
  if (intZeroFrom != SIZE_MAX) {
    const std::size_t minimum = intPlaces - intZeroFrom;
    if (intDigits.size() < minimum) intDigits.insert(0, minimum - intDigits.size(), '0');
  }
  // Exactly fracPlaces digits are read from the rounded number, with zeros where its digits do not
  // reach.
  std::string fracDigits(static_cast<std::size_t>(fracPlaces), '0');
  for (long j = 0; j < fracPlaces; ++j) {
    const long at = n.pointPos + j;
    if (at >= 0 && at < static_cast<long>(n.digits.size())) {
      fracDigits[static_cast<std::size_t>(j)] = n.digits[static_cast<std::size_t>(at)];
    }
  }
  // Trailing zeros are shown only where a 0 placeholder (or one after it) asks for them.
  std::size_t lastSignificant = 0;  // one past
  // lastSignificant is one past the last non-zero fraction digit.
  for (std::size_t j = 0; j < fracDigits.size(); ++j) {
    if (fracDigits[j] != '0') lastSignificant = j + 1;
  }
  std::size_t lastZeroPlace = 0;  // one past the last 0 placeholder of the fraction
  {
    std::size_t j = 0;
    // Skipped when there is no decimal point; counts only fraction placeholders, in order.
    for (std::size_t i = dp + 1; i < fracEnd && dp < size; ++i) {
      if (!IsDigitToken(tokens[i].kind)) continue;
      if (tokens[i].kind == K::Digit0) lastZeroPlace = j + 1;
      ++j;
    }
  }
  // The exponent's digits are padded with zeros to the number of 0 placeholders after E.
  std::string expDigits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (expDigits.size() < expZeros) expDigits.insert(0, expZeros - expDigits.size(), '0');

  Output out;
  // No minus when a negative section was chosen (autoMinus is false) or when the value rounded to
  // zero.
  if (autoMinus && n.negative && !n.IsZero()) out.Add('-');
  DigitFiller intFill(intDigits, intPlaces, grouping, locale);
  DigitFiller expFill(expDigits, expPlaces, false, locale);
  std::size_t fracIndex = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto& t = tokens[i];
    const K k = t.kind;
    // With no integer placeholders every integer digit goes here, so ".00" on 12.5 gives "12.50"
    // and on 0.5 gives ".50".
    if (i == dp && dp < ex) {
      if (intPlaces == 0) intFill.All(out);
      out.Add(locale.decimalSeparator);
      continue;
    }
    if (i == ex) {
      if (dp > ex && intPlaces == 0) intFill.All(out);
      // The token's letter is reused, and "E+" always writes a sign while "E-" writes only a
      // minus.
      out.Add(t.text[0]);
      if (t.text[1] == '+')
        out.Add(exponent < 0 ? '-' : '+');
      else if (exponent < 0)
        out.Add('-');
      if (expPlaces == 0) expFill.All(out);
      continue;
    }
    if (IsDigitToken(k)) {
      if (i < intEnd) {
        intFill.Next(out);
      } else if (i < fracEnd) {
        const std::size_t j = fracIndex++;
        // A fraction digit shows when a non-zero digit or a 0 placeholder follows it, so "0.0#" on
        // 1.5 gives "1.5" and "0.##" on 1.05 gives "1.05".
        if (j < lastSignificant || j < lastZeroPlace) out.Add(fracDigits[j]);
      } else {
        expFill.Next(out);
      }
      continue;
    }
    switch (k) {
      case K::Literal:
        out.Add(t.text);
        break;
      case K::Thousands:
        // Grouping and scaling commas print nothing themselves; grouping separators come from
        // DigitFiller.
        if (literalComma[i]) out.Add(',');
        break;
      case K::Percent:
        out.Add('%');
        break;
      case K::DecimalPoint:
        out.Add('.');
        break;
      case K::DateSeparator:
        out.Add('/');
        break;
      case K::TimeSeparator:
        out.Add(':');
        break;
      default:
        break;
    }
  }
  return std::move(out.Text());
}

// Placeholders take the text's characters in order. A shorter text leaves the first
// placeholders empty (the last ones after "!"); the characters of a longer text that the
// placeholders cannot hold come after everything else: "@\x" on "testing" is "txesting".
std::string RenderText(const FormatSection& section, std::string_view value) {
  // The first pass only counts placeholders and finds the markers, so the text can be placed in
  // the second pass.
  std::size_t placeholders = 0;
  bool leftToRight = false;
  int letterCase = 0;  // -1 lower, 1 upper; the first marker of the section holds
  for (const auto& t : section.tokens) {
    if (t.kind == K::TextCharOrSpace || t.kind == K::TextCharOrNothing) ++placeholders;
    if (t.kind == K::TextLeftToRight) leftToRight = true;
    if (t.kind == K::TextLower && letterCase == 0) letterCase = -1;
    if (t.kind == K::TextUpper && letterCase == 0) letterCase = 1;
  }
  std::string v = letterCase > 0   ? UpperAnsi(value)
                  : letterCase < 0 ? LowerAnsi(value)
                                   : std::string(value);
  const std::size_t len = v.size();
  // "@@@@" on "ab" leaves two placeholders unfilled: the first two print spaces, giving "  ab",
  // and with "!" the last two do, giving "ab  "; & prints nothing instead.
  const std::size_t unfilled = len < placeholders ? placeholders - len : 0;
  Output out;
  std::size_t k = 0;     // placeholders met so far
  std::size_t next = 0;  // the next character of v to place
  for (const auto& t : section.tokens) {
    switch (t.kind) {
      case K::TextCharOrSpace:
      case K::TextCharOrNothing: {
        const std::size_t index = k++;
        // From the left, the first len placeholders take characters; otherwise only the last ones,
        // after the unfilled count.
        if (leftToRight ? index < len : index >= unfilled) {
          out.Add(v[next++]);
        } else if (t.kind == K::TextCharOrSpace) {
          out.Add(' ');
        }
        break;
      }
      case K::Literal:
        out.Add(t.text);
        break;
      case K::TextLower:
      case K::TextUpper:
      case K::TextLeftToRight:
        break;
      case K::DecimalPoint:
        out.Add('.');
        break;
      case K::Thousands:
        out.Add(',');
        break;
      case K::Percent:
        out.Add('%');
        break;
      case K::Digit0:
        out.Add('0');
        break;
      case K::DigitHash:
        out.Add('#');
        break;
      case K::DateSeparator:
        out.Add('/');
        break;
      case K::TimeSeparator:
        out.Add(':');
        break;
      case K::Exponent:
        out.Add(t.text);
        break;
      default:
        break;
    }
  }
  // Characters no placeholder took follow everything else; with no placeholders the whole text
  // comes after the literals.
  out.Add(std::string_view(v).substr(next));
  return std::move(out.Text());
}

// Names of days and months, safe against a locale struct with holes.
template <std::size_t N>
std::string_view NameAt(const std::array<std::string, N>& names, int index) {
  // An index out of range gives empty text, not a read past the array.
  return index >= 0 && static_cast<std::size_t>(index) < N
             ? std::string_view(names[static_cast<std::size_t>(index)])
             : std::string_view();
}

void RenderDateInto(Output& out, const FormatSection& section, const DateTimeValue& d,
                    const LocaleInfo& locale, int depth);

void RenderPattern(Output& out, std::string_view pattern, const DateTimeValue& d,
                   const LocaleInfo& locale, int depth) {
  // A locale whose patterns name each other must not recurse without end.
  if (depth > 2) return;
  // Locale patterns are parsed anew each time they are rendered.
  const FormatSection section = ParseSection(pattern);
  RenderDateInto(out, section, d, locale, depth + 1);
}

void RenderDateInto(Output& out, const FormatSection& section, const DateTimeValue& d,
                    const LocaleInfo& locale, int depth) {
  // Any AM/PM code anywhere in the section makes every hour code twelve-hour, even one written
  // before it.
  bool twelveHour = false;
  for (const auto& t : section.tokens) {
    const K k = t.kind;
    twelveHour = twelveHour || k == K::AmPmUpper || k == K::AmPmLower || k == K::APUpper ||
                 k == K::APLower || k == K::AmPmLocale;
  }
  // Hour 0 and hour 12 both become 12, so 13 becomes 1.
  const int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
  const int hour = twelveHour ? hour12 : d.hour;
  const bool pm = d.hour >= 12;
  for (const auto& t : section.tokens) {
    switch (t.kind) {
      case K::Literal:
        out.Add(t.text);
        break;
      case K::Exponent:
        out.Add(t.text);
        break;
      case K::Digit0:
        out.Add('0');
        break;
      case K::DigitHash:
        out.Add('#');
        break;
      case K::DecimalPoint:
        out.Add('.');
        break;
      case K::Thousands:
        out.Add(',');
        break;
      case K::Percent:
        out.Add('%');
        break;
      case K::TextCharOrSpace:
        out.Add('@');
        break;
      case K::TextCharOrNothing:
        out.Add('&');
        break;
      case K::TextLower:
        out.Add('<');
        break;
      case K::TextUpper:
        out.Add('>');
        break;
      case K::TextLeftToRight:
        out.Add('!');
        break;
      case K::DateSeparator:
        out.Add(locale.dateSeparator);
        break;
      case K::TimeSeparator:
        out.Add(locale.timeSeparator);
        break;
      case K::GeneralDate: {
        const bool date = !d.IsPureTime();
        if (date) RenderPattern(out, locale.shortDatePattern, d, locale, depth);
        // c shows the short date unless the value is a pure time, and the long time when there is
        // a time of day or no date, so midnight on a date shows the date alone.
        if (d.HasTimeOfDay() || !date) {
          if (date) out.Add(' ');
          RenderPattern(out, locale.longTimePattern, d, locale, depth);
        }
        break;
      }
      case K::ShortDate:
        RenderPattern(out, locale.shortDatePattern, d, locale, depth);
        break;
      case K::LongDate:
        RenderPattern(out, locale.longDatePattern, d, locale, depth);
        break;
      case K::LongTime:
        RenderPattern(out, locale.longTimePattern, d, locale, depth);
        break;
      case K::Day:
        AddNumber(out, d.day, 1);
        break;
      case K::Day2:
        AddNumber(out, d.day, 2);
        break;
      case K::DayAbbrev:
        out.Add(NameAt(locale.abbreviatedDayNames, WeekdayOf(d)));
        break;
      case K::DayName:
        out.Add(NameAt(locale.dayNames, WeekdayOf(d)));
        break;
      case K::Weekday:
        AddNumber(out, WeekdayOf(d) + 1, 1);
        break;
      case K::WeekOfYear: {
        const DateTimeValue jan1{d.year, 1, 1, 0, 0, 0};
        // Weeks start on Sunday and week 1 holds January 1: with January 1 a Saturday (6), January
        // 2 is (1 + 6) / 7 + 1 = week 2.
        AddNumber(out, (DayOfYear(d) - 1 + WeekdayOf(jan1)) / 7 + 1, 1);
        break;
      }
      case K::Month:
        AddNumber(out, d.month, 1);
        break;
      case K::Month2:
        AddNumber(out, d.month, 2);
        break;
      case K::MonthAbbrev:
        out.Add(NameAt(locale.abbreviatedMonthNames, d.month - 1));
        break;
      case K::MonthName:
        out.Add(NameAt(locale.monthNames, d.month - 1));
        break;
      case K::Quarter:
        AddNumber(out, (d.month - 1) / 3 + 1, 1);
        break;
      case K::DayOfYear:
        AddNumber(out, DayOfYear(d), 1);
        break;
      case K::Year2:
        // The extra + 100 keeps the result in 0..99 before padding to two digits.
        AddNumber(out, ((d.year % 100) + 100) % 100, 2);
        break;
      case K::Year4:
        AddNumber(out, d.year, 1);
        break;
      case K::Hour:
        AddNumber(out, hour, 1);
        break;
      case K::Hour2:
        AddNumber(out, hour, 2);
        break;
      case K::Minute:
        AddNumber(out, d.minute, 1);
        break;
      case K::Minute2:
        AddNumber(out, d.minute, 2);
        break;
      case K::Second:
        AddNumber(out, d.second, 1);
        break;
      case K::Second2:
        AddNumber(out, d.second, 2);
        break;
      case K::AmPmUpper:
        out.Add(pm ? "PM" : "AM");
        break;
      case K::AmPmLower:
        out.Add(pm ? "pm" : "am");
        break;
      case K::APUpper:
        out.Add(pm ? 'P' : 'A');
        break;
      case K::APLower:
        out.Add(pm ? 'p' : 'a');
        break;
      case K::AmPmLocale:
        out.Add(pm ? locale.pmDesignator : locale.amDesignator);
        break;
    }
  }
}

std::string RenderDate(const FormatSection& section, const DateTimeValue& d,
                       const LocaleInfo& locale) {
  // Accepts a valid date, or a pure time whose hour, minute and second are in range; anything else
  // is an invalid call.
  if (!IsValidDate(d) && !(d.IsPureTime() && d.hour >= 0 && d.hour < 24 && d.minute >= 0 &&
                           d.minute < 60 && d.second >= 0 && d.second < 60)) {
    ThrowInvalidCall();
  }
  Output out;
  RenderDateInto(out, section, d, locale, 0);
  return std::move(out.Text());
}

// A value on its way through the engine.
struct Operand {
  // Null stands for no value; Number and Date carry their field, and Text only text.
  enum class Kind { Null, Number, Date, Text } kind = Kind::Null;
  DecimalNumber number;
  DateTimeValue date;
  std::string text;  // the value as text, for text codes
};

std::string DateAsText(const DateTimeValue& d, const LocaleInfo& locale) {
  Output out;
  FormatSection general;
  general.tokens.push_back({K::GeneralDate, {}});
  RenderDateInto(out, general, d, locale, 0);
  return std::move(out.Text());
}

// The value as text codes see it; numbers and dates from typed values get it only when asked.
std::string OperandText(const Operand& v, const LocaleInfo& locale) {
  // Text set when the operand was made comes first; numbers otherwise get the general form and
  // dates what c would show.
  if (!v.text.empty() || v.kind == Operand::Kind::Text) return v.text;
  if (v.kind == Operand::Kind::Number) return GeneralFromDecimal(v.number, locale);
  if (v.kind == Operand::Kind::Date) return DateAsText(v.date, locale);
  return {};
}

std::string RenderUserFormat(const FormatExpr& f, const Operand& v, const LocaleInfo& locale) {
  const auto& sections = f.sections;
  switch (v.kind) {
    case Operand::Kind::Null:
      // A null value uses the fourth section as a number section with zero, so its literals show,
      // e.g. "0;-0;0;\"None\"" gives "None".
      if (sections.size() >= 4) return RenderNumber(sections[3], {}, false, locale);
      if (sections.size() >= 2 && sections[0].kind == FormatSectionKind::Text) {
        return RenderText(sections[1], "");
      }
      return {};
    case Operand::Kind::Text: {
      // The second section is for the empty text, whatever codes it holds.
      if (v.text.empty() && sections.size() >= 2) return RenderText(sections[1], "");
      // Text under a number or date section is returned as it is.
      return sections[0].kind == FormatSectionKind::Text ? RenderText(sections[0], v.text) : v.text;
    }
    case Operand::Kind::Date:
      if (sections[0].kind == FormatSectionKind::Date)
        return RenderDate(sections[0], v.date, locale);
      if (sections[0].kind == FormatSectionKind::Text)
        return RenderText(sections[0], OperandText(v, locale));
      break;
    case Operand::Kind::Number:
      break;
  }
  // A date that reaches the number path becomes its serial.
  DecimalNumber n =
      v.kind == Operand::Kind::Date ? DecimalFromDouble(SerialFromDate(v.date)) : v.number;
  const FormatSection* s = &sections[0];
  bool autoMinus = true;
  // A non-zero negative uses the second section and zero the third, each only if present and not
  // empty; otherwise the first. The choice is made before rounding, so "0;(0)" on -0.001 gives
  // "(0)".
  if (n.negative && !n.IsZero() && sections.size() >= 2 && !sections[1].empty) {
    s = &sections[1];
    autoMinus = false;
  } else if (n.IsZero() && sections.size() >= 3 && !sections[2].empty) {
    s = &sections[2];
  }
  switch (s->kind) {
    case FormatSectionKind::Number: {
      // The negative section writes the value without its sign, so "0;(0)" on -5 gives "(5)".
      if (!autoMinus) n.negative = false;
      return RenderNumber(*s, n, autoMinus, locale);
    }
    case FormatSectionKind::Date:
      // A number under a date section is read as a serial; one out of the date range raises
      // Overflow.
      return RenderDate(*s, DateFromSerial(DoubleFromDecimal(n)), locale);
    case FormatSectionKind::Text:
      return RenderText(*s, OperandText(v, locale));
  }
  return {};
}

// Currency as the locale writes it, in format codes: "$#,##0.00;($#,##0.00)".
std::string CurrencyExpression(const LocaleInfo& locale) {
  std::string symbol;
  // Each symbol character is escaped, so letters such as d or m in a symbol print as literals and
  // never as codes.
  for (char c : locale.currencySymbol) {
    symbol += '\\';
    symbol += c;
  }
  std::string number = "#,##0";
  if (locale.currencyDigits > 0)
    number += "." + std::string(static_cast<std::size_t>(locale.currencyDigits), '0');
  const std::string blank = locale.currencySpaceSeparated ? "\\ " : "";
  const std::string positive =
      locale.currencySymbolFirst ? symbol + blank + number : number + blank + symbol;
  if (locale.currencyNegativeParentheses) return positive + ";(" + positive + ")";
  return positive;
}

std::string RenderNamed(NamedFormat named, const Operand& v, const LocaleInfo& locale) {
  // The codes are parsed on each call, then rendered like a user expression.
  auto viaCodes = [&](std::string_view codes) {
    return RenderUserFormat(ParseFormat(codes), v, locale);
  };
  auto choice = [&](const char* yes, const char* no) -> std::string {
    // Null gives empty text and text passes unchanged; zero, or the date at serial 0, gives the
    // second word and anything else the first.
    if (v.kind == Operand::Kind::Null) return {};
    if (v.kind == Operand::Kind::Text) return v.text;
    const bool zero =
        v.kind == Operand::Kind::Number ? v.number.IsZero() : SerialFromDate(v.date) == 0;
    return zero ? no : yes;
  };
  switch (named) {
    case NamedFormat::None:
      break;
    case NamedFormat::GeneralNumber:
      // Numbers and dates use the general form; text and null return their text, which is empty
      // for null.
      if (v.kind == Operand::Kind::Number) return GeneralFromDecimal(v.number, locale);
      if (v.kind == Operand::Kind::Date)
        return GeneralFromDecimal(DecimalFromDouble(SerialFromDate(v.date)), locale);
      return v.text;
    case NamedFormat::Currency:
      return viaCodes(CurrencyExpression(locale));
    case NamedFormat::Fixed:
      return viaCodes("0.00");
    case NamedFormat::Standard:
      return viaCodes("#,##0.00");
    case NamedFormat::Percent:
      return viaCodes("0.00%");
    case NamedFormat::Scientific:
      return viaCodes("0.00E+00");
    case NamedFormat::YesNo:
      return choice("Yes", "No");
    case NamedFormat::TrueFalse:
      return choice("True", "False");
    case NamedFormat::OnOff:
      return choice("On", "Off");
    case NamedFormat::GeneralDate:
      return viaCodes("c");
    case NamedFormat::LongDate:
      return viaCodes("dddddd");
    case NamedFormat::ShortDate:
      return viaCodes("ddddd");
    case NamedFormat::LongTime:
      return viaCodes("ttttt");
    case NamedFormat::MediumDate:
      return viaCodes(locale.mediumDatePattern);
    case NamedFormat::MediumTime:
      return viaCodes(locale.mediumTimePattern);
    case NamedFormat::ShortTime:
      return viaCodes(locale.shortTimePattern);
  }
  return {};
}

std::string Render(const FormatExpr& f, const Operand& v, const LocaleInfo& locale) {
  std::string out;
  // A named format wins; with no sections, values print as OperandText would and null as empty
  // text.
  if (f.named != NamedFormat::None) {
    out = RenderNamed(f.named, v, locale);
  } else if (f.sections.empty()) {
    switch (v.kind) {
      case Operand::Kind::Null:
        break;
      case Operand::Kind::Number:
      case Operand::Kind::Date:
      case Operand::Kind::Text:
        out = OperandText(v, locale);
        break;
    }
  } else {
    out = RenderUserFormat(f, v, locale);
  }
  // The size limit is checked again for every path, including text built outside Output.
  if (out.size() > kMaxFormatOutput) ThrowStringSpace();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading dates and times from text.

bool ReadInt(std::string_view s, std::size_t& i, int maxDigits, int& value, int& digits) {
  // Stops at maxDigits even when more digits follow, so a value reads at most 9 digits and cannot
  // overflow an int.
  value = 0;
  digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < maxDigits) {
    value = value * 10 + (s[i] - '0');
    ++digits;
    ++i;
  }
  return digits > 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Empty texts never match, so an empty locale designator cannot match an empty rest.
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAnsiChar(a[i]) != UpperAnsiChar(b[i])) return false;
  }
  return true;
}

// "h:nn", "h:nn:ss" (an optional fraction of a second is dropped), then an optional designator.
bool ReadTime(std::string_view s, const LocaleInfo& locale, DateTimeValue& d) {
  std::size_t i = 0;
  int h = 0, m = 0, sec = 0, digits = 0;
  // A multi-character locale separator is not recognized; ':' is always accepted.
  const char sep = locale.timeSeparator.size() == 1 ? locale.timeSeparator[0] : ':';
  auto isSep = [&](char c) { return c == ':' || c == sep; };
  if (!ReadInt(s, i, 2, h, digits)) return false;
  if (i >= s.size() || !isSep(s[i])) return false;
  ++i;
  // Minutes and seconds need exactly two digits, while the hour may have one or two.
  if (!ReadInt(s, i, 2, m, digits) || digits != 2) return false;
  if (i < s.size() && isSep(s[i])) {
    ++i;
    if (!ReadInt(s, i, 2, sec, digits) || digits != 2) return false;
    // Up to 9 fraction digits are read and dropped; any further digits are left as the rest and
    // then fail the designator check.
    if (i < s.size() && s[i] == '.') {
      ++i;
      int frac = 0;
      if (!ReadInt(s, i, 9, frac, digits)) return false;
    }
  }
  std::string_view rest = s.substr(i);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (!rest.empty()) {
    const bool am = EqualsNoCase(rest, locale.amDesignator) || EqualsNoCase(rest, "AM") ||
                    EqualsNoCase(rest, "A");
    const bool pm = EqualsNoCase(rest, locale.pmDesignator) || EqualsNoCase(rest, "PM") ||
                    EqualsNoCase(rest, "P");
    // A designator needs an hour from 1 to 12; text that is no known designator fails the whole
    // time.
    if ((!am && !pm) || h < 1 || h > 12) return false;
    // 12 AM becomes 0 and 12 PM stays 12, so "3:04 PM" gives 15:04:00.
    h = h % 12 + (pm ? 12 : 0);
  }
  if (h > 23 || m > 59 || sec > 59) return false;
  d.hour = h;
  d.minute = m;
  d.second = sec;
  return true;
}

// The order of day, month and year in the locale's short date pattern.
std::string DateOrder(const LocaleInfo& locale) {
  std::string order;
  bool escaped = false;
  // Records the first d, m and y in order, skipping escaped characters: "dd/MM/yyyy" gives "dmy".
  for (char c : locale.shortDatePattern) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    const char l = Lower(c);
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  // Any pattern lacking one of the three letters falls back to month, day, year.
  return order.size() == 3 ? order : "mdy";
}

bool ReadDatePart(std::string_view s, const LocaleInfo& locale, DateTimeValue& d) {
  const char localeSep = locale.dateSeparator.size() == 1 ? locale.dateSeparator[0] : '/';
  // A separator may be the locale's single-character separator, '/', '-' or '.', but both
  // separators in one date must be the same character.
  auto isSep = [&](char c) { return c == localeSep || c == '/' || c == '-' || c == '.'; };
  std::size_t i = 0;
  int f[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  char sep = 0;
  for (int k = 0; k < 3; ++k) {
    if (!ReadInt(s, i, 4, f[k], digits[k])) return false;
    if (k < 2) {
      // Three numbers of at most 4 digits each, joined by two equal separators, must fill the
      // text.
      if (i >= s.size() || !isSep(s[i]) || (sep && s[i] != sep)) return false;
      sep = s[i++];
    }
  }
  if (i != s.size()) return false;
  int year = 0, month = 0, day = 0, yearDigits = 0;
  // A four-digit first number with '-' is read as year-month-day whatever the locale's order.
  if (digits[0] == 4 && sep == '-') {  // ISO yyyy-mm-dd
    year = f[0];
    month = f[1];
    day = f[2];
    yearDigits = 4;
    if (digits[1] > 2 || digits[2] > 2) return false;
  } else {
    const std::string order = DateOrder(locale);
    for (int k = 0; k < 3; ++k) {
      switch (order[static_cast<std::size_t>(k)]) {
        case 'd':
          day = f[k];
          if (digits[k] > 2) return false;
          break;
        case 'm':
          month = f[k];
          if (digits[k] > 2) return false;
          break;
        default:
          year = f[k];
          yearDigits = digits[k];
          break;
      }
    }
  }
  // Years of one or two digits pivot at 30: "29" is 2029, "30" is 1930 and "5" is 2005;
  // three-digit years are rejected.
  if (yearDigits <= 2) year += year < 30 ? 2000 : 1900;
  if (yearDigits == 3) return false;
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  d.year = year;
  d.month = month;
  d.day = day;
  return true;
}

Operand OperandFromValue(const Value& value) {
  Operand v;
  // A null value stays Kind::Null with no text.
  if (std::holds_alternative<NullValue>(value)) return v;
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    v.kind = Operand::Kind::Number;
    v.number = DecimalFromInt(*i);
    // The integer's digits are kept as text, so text codes see them exactly.
    v.text = std::to_string(*i);
  } else if (const auto* x = std::get_if<double>(&value)) {
    v.kind = Operand::Kind::Number;
    // No text is stored for a real; the general form is made only when text codes ask.
    v.number = DecimalFromDouble(*x);
  } else if (const auto* dec = std::get_if<DecimalValue>(&value)) {
    v.kind = Operand::Kind::Number;
    v.number = DecimalFromText(dec->digits);
  } else if (const auto* d = std::get_if<DateTimeValue>(&value)) {
    v.kind = Operand::Kind::Date;
    v.date = *d;
    if (!IsValidDate(*d)) ThrowInvalidCall();
  } else if (const auto* b = std::get_if<bool>(&value)) {
    v.kind = Operand::Kind::Number;
    // True becomes -1 and False 0 for number codes, while text codes see the words.
    v.number = DecimalFromInt(*b ? -1 : 0);
    v.text = *b ? "True" : "False";
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    v.kind = Operand::Kind::Text;
    v.text = *s;
  }
  return v;
}

}  // namespace

FormatExpr ParseFormat(std::string_view expression) {
  FormatExpr f;
  // An empty expression has no sections and no name, so Render returns the value's own text.
  if (expression.empty()) return f;
  for (const auto& entry : kNamedFormats) {
    if (expression.size() == entry.name.size() && StartsWithNoCase(expression, 0, entry.name)) {
      f.named = entry.format;
      return f;
    }
  }
  // Semicolons inside quotes or after a backslash do not separate sections.
  std::size_t start = 0;
  bool quoted = false;
  // The extra pass at i == size treats the end like a semicolon and pushes the last section, so
  // "0;" gives a second, empty section.
  for (std::size_t i = 0; i <= expression.size(); ++i) {
    if (i < expression.size()) {
      const char c = expression[i];
      if (c == '"') quoted = !quoted;
      if (c == '\\' && !quoted) {
        ++i;
        continue;
      }
      if (c != ';' || quoted) continue;
    }
    // A fifth section raises Invalid procedure call.
    if (f.sections.size() == 4) ThrowInvalidCall();
    f.sections.push_back(ParseSection(expression.substr(start, i - start)));
    start = i + 1;
  }
  return f;
}

std::string FormatValue(const Value& value, const FormatExpr& format, const LocaleInfo& locale) {
  return Render(format, OperandFromValue(value), locale);
}

std::optional<DateTimeValue> ReadDateText(std::string_view text, const LocaleInfo& locale) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Blank or tab-only text is no date.
  if (text.empty()) return std::nullopt;
  DateTimeValue d;
  std::size_t split = text.find_first_of(" T");
  // A time alone may carry its designator after a blank: "3:04 PM".
  const std::size_t colon = text.find_first_of(":" + locale.timeSeparator);
  // A time separator before any blank or 'T' makes the whole text a time, designator included;
  // otherwise the text is a date with an optional time after the split.
  if (colon != std::string_view::npos && (split == std::string_view::npos || colon < split)) {
    if (ReadTime(text, locale, d)) return d;
    return std::nullopt;
  }
  // The date part ends at the first blank or uppercase 'T', so "2024-03-01T14:05" reads a date,
  // then a time.
  if (!ReadDatePart(text.substr(0, split), locale, d)) return std::nullopt;
  if (split == std::string_view::npos) return d;
  std::string_view time = text.substr(split + 1);
  while (!time.empty() && time.front() == ' ') time.remove_prefix(1);
  if (!ReadTime(time, locale, d)) return std::nullopt;
  return d;
}

std::string FormatExpression(std::string_view value, std::string_view expression,
                             const LocaleInfo& locale) {
  const FormatExpr format = ParseFormat(expression);
  Operand v;
  v.text = std::string(value);
  // The value's text is tried as a date first, then as a locale number, and is otherwise plain
  // text; the original text stays with it, so text codes see it unchanged.
  if (const auto date = ReadDateText(value, locale)) {
    v.kind = Operand::Kind::Date;
    v.date = *date;
  } else if (const auto number = ParseLocaleNumber(value, locale)) {
    v.kind = Operand::Kind::Number;
    v.number = DecimalFromDouble(*number);
  } else {
    v.kind = Operand::Kind::Text;
  }
  return Render(format, v, locale);
}

std::string GeneralNumberText(double value, const LocaleInfo& locale) {
  // NaN and infinities get words here, where DecimalFromDouble would raise Overflow.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  return GeneralFromDecimal(DecimalFromDouble(value), locale);
}

}  // namespace tq
