// What every benchmark program prints at its end: each subject's time as a multiple of its
// plain baseline. The reporter keeps the adjusted real time per iteration of every run (the
// mean over repetitions) beside the usual console table, and after the table prints one line
// per pair:
//   ratio <label>: <x.xx>x (aim: at most <aim>x)
// A pair whose subject or baseline did not run (filtered out, or stopped with an error) prints
// nothing. Names are Google Benchmark's run names, "/real_time" and arguments included.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tq::bench {

struct RatioPair {
  std::string label;
  std::string subject;
  std::string baseline;
  std::optional<double> aim;  // the subject's aim as a multiple of the baseline, if it has one
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<RatioPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Sum& sum = sums_[run.benchmark_name()];
      // In seconds, so that pairs measured in different units still compare.
      sum.total += run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      ++sum.count;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    for (const RatioPair& pair : pairs_) {
      const std::optional<double> subject = Time(pair.subject);
      const std::optional<double> baseline = Time(pair.baseline);
      if (!subject || !baseline || *baseline <= 0) continue;
      char line[512];
      std::snprintf(line, sizeof line, "ratio %s: %.2fx", pair.label.c_str(), *subject / *baseline);
      out << line;
      if (pair.aim) {
        std::snprintf(line, sizeof line, " (aim: at most %gx)", *pair.aim);
        out << line;
      }
      out << '\n';
    }
    out.flush();
  }

  // The adjusted real time per iteration of the run named `name`, in seconds.
  std::optional<double> Time(const std::string& name) const {
    const auto it = sums_.find(name);
    if (it == sums_.end() || it->second.count == 0) return std::nullopt;
    return it->second.total / it->second.count;
  }

 private:
  struct Sum {
    double total = 0;
    int count = 0;
  };
  std::vector<RatioPair> pairs_;
  std::map<std::string, Sum> sums_;
};

// The whole of a benchmark's main() after its own preparation: reads the command line, runs
// the selected benchmarks with the ratio reporter and shuts the library down. Returns the exit
// status (1 for arguments the library does not know).
inline int RunWithRatios(int& argc, char** argv, std::vector<RatioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// RunWithRatios in three rounds in random order, so that a passing load on the machine weighs
// on both sides of a ratio alike; options given on the command line win.
inline int RunWithRatiosInRounds(int argc, char** argv, std::vector<RatioPair> pairs) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=3";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {repetitions, interleaving});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return RunWithRatios(count, args.data(), std::move(pairs));
}

}  // namespace tq::bench
