// LoadSettings and SaveSettings of a store with 9,999 field definitions, each against a plain
// read or write of the same bytes; prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchRatio.h"
#include "shared/settings/modDataStorage.h"

namespace {

// Every benchmark here writes into this one folder, made by mkdtemp on the first call and removed
// by main after all runs.
const std::string& Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tq-bench-settings-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return folder;
}

const tq::SettingsStore& BigStore() {
  // Of the 10001 definitions, only the first 9999 are filled and LastFieldIndex points at the last
  // of them; e.g. i=9998 gives AppId 48 and TargetFieldId 2+9998%7=4.
  static const tq::SettingsStore store = [] {
    tq::SettingsStore s;
    s.Connections.resize(3);
    s.Connections[0].Name = "Customers";
    s.Connections[0].ConnectString = "scrambled";
    s.LastConnectionIndex = 0;
    s.FieldDefinitions.resize(10001);
    for (int i = 0; i < 9999; ++i) {
      tq::FieldDefinition& f = s.FieldDefinitions[static_cast<std::size_t>(i)];
      f.AppId = static_cast<std::int16_t>(i % 50);
      f.KeyFieldId = 1;
      f.TargetFieldId = static_cast<std::int16_t>(2 + i % 7);
      f.TableOrQuery = "SELECT Name FROM Customers WHERE No = " + std::to_string(i);
      f.SearchColumn = "No";
      f.SourceColumn = "Name";
      f.FieldFormat = ">";
    }
    s.LastFieldIndex = 9998;
    return s;
  }();
  return store;
}

void BM_SaveSettings(benchmark::State& state) {
  const std::string path = Folder() + "/save.aih";
  for (auto _ : state) tq::SaveSettings(path, BigStore());
  // Bytes are counted from the file's size after the last save, times the iterations run.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}

void BM_PlainWrite(benchmark::State& state) {
  const std::string path = Folder() + "/plain.aih";
  // The bytes are made once, outside the timed loop, so each iteration only opens, truncates,
  // writes and closes the file.
  const std::string bytes = tq::SettingsFileBytes(BigStore());
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_LoadSettings(benchmark::State& state) {
  const std::string path = Folder() + "/load.aih";
  // The file is saved once before timing, and every iteration loads it into the same store.
  tq::SaveSettings(path, BigStore());
  tq::SettingsStore store;
  for (auto _ : state) {
    tq::LoadSettings(path, store);
    benchmark::DoNotOptimize(store.LastFieldIndex);
  }
  // Checked after the loop, this catches a load that stopped short of the last definition, 9998.
  if (store.LastFieldIndex != 9998) state.SkipWithError("the file did not load whole");
}

void BM_PlainRead(benchmark::State& state) {
  const std::string path = Folder() + "/load.aih";
  // This shares load.aih with BM_LoadSettings and saves it again, so its reads cover the same
  // bytes; the file_size call sits inside the timed loop.
  tq::SaveSettings(path, BigStore());
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
}

BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int status = tq::bench::RunWithRatios(
      argc, argv,
      {{"SaveSettings / plain write", "BM_SaveSettings", "BM_PlainWrite", 2},
       {"LoadSettings / plain read", "BM_LoadSettings", "BM_PlainRead", 2}});
  // This runs after all ratios are printed, so it removes the files every benchmark wrote.
  std::filesystem::remove_all(Folder());
  return status;
}
