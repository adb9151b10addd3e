// Any expression and any value: a text no longer than the engine's bound, or the engine's
// error, never a crash or a hang. The input is split at its first NUL into expression and value;
// the first byte picks the locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/platform/ComError.h"
#include "shared/platform/format/FormatEngine.h"
#include "shared/platform/format/ValueText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const tq::LocaleInfo kUs = tq::LocaleInfo::EnglishUS();
  static const tq::LocaleInfo kDe = tq::LocaleInfo::German();
  const tq::LocaleInfo& locale = (data[0] & 1) ? kDe : kUs;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  const std::string_view expression = input.substr(0, split);
  const std::string_view value =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  try {
    const std::string out = tq::FormatExpression(value, expression, locale);
    if (out.size() > tq::kMaxFormatOutput) __builtin_trap();
    // The same expression over typed values.
    const tq::FormatExpr parsed = tq::ParseFormat(expression);
    for (const tq::Value& v :
         {tq::Value(std::int64_t{-1234567}), tq::Value(0.000123),
          tq::Value(tq::DateTimeValue{2020, 3, 5, 17, 4, 23}), tq::Value(tq::NullValue{})}) {
      try {
        if (tq::FormatValue(v, parsed, locale).size() > tq::kMaxFormatOutput) __builtin_trap();
      } catch (const tq::ComError&) {
      }
    }
  } catch (const tq::ComError&) {
  }
  if (const auto date = tq::ReadDateText(value, locale)) tq::ValueToText(*date, locale);
  return 0;
}
