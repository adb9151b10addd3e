// One lookup step as the runner makes it (open, execute with the key bound, read the first
// field, release) through the data access layer, against the same sequence written directly
// on the ODBC API. Both use the SQLite driver on a database file of the benchmark's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/PlainOdbc.h"
#include "shared/platform/odbc/Connection.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace {

const char* kStored = "PROVIDER=MSDASQL;DSN=tqbench;";
const char* kQuery = "select [NAME] from [CUSTOMERS] where [CUST_NO]=?";

void BM_DataAccessLayer(benchmark::State& state) {
  for (auto _ : state) {
    tq::Connection cn;
    cn.Open(kStored);
    tq::RowSet rs = cn.ExecuteWithParameters(kQuery, {"4711"});
    benchmark::DoNotOptimize(rs.Fields(0).Value());
  }
}

void BM_PlainOdbc(benchmark::State& state) {
  for (auto _ : state) {
    char name[256];
    tq::bench::PlainOdbcLookup("DSN=tqbench;", kQuery, "4711", name, sizeof name);
    benchmark::DoNotOptimize(name);
  }
}

BENCHMARK(BM_DataAccessLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainOdbc)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path db = std::filesystem::temp_directory_path() /
                             ("tq-bench-odbc-" + std::to_string(getpid()) + ".db");
  tq::test::CreateSqliteDatabase(db, std::filesystem::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
  std::filesystem::path dir = tq::test::InstallOdbcIni(tq::test::SqliteDataSource("tqbench", db));

  const int status = tq::bench::RunWithRatios(
      argc, argv, {{"data access layer / plain ODBC", "BM_DataAccessLayer", "BM_PlainOdbc", 1.1}});
  std::filesystem::remove(db);
  std::filesystem::remove_all(dir);
  return status;
}
