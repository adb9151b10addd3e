// A whole lookup run over 50 Links (each its own connection and query, the value written into
// the AX stand-in's index) against the floor of the same 50 connect-and-query steps made
// directly on the ODBC API. The difference is what the run adds: AX calls, the value's
// treatment, the trace checks.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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
      SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, key, 4,
                       &keyLength);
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
}

BENCHMARK(BM_RunLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOdbcFloor)->Unit(benchmark::kMillisecond);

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

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double run = reporter.times["BM_RunLookup"];
  const double floor = reporter.times["BM_PlainOdbcFloor"];
  if (run > 0 && floor > 0) {
    std::printf("ratio RunLookup (50 Links) / plain ODBC floor: %.3f (aim: at most 1.2)\n",
                run / floor);
  }
  fs::remove_all(root);
  fs::remove_all(ini);
  return 0;
}
