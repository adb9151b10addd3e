// The number forms of the error report and the step trace, in the Format function's terms.
#include <cmath>
#include <string>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/format/FormatEngine.h"

namespace tq {

std::string FormatGeneralNumber(double value, const LocaleInfo& locale) {
  return GeneralNumberText(value, locale);
}

std::string FormatGroupedInteger(std::int64_t value, const LocaleInfo& locale) {
  static const FormatExpr grouped = ParseFormat("#,##0");
  return FormatValue(Value(value), grouped, locale);
}

std::string FormatTraceStep(double value, const LocaleInfo& locale) {
  static const FormatExpr step = ParseFormat("0000.0000");
  if (!std::isfinite(value)) return GeneralNumberText(value, locale);
  return FormatValue(Value(value), step, locale);
}

}  // namespace tq
