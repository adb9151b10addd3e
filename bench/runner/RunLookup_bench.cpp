// A whole lookup run over 50 Links (each its own connection and query, the value written into
// the AX stand-in's index) against the floor of the same 50 connect-and-query steps made
// directly on the ODBC API. The difference is what the run adds: AX calls, the value's
// treatment, the trace checks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/PlainOdbc.h"
#include "runner/modLookup.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace {

constexpr int kLinks = 50;
const char* kQuery = "select [NAME] from [CUSTOMERS] where [CUST_NO]=?";

tq::SettingsStore MakeStore() {
  tq::SettingsStore store;
  tq::ConnectionRecord connection;
  connection.Name = "bench";
  connection.ConnectString =
      tq::ScrambleText("PROVIDER=MSDASQL;DSN=tqbench;", tq::ConnectStringKey());
  store.Connections = {connection};
  store.LastConnectionIndex = 0;
  for (int i = 0; i < kLinks; ++i) {
    tq::FieldDefinition def;
    def.AppId = 1;
    def.KeyFieldId = 1;
    def.TargetFieldId = static_cast<std::int16_t>(2 + i);
    def.TableOrQuery = "CUSTOMERS";
    def.SearchColumn = "CUST_NO";
    def.SourceColumn = "NAME";
    def.PrefixType = 1;
    def.SuffixType = 1;
    store.FieldDefinitions.push_back(def);
  }
  store.LastFieldIndex = kLinks - 1;
  return store;
}

void BM_RunLookup(benchmark::State& state) {
  const tq::SettingsStore store = MakeStore();
  tq::RunHost host;
  for (auto _ : state) tq::RunLookup(host, store, tq::LocaleInfo::EnglishUS());
}

void BM_PlainOdbcFloor(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kLinks; ++i) {
      char name[256];
      tq::bench::PlainOdbcLookup("DSN=tqbench;", kQuery, "4711", name, sizeof name);
      benchmark::DoNotOptimize(name);
    }
  }
}

BENCHMARK(BM_RunLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOdbcFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tq-bench-runner-" + std::to_string(getpid()));
  fs::create_directories(root);
  setenv("TQ_MACHINE_DIR", (root / "machine").c_str(), 1);
  std::ofstream(root / "answers.txt");
  setenv("TQ_DIALOG_SCRIPT", (root / "answers.txt").c_str(), 1);

  tq::test::CreateSqliteDatabase(root / "bench.db", fs::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
  const fs::path ini = tq::test::InstallOdbcIni(tq::test::SqliteDataSource("tqbench", root / "bench.db"));

  tq::ax::CreateInstallation(tq::ax::Generation::kFive);
  tq::ax::AddUser("bench", "bench");
  std::vector<std::string> fields = {"Key!"};
  for (int i = 0; i < kLinks; ++i) fields.push_back("F" + std::to_string(i + 2));
  tq::ax::AddApp("Bench", 1, fields);
  const auto doc = tq::ax::AddDocument("Bench", false, true, {{"Key", "4711"}});
  tq::ax::SetRunning(true);
  tq::ax::SetUser("bench");
  tq::ax::SetDocument(doc);

  const int status = tq::bench::RunWithRatios(
      argc, argv,
      {{"RunLookup (50 Links) / plain ODBC floor", "BM_RunLookup", "BM_PlainOdbcFloor", 1.2}});
  fs::remove_all(root);
  fs::remove_all(ini);
  return status;
}
