// The cost of the AX stand-in's member calls against the plain baseline: the same value read
// with one prepared SQLite statement and no transaction of our own. Prints the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>

#include "bench/BenchRatio.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/ax/AxAdmin.h"

namespace {

std::filesystem::path gDir;

void Install() {
  char tmpl[] = "/tmp/bench_ax.XXXXXX";
  gDir = mkdtemp(tmpl);
  setenv("TQ_MACHINE_DIR", gDir.c_str(), 1);
  using namespace tq::ax;
  CreateInstallation(Generation::kFive);
  AddUser("clerk", "secret");
  AddApp("Invoices", 3, {"CustNo!", "Name", "City"});
  const auto doc = AddDocument("Invoices", false, true, {{"CustNo", "4711"}});
  SetRunning(true);
  SetUser("clerk");
  SetDocument(doc);
}

void BM_PlainSelect(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open((gDir / "ax" / "ax.db").c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM doc_values WHERE doc = 1 AND number = 1", -1, &stmt,
                     nullptr);
  for (auto _ : state) {
    sqlite3_reset(stmt);
    sqlite3_step(stmt);
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

void BM_FieldValue(benchmark::State& state) {
  auto index = tq::ax::AttachApplication().activedocument().dbdocument().Indexes().Item(1);
  for (auto _ : state) benchmark::DoNotOptimize(index.FieldValue(1));
}

// What the runner does before its first lookup: attach, check, take the index, walk the list.
void BM_RunnerOpening(benchmark::State& state) {
  for (auto _ : state) {
    auto app = tq::ax::AttachApplication();
    benchmark::DoNotOptimize(app.LoggedIn());
    auto doc = app.activedocument();
    benchmark::DoNotOptimize(doc.dbdocument().ReadWrite());
    benchmark::DoNotOptimize(doc.dbdocument().App().Name());
    auto index = doc.dbdocument().Indexes().Item(1);
    auto apps = app.uiappls();
    for (std::int32_t i = 1; i <= apps.Count(); ++i) benchmark::DoNotOptimize(apps.Item(i).Name());
    benchmark::DoNotOptimize(index.FieldValue(1));
  }
}

BENCHMARK(BM_PlainSelect);
BENCHMARK(BM_FieldValue);
BENCHMARK(BM_RunnerOpening);

}  // namespace

int main(int argc, char** argv) {
  Install();
  const int status = tq::bench::RunWithRatios(
      argc, argv,
      {{"BM_FieldValue / plain SELECT", "BM_FieldValue", "BM_PlainSelect", std::nullopt},
       {"BM_RunnerOpening / plain SELECT", "BM_RunnerOpening", "BM_PlainSelect", std::nullopt}});
  std::error_code ec;
  std::filesystem::remove_all(gDir, ec);
  return status;
}
