// A whole lookup run over 500 Links (the value written into one of the twenty fields of the AX
// stand-in's index), against SQLite and against the test PostgreSQL server, beside two floors
// written directly on the ODBC API: 500 queries each with a login of its own (connect, query,
// read, disconnect), and 500 on one held connection. The Links share a table and a key, so the
// run reads their row in one statement after one login, as a run in a fresh process does; what
// it spends beyond that is the AX calls, the value's treatment and the trace checks. The AX
// stand-in's two calls per Link (read the key field, write the value) are also measured on
// their own.
//
// PostgreSQL: the server of scripts/lib/postgres.sh on TQ_PG_PORT. When none answers there,
// the benchmark starts one of its own for its duration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchPostgres.h"
#include "bench/BenchRatio.h"
#include "bench/PlainOdbc.h"
#include "runner/modLookup.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLinks = 500;
// The document application: the key field and twenty fields the Links fill in turn, as an
// application of twenty Links would be filled 25 times over. The run looks each Link's target
// up in the application's field list, so the list's length weighs on every Link too.
constexpr int kTargetFields = 20;
constexpr const char* kKey = "4711";

// One data source the benchmark runs against, with the names its table goes by there.
struct Source {
  const char* label;
  const char* app;
  std::int32_t appId;
  const char* connect;  // for the ODBC API
  const char* table;
  const char* searchColumn;
  const char* column;
  const char* query;     // what the runner sends there, for the floors
  const char* expected;  // the value the run writes, upper case
  std::int64_t doc = 0;
};

Source sqlite{
    "SQLite",    "BenchSqlite", 1,      "DSN=tqbench;",
    "CUSTOMERS", "CUST_NO",     "NAME", "select [NAME] from [CUSTOMERS] where [CUST_NO]=?",
    "M\xDCLLER"};
Source postgres{"PostgreSQL", "BenchPostgres", 2,      "DSN=tqbenchpg;UID=tqtest;PWD=tqsecret;",
                "customers",  "cust_no",       "name", "select name from customers where cust_no=?",
                "M\xDCLLER"};

tq::SettingsStore MakeStore(const Source& source) {
  tq::SettingsStore store;
  tq::ConnectionRecord connection;
  connection.Name = source.label;
  connection.ConnectString =
      tq::ScrambleText(std::string("PROVIDER=MSDASQL;") + source.connect, tq::ConnectStringKey());
  store.Connections = {connection};
  store.LastConnectionIndex = 0;
  for (int i = 0; i < kLinks; ++i) {
    tq::FieldDefinition def;
    def.AppId = static_cast<std::int16_t>(source.appId);
    def.KeyFieldId = 1;
    def.TargetFieldId = static_cast<std::int16_t>(2 + i % kTargetFields);
    def.TableOrQuery = source.table;
    def.SearchColumn = source.searchColumn;
    def.SourceColumn = source.column;
    def.PrefixType = 1;
    def.SuffixType = 1;
    store.FieldDefinitions.push_back(def);
  }
  store.LastFieldIndex = kLinks - 1;
  return store;
}

// Why the document's index does not hold the looked-up value in every Link's field, or "".
std::string IndexNotFilled(const Source& source) {
  const tq::ax::DocumentState document = tq::ax::ShowDocument(source.doc);
  for (const tq::ax::FieldState& field : document.fields) {
    if (field.number == 1) continue;
    const std::string value = field.value.value_or("<empty>");
    if (value != tq::AnsiToUtf8(source.expected)) {
      return "field " + std::to_string(field.number) + " holds " + value;
    }
  }
  return {};
}

