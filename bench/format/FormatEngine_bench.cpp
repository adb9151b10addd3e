// The Format engine against the C library doing the same work: numbers with "#,##0.00"
// (snprintf, then grouping by hand) and timestamps with "yyyy-mm-dd hh:nn:ss" (strftime).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "bench/BenchRatio.h"
#include "shared/platform/format/FormatEngine.h"

namespace {

// Eight values cycled through by both number cases: negative, fractional, below one and up to
// eight integer digits, so grouping adds none to two commas (98765432.1 becomes "98,765,432.10").
const double kNumbers[] = {5459.4, 1234567.891, -0.5, 42, 98765432.1, 3.14159, -1234.5, 0.004};

std::string GroupedWithSnprintf(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  const std::string_view s(buf);
  // A leading minus is copied first and kept out of the grouping, so it never counts as a digit.
  const std::size_t start = s[0] == '-' ? 1 : 0;
  const std::size_t point = s.find('.');
  std::string out(s.substr(0, start));
  for (std::size_t i = start; i < point; ++i) {
    out += s[i];
    // Integer digits still to come after position i; a comma follows whenever that is a nonzero
    // multiple of three. For -1234.5, "-1234.50" gives start 1 and point 5, so only '1' (three to
    // come) gets one: "-1,234.50".
    const std::size_t left = point - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out += s.substr(point);
  return out;
}

void BM_NumberSnprintf(benchmark::State& state) {
  std::size_t i = 0;
  // The index runs on past eight and the modulo wraps it, so every value comes round in turn and
  // no single input can be folded away.
  for (auto _ : state) benchmark::DoNotOptimize(GroupedWithSnprintf(kNumbers[i++ % 8]));
}
BENCHMARK(BM_NumberSnprintf);

void BM_NumberFormat(benchmark::State& state) {
  const tq::LocaleInfo locale = tq::LocaleInfo::EnglishUS();
  // The expression is parsed once, outside the loop, so only the formatting is timed;
  // BM_NumberFormatText parses it on every call.
  const tq::FormatExpr format = tq::ParseFormat("#,##0.00");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tq::FormatValue(kNumbers[i++ % 8], format, locale));
}
BENCHMARK(BM_NumberFormat);

void BM_NumberFormatText(benchmark::State& state) {
  // The lookup's path: a text value, the expression read on every call.
  const tq::LocaleInfo locale = tq::LocaleInfo::EnglishUS();
  for (auto _ : state)
    benchmark::DoNotOptimize(tq::FormatExpression("1234567.891", "#,##0.00", locale));
}
BENCHMARK(BM_NumberFormatText);

void BM_DateStrftime(benchmark::State& state) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from zero, so these fields are 2020-03-05 17:04:23, the
  // same moment BM_DateFormat formats.
  tm.tm_year = 120;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 17;
  tm.tm_min = 4;
  tm.tm_sec = 23;
  for (auto _ : state) {
    char buf[64];
    // strftime returns the length without the terminating null, so the string is built from
    // exactly those n bytes.
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    benchmark::DoNotOptimize(std::string(buf, n));
  }
}
BENCHMARK(BM_DateStrftime);

void BM_DateFormat(benchmark::State& state) {
  const tq::LocaleInfo locale = tq::LocaleInfo::EnglishUS();
  const tq::FormatExpr format = tq::ParseFormat("yyyy-mm-dd hh:nn:ss");
  const tq::Value date = tq::DateTimeValue{2020, 3, 5, 17, 4, 23};
  for (auto _ : state) benchmark::DoNotOptimize(tq::FormatValue(date, format, locale));
}
BENCHMARK(BM_DateFormat);

}  // namespace

int main(int argc, char** argv) {
  // Each engine case as a multiple of its C library baseline.
  return tq::bench::RunWithRatios(
      argc, argv,
      {{"BM_NumberFormat / BM_NumberSnprintf", "BM_NumberFormat", "BM_NumberSnprintf", 3},
       {"BM_NumberFormatText / BM_NumberSnprintf", "BM_NumberFormatText", "BM_NumberSnprintf", 3},
       {"BM_DateFormat / BM_DateStrftime", "BM_DateFormat", "BM_DateStrftime", 3}});
}
