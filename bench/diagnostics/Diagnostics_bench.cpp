// The step trace and FindLast against the plain work underneath them: an open-append-close of
// the same bytes, and string_view::rfind. Prints each as a multiple of its baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "bench/BenchRatio.h"
#include "shared/diagnostics/Diagnostics.h"

namespace {

namespace fs = std::filesystem;

// Both FindLast cases search this one path, whose several slashes make the search pass the whole
// file name before reaching the last '/'.
const std::string kPath = "/srv/share/lookup/settings/customers/2024/lookup-settings.aih";

void BM_FindLast(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tq::FindLast(kPath, "/"));
}
BENCHMARK(BM_FindLast);

void BM_FindLastRfind(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::string_view(kPath).rfind("/"));
}
BENCHMARK(BM_FindLastRfind);

// A fresh folder per benchmark and process: the process id keeps parallel runs apart, and removing
// it first clears whatever an earlier process with the same id left there.
fs::path BenchFolder(const char* name) {
  const fs::path dir = fs::temp_directory_path() /
                       (std::string("tq_bench_") + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void BM_TraceStep(benchmark::State& state) {
  const fs::path dir = BenchFolder("trace");
  // Tracing is pointed at the private folder and switched on only for this benchmark, then
  // switched off and unset again, so the other benchmarks run without it.
  tq::SetTraceFolder(dir);
  tq::TraceEnabled = true;
  tq::StepNumber = 10.008;
  for (auto _ : state) {
    tq::CurrentEvent = "Lookup field";
    tq::TraceStep("SELECT Name FROM Customers WHERE CustNo = '4711'", 2, 0);
  }
  tq::TraceEnabled = false;
  tq::SetTraceFolder(std::nullopt);
  fs::remove_all(dir);
}
// Real time, because the work is file system calls whose time is not all this thread's CPU time;
// the run name therefore ends in "/real_time", as the ratio pair expects.
BENCHMARK(BM_TraceStep)->UseRealTime();

void BM_TraceAppend(benchmark::State& state) {
  const fs::path dir = BenchFolder("append");
  const fs::path file = dir / "_DebugTrace-Monday.htm";
  const std::string entry =
      "<b><font color=0>\r\n0010.0080-------> </b><i>SELECT Name FROM Customers WHERE CustNo = "
      "'4711'\r\n</i></font><br>\r\n";
  for (auto _ : state) {
    // O_APPEND writes each entry at the end, so the file grows by one entry per iteration; O_CREAT
    // lets the first iteration create it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, entry.data(), entry.size()));
    ::close(fd);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_TraceAppend)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tq::bench::RunWithRatios(
      argc, argv,
      {{"BM_FindLast / BM_FindLastRfind", "BM_FindLast", "BM_FindLastRfind", std::nullopt},
       {"BM_TraceStep / BM_TraceAppend", "BM_TraceStep/real_time", "BM_TraceAppend/real_time",
        std::nullopt}});
}
