// One lookup step as the runner makes it (open, execute with the key bound, read the first
// field, release) through the data access layer, against the same sequence written directly
// on the ODBC API. Both use the SQLite driver on a database file of the benchmark's own.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <map>
#include <string>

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
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=tqbench;", SQL_NTS, nullptr, 0, nullptr,
                     SQL_DRIVER_NOPROMPT);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLPrepare(stmt, (SQLCHAR*)kQuery, SQL_NTS);
    char key[] = "4711";
    SQLLEN keyLength = 4;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, key, 4, &keyLength);
    SQLExecute(stmt);
    SQLFetch(stmt);
    char name[256];
    SQLLEN nameLength = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength);
    benchmark::DoNotOptimize(name);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

BENCHMARK(BM_DataAccessLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainOdbc)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path db = std::filesystem::temp_directory_path() /
                             ("tq-bench-odbc-" + std::to_string(getpid()) + ".db");
  tq::test::CreateSqliteDatabase(db, std::filesystem::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
  std::filesystem::path dir = tq::test::InstallOdbcIni(tq::test::SqliteDataSource("tqbench", db));

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double layer = reporter.times["BM_DataAccessLayer"];
  double plain = reporter.times["BM_PlainOdbc"];
  if (layer > 0 && plain > 0) {
    std::printf("ratio data access layer / plain ODBC: %.3f (aim: at most 1.1)\n", layer / plain);
  }
  std::filesystem::remove(db);
  std::filesystem::remove_all(dir);
  return 0;
}
