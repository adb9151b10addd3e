// A hive of 50,000 keys, each with one value, read whole by the first look-up after it changed,
// against a plain read of the same file's bytes; prints the ratio at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchRatio.h"
#include "shared/platform/registry/RegistryHive.h"

namespace {

constexpr int kKeys = 50000;

const std::string& Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tq-bench-registry-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir + "/registry");
    ::setenv("TQ_MACHINE_DIR", dir.c_str(), 1);
    std::ofstream out(dir + "/registry/HKEY_LOCAL_MACHINE.reg", std::ios::binary);
    out << "REGEDIT4\r\n";
    for (int i = 0; i < kKeys; ++i) {
      out << "\r\n[HKEY_LOCAL_MACHINE\\Software\\Quintavelle\\AX Trelawneyquill\\Bench\\Key" << i
          << "]\r\n\"Location\"=\"/srv/share/lookup-" << i << ".aih\"\r\n";
    }
    out << "\r\n";
    return dir;
  }();
  return folder;
}

std::string HivePathText() { return Folder() + "/registry/HKEY_LOCAL_MACHINE.reg"; }

// Each look-up finds the file changed (another time stamp, long past), so it is read again.
void Touch(const std::string& path, long seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void BM_HiveLoad(benchmark::State& state) {
  const std::string path = HivePathText();
  long stamp = 1'000'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    Touch(path, ++stamp);
    state.ResumeTiming();
    const auto value =
        tq::HiveReadValue(tq::RegRoot::LocalMachine,
                          "Software\\Quintavelle\\AX Trelawneyquill\\Bench\\Key49999", "Location");
    if (!value) state.SkipWithError("the last key was not found");
    benchmark::DoNotOptimize(value);
  }
}

void BM_PlainRead(benchmark::State& state) {
  const std::string path = HivePathText();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
}

BENCHMARK(BM_HiveLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Folder();
  const int status = tq::bench::RunWithRatios(
      argc, argv, {{"hive load of 50,000 keys / plain read", "BM_HiveLoad", "BM_PlainRead", 3}});
  std::filesystem::remove_all(Folder());
  return status;
}
