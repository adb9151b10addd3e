// A database value as the lookup's text: what the programs show for a value they read.
#pragma once

#include <string>

#include "shared/platform/Locale.h"
#include "shared/platform/Value.h"

namespace tq {

// Numbers: plain digits with the locale's decimal separator and no grouping (a real with up
// to 15 significant digits and no trailing zeros: 12.5 -> "12,5" under German); a date: the
// locale's short date, then a blank and the long time when the time of day is not 00:00:00;
// a pure time (date 1899-12-30): the long time alone; truth values "True"/"False"; texts
// unchanged; Null "". Never throws for values a driver delivers; a malformed DecimalValue is
// returned as it stands.
std::string ValueToText(const Value& v, const LocaleInfo& locale);

}  // namespace tq
