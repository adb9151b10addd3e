// The check of 2,000 Links spread over 20 tables of one SQLite source (each Link with a search,
// a source and a prefix column), beside its floor written directly on the ODBC API: one login
// and, per table, the same one-row probe prepared and described (never run), its column names
// read. What the check adds over the floor is its work per Link: the AX application's fields,
// the connection, the table's columns looked up in what the source said, the format. The AX
// applications are read once before the timing (the check's one AX login is measured on its
// own, as BM_CheckLinksWithAxLogin).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/PlainOdbc.h"
#include "shared/lookup/LinkCheck.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLinks = 2000;
constexpr int kTables = 20;
constexpr const char* kConnect = "DSN=tqcheckbench;";

std::string Table(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "T%02d", i + 1);
  return name;
}

tq::SettingsStore MakeStore() {
  tq::SettingsStore store;
  tq::ConnectionRecord connection;
  connection.Name = "Bench";
  connection.ConnectString =
      tq::ScrambleText(std::string("PROVIDER=MSDASQL;") + kConnect, tq::ConnectStringKey());
  store.Connections = {connection};
  store.LastConnectionIndex = 0;
  for (int i = 0; i < kLinks; ++i) {
    tq::FieldDefinition def;
    def.AppId = 1;
    def.KeyFieldId = 1;
    def.TargetFieldId = static_cast<std::int16_t>(2 + i % 20);
    def.TableOrQuery = Table(i % kTables);
    def.SearchColumn = "CUST_NO";
    def.SourceColumn = "NAME";
    def.PrefixType = 0;
    def.PrefixValue = "TITLE";
    def.SuffixType = 1;
    store.FieldDefinitions.push_back(def);
  }
  store.LastFieldIndex = kLinks - 1;
  return store;
}

tq::ax::AppList AxApplications() {
  tq::ax::Database database = tq::ax::Database::Create();
  database.LoadDXSettings("bench");
  database.Login("bench", "bench");
  return database.Apps();
}

void SetPerLink(benchmark::State& state) {
  state.counters["per_Link"] = benchmark::Counter(
      kLinks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Check(benchmark::State& state, const tq::runner::AxApplications& applications) {
  const tq::SettingsStore store = MakeStore();
  for (auto _ : state) {
    tq::pool::Clear();  // each check logs in once, as a check in a fresh process does
    const auto reports = tq::runner::CheckLinks(store, applications);
    if (tq::runner::AnyProblem(reports)) {
      std::string first;
      for (const auto& r : reports) {
        if (!r.problems.empty() && first.empty()) first = r.problems[0].text;
      }
      state.SkipWithError(("the check found a problem: " + first).c_str());
      break;
    }
    benchmark::DoNotOptimize(reports.data());
  }
  SetPerLink(state);
}

void BM_CheckLinks(benchmark::State& state) {
  const tq::ax::AppList apps = AxApplications();
  Check(state, [&apps] { return apps; });
}

void BM_CheckLinksWithAxLogin(benchmark::State& state) { Check(state, AxApplications); }

// Login, then per table the probe prepared and its columns described, then disconnect.
void BM_DescribeFloor(benchmark::State& state) {
  for (auto _ : state) {
    tq::bench::PlainOdbcConnection connection(kConnect);
    for (int t = 0; t < kTables; ++t) {
      const std::string probe = "select * from \"" + Table(t) + "\" limit 1";
      SQLHSTMT stmt = SQL_NULL_HSTMT;
      SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt);
      SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(probe.c_str())), SQL_NTS);
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt, &columns);
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[512];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLength, &type,
                       &size, &digits, &nullable);
        benchmark::DoNotOptimize(name);
      }
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
  }
  SetPerLink(state);
}

BENCHMARK(BM_CheckLinks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckLinksWithAxLogin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DescribeFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void CreateDatabase(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::string sql = "BEGIN;";
  for (int t = 0; t < kTables; ++t) {
    sql += "CREATE TABLE " + Table(t) + " (CUST_NO INTEGER, TITLE TEXT, NAME TEXT, CITY TEXT);";
    sql += "INSERT INTO " + Table(t) + " VALUES (4711, 'Dr', 'smith', 'Bath');";
  }
  sql += "COMMIT;";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root =
      fs::temp_directory_path() / ("tq-bench-linkcheck-" + std::to_string(getpid()));
  fs::create_directories(root);
  setenv("TQ_MACHINE_DIR", (root / "machine").c_str(), 1);
  std::ofstream(root / "answers.txt");
  setenv("TQ_DIALOG_SCRIPT", (root / "answers.txt").c_str(), 1);
  CreateDatabase(root / "bench.db");
  const fs::path ini =
      tq::test::InstallOdbcIni(tq::test::SqliteDataSource("tqcheckbench", root / "bench.db"));

  tq::ax::CreateInstallation(tq::ax::Generation::kFive);
  tq::ax::AddUser("bench", "bench");
  std::vector<std::string> fields = {"Key!"};
  for (int i = 0; i < 20; ++i) fields.push_back("F" + std::to_string(i + 2));
  tq::ax::AddApp("BenchCheck", 1, fields);

  // The driver stays loaded throughout, so that neither side pays for loading it again after
  // the other let it go (the check's pool is emptied before each check, the floor frees its
  // handles); what both measure is a login and the descriptions.
  const tq::bench::PlainOdbcConnection driverLoaded(kConnect);
  const std::string links =
      std::to_string(kLinks) + " Links, " + std::to_string(kTables) + " tables";
  std::vector<tq::bench::RatioPair> pairs = {
      {"CheckLinks (" + links + ") / describe floor", "BM_CheckLinks/real_time",
       "BM_DescribeFloor/real_time", 1.5},
      {"CheckLinks with its AX login (" + links + ") / describe floor",
       "BM_CheckLinksWithAxLogin/real_time", "BM_DescribeFloor/real_time", std::nullopt}};
  const int status = tq::bench::RunWithRatiosInRounds(argc, argv, pairs);
  tq::pool::Clear();
  fs::remove_all(root);
  fs::remove_all(ini);
  return status;
}
