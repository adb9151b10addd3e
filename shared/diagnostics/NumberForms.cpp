// The number forms of the error report and the step trace.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "shared/diagnostics/Diagnostics.h"

namespace tq {

namespace {

// value's digits rounded to `significant` digits and its decimal exponent: 1234.5 with 15
// gives "12345" (trailing zeros dropped) and 3.
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits RoundToSignificant(double value, int significant) {
  char buf[64];
  // to_chars does not follow the C locale's decimal point, unlike printf.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, significant - 1);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  Digits d;
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string GroupThousands(const std::string& digits, const std::string& separator) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string FormatGeneralNumber(double value, const LocaleInfo& locale) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  if (value == 0) return "0";  // also -0
  const Digits d = RoundToSignificant(value, 15);
  std::string out = value < 0 ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= 15 || d.exponent < -4) {
    out += d.digits[0];
    if (n > 1) out += locale.decimalSeparator + d.digits.substr(1);
    const int e = std::abs(d.exponent);
    out += d.exponent < 0 ? "E-" : "E+";
    if (e < 10) out += '0';
    out += std::to_string(e);
  } else if (d.exponent < 0) {
    out += "0" + locale.decimalSeparator + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') +
           d.digits;
  } else if (n <= d.exponent + 1) {
    out += d.digits + std::string(static_cast<std::size_t>(d.exponent + 1 - n), '0');
  } else {
    const auto whole = static_cast<std::size_t>(d.exponent + 1);
    out += d.digits.substr(0, whole) + locale.decimalSeparator + d.digits.substr(whole);
  }
  return out;
}

std::string FormatGroupedInteger(std::int64_t value, const LocaleInfo& locale) {
  // The magnitude as unsigned, so that the smallest int64 has a positive form too.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  return (value < 0 ? "-" : "") + GroupThousands(std::to_string(magnitude), locale.thousandsSeparator);
}

std::string FormatTraceStep(double value, const LocaleInfo& locale) {
  if (!std::isfinite(value)) return FormatGeneralNumber(value, locale);
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::fixed, 4);
  std::string text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  if (whole.size() < 4) whole.insert(0, 4 - whole.size(), '0');
  // A value that rounds to zero is written without a sign, as Format does.
  const bool negative = value < 0 && text.find_first_not_of("0.") != std::string::npos;
  return (negative ? "-" : "") + whole + locale.decimalSeparator + text.substr(point + 1);
}

}  // namespace tq