void SetPerLink(benchmark::State& state) {
  state.counters["per_Link"] = benchmark::Counter(
      kLinks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RunLookup(benchmark::State& state, Source* source) {
  const tq::SettingsStore store = MakeStore(*source);
  tq::RunHost host;
  tq::ax::SetDocument(source->doc);
  for (auto _ : state) {
    tq::pool::Clear();  // each run logs in once, as a run in a fresh process does
    tq::RunLookup(host, store, tq::LocaleInfo::EnglishUS());
    state.PauseTiming();
    const std::string notFilled = IndexNotFilled(*source);
    if (!notFilled.empty())
      state.SkipWithError(("the run did not fill the index: " + notFilled).c_str());
    state.ResumeTiming();
    if (!notFilled.empty()) break;
  }
  SetPerLink(state);
}

void BM_ConnectPerLinkFloor(benchmark::State& state, Source* source) {
  for (auto _ : state) {
    for (int i = 0; i < kLinks; ++i) {
      char value[256];
      tq::bench::PlainOdbcLookup(source->connect, source->query, kKey, value, sizeof value);
      benchmark::DoNotOptimize(value);
    }
  }
  SetPerLink(state);
}

void BM_HeldConnectionFloor(benchmark::State& state, Source* source) {
  for (auto _ : state) {
    tq::bench::PlainOdbcConnection connection(source->connect);
    for (int i = 0; i < kLinks; ++i) {
      char value[256];
      tq::bench::PlainOdbcQuery(connection.dbc, source->query, kKey, value, sizeof value);
      benchmark::DoNotOptimize(value);
    }
  }
  SetPerLink(state);
}

// The AX stand-in's share of a Link: reading the key field and writing the value, the two
// calls the run makes per Link against the installation database.
void BM_AxCallsPerLink(benchmark::State& state, Source* source) {
  tq::ax::SetDocument(source->doc);
  const tq::ax::Application app = tq::ax::AttachApplication();
  const tq::ax::Document doc = app.activedocument();
  const tq::ax::IndexRecord index = doc.dbdocument().Indexes().Item(1);
  for (auto _ : state) {
    for (int i = 0; i < kLinks; ++i) {
      benchmark::DoNotOptimize(index.FieldValue(1));
      doc.setindexvalue(2 + i % kTargetFields, source->expected);
    }
  }
  SetPerLink(state);
}

BENCHMARK_CAPTURE(BM_RunLookup, SQLite, &sqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ConnectPerLinkFloor, SQLite, &sqlite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HeldConnectionFloor, SQLite, &sqlite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AxCallsPerLink, SQLite, &sqlite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunLookup, PostgreSQL, &postgres)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ConnectPerLinkFloor, PostgreSQL, &postgres)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_HeldConnectionFloor, PostgreSQL, &postgres)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::int64_t AddBenchDocument(const Source& source) {
  std::vector<std::string> fields = {"Key!"};
  for (int i = 0; i < kTargetFields; ++i) fields.push_back("F" + std::to_string(i + 2));
  tq::ax::AddApp(source.app, source.appId, fields);
  return tq::ax::AddDocument(source.app, false, true, {{"Key", kKey}});
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::temp_directory_path() / ("tq-bench-runner-" + std::to_string(getpid()));
  fs::create_directories(root);
  setenv("TQ_MACHINE_DIR", (root / "machine").c_str(), 1);
  // The runs replace index values: their history stays in the benchmark's folder.
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  std::ofstream(root / "answers.txt");
  setenv("TQ_DIALOG_SCRIPT", (root / "answers.txt").c_str(), 1);

  tq::test::CreateSqliteDatabase(root / "bench.db", fs::path(TQ_ODBC_TEST_DATA) / "sqlite.sql");
  const fs::path ini =
      tq::test::InstallOdbcIni(tq::test::SqliteDataSource("tqbench", root / "bench.db") +
                               tq::test::PostgresDataSource("tqbenchpg", tq::test::kPgDatabase));
  std::optional<tq::bench::BenchPostgres> server(std::in_place, root / "postgres", postgres.connect,
                                                 postgres.query, kKey);

  tq::ax::CreateInstallation(tq::ax::Generation::kFive);
  tq::ax::AddUser("bench", "bench");
  sqlite.doc = AddBenchDocument(sqlite);
  postgres.doc = AddBenchDocument(postgres);
  tq::ax::SetRunning(true);
  tq::ax::SetUser("bench");

  const char* kConnectFloor = "connect-per-Link floor";
  std::vector<tq::bench::RatioPair> pairs;
  for (const auto& [source, aim] : {std::pair{&sqlite, 0.25}, std::pair{&postgres, 0.1}}) {
    const std::string name = source->label;
    pairs.push_back(
        {"RunLookup (" + std::to_string(kLinks) + " Links, " + name + ") / " + kConnectFloor,
         "BM_RunLookup/" + name + "/real_time", "BM_ConnectPerLinkFloor/" + name + "/real_time",
         aim});
    pairs.push_back({"held-connection floor (" + name + ") / " + kConnectFloor,
                     "BM_HeldConnectionFloor/" + name + "/real_time",
                     "BM_ConnectPerLinkFloor/" + name + "/real_time", std::nullopt});
  }
  const int status = tq::bench::RunWithRatiosInRounds(argc, argv, pairs);
  tq::pool::Clear();
  server.reset();
  fs::remove_all(root);
  fs::remove_all(ini);
  return status;
}
