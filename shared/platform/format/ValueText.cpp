// Text forms of database values.
#include "shared/platform/format/ValueText.h"

#include <cstdio>

#include "shared/platform/format/FormatEngine.h"

namespace tq {

namespace {

// "-0012.500" -> "-12.5" with the locale's separator; anything that is not such a number is
// handed back unchanged.
std::string DecimalText(const std::string& digits, const LocaleInfo& locale) {
  // i skips a leading sign. negative is set for "+" as well as "-", but only a "-" is written
  // back.
  std::size_t i = 0;
  const bool negative = !digits.empty() && (digits[0] == '-' || digits[0] == '+');
  if (negative) ++i;
  const std::size_t point = digits.find('.', i);
  std::string whole = digits.substr(i, point == std::string::npos ? std::string::npos : point - i);
  std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
  auto allDigits = [](const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
  };
  // At least one side needs digits and neither may hold anything else, so "junk", "-" and "." come
  // back as they are.
  if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction))
    return digits;
  // "-0012.500" leaves whole "12" and fraction "5"; an all-zero integer part becomes "0".
  const std::size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // "-0.000" ends as whole "0" with an empty fraction, so it takes no minus and gives "0".
  std::string out = negative && digits[0] == '-' && !(whole == "0" && fraction.empty()) ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += locale.decimalSeparator + fraction;
  return out;
}

std::string DateText(const DateTimeValue& d, const LocaleInfo& locale) {
  try {
    // A pure time shows the long time alone. Any other value shows the short date, followed by the
    // long time only when it has a time of day.
    if (d.IsPureTime()) return FormatValue(d, ParseFormat(locale.longTimePattern), locale);
    std::string out = FormatValue(d, ParseFormat(locale.shortDatePattern), locale);
    if (d.HasTimeOfDay()) out += " " + FormatValue(d, ParseFormat(locale.longTimePattern), locale);
    return out;
  } catch (const std::exception&) {
    // A date the calendar cannot hold (month 13, year 0): show its parts as they came.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    return buf;
  }
}

}  // namespace

// Integers print plain with no grouping. Booleans give "True"/"False", not the -1 a number format
// gives.
std::string ValueToText(const Value& v, const LocaleInfo& locale) {
  struct Visitor {
    const LocaleInfo& locale;
    std::string operator()(const NullValue&) const { return {}; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double x) const { return GeneralNumberText(x, locale); }
    std::string operator()(const DecimalValue& d) const { return DecimalText(d.digits, locale); }
    std::string operator()(const DateTimeValue& d) const { return DateText(d, locale); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{locale}, v);
}

}  // namespace tq
