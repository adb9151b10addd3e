// A database or automation value as the programs see it: Null, an integer, a real, an exact
// decimal, a date/time, a truth value or a text (ANSI). Null is part of the type.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tq {

struct NullValue {
  bool operator==(const NullValue&) const = default;
};

// An exact decimal number in C form: optional "-", digits, optional "." and digits.
struct DecimalValue {
  std::string digits;
  bool operator==(const DecimalValue&) const = default;
};

// A calendar date and time of day. A pure time carries the date 1899-12-30 (day zero of the
// Windows date serial), as the original object model did.
struct DateTimeValue {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const DateTimeValue&) const = default;

  bool IsPureTime() const { return year == 1899 && month == 12 && day == 30; }
  bool HasTimeOfDay() const { return hour != 0 || minute != 0 || second != 0; }
};

using Value =
    std::variant<NullValue, std::int64_t, double, DecimalValue, DateTimeValue, bool, std::string>;

inline bool IsNull(const Value& v) { return std::holds_alternative<NullValue>(v); }

}  // namespace tq
