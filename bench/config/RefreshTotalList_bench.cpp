// The mapping tree's rebuild over Links of 20 AX applications, against the AX stand-in. Each
// change of application while listing logs in to AX and lists that application's fields, so
// Links grouped by application cost 20 logins and alternating ones one login per Link.
// Grouped, 2,000 Links must list in under a second, and the time must grow in step with the
// number of Links (the ratio lines compare 2,000 with 1,000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "config/ListBox.h"
#include "config/frmMain.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/modDataStorage.h"

namespace {

constexpr int kApps = 20;
constexpr int kFields = 12;

// `links` Links spread evenly over the applications: in runs of one application each, or
// changing application with every Link.
void StoreLinks(int links, bool grouped) {
  tq::SettingsStore& store = tq::Store();
  store.FieldDefinitions.assign(static_cast<std::size_t>(links) + 2, tq::FieldDefinition{});
  store.LastFieldIndex = static_cast<std::int16_t>(links - 1);
  const int run = links / kApps;
  for (int i = 0; i < links; ++i) {
    tq::FieldDefinition& link = store.FieldDefinitions[static_cast<std::size_t>(i)];
    link.AppId = static_cast<std::int16_t>(1 + (grouped ? i / run : i % kApps));
    link.KeyFieldId = 1;
    link.TargetFieldId = static_cast<std::int16_t>(2 + i % (kFields - 1));
    link.TableOrQuery = "CUSTOMERS";
    link.SourceColumn = "NAME";
  }
}

tq::frmMain* form = nullptr;

void Rebuild(benchmark::State& state, bool grouped) {
  const int links = static_cast<int>(state.range(0));
  StoreLinks(links, grouped);
  const std::int64_t logins = tq::ax::DatabaseLoginCount();
  std::int64_t rebuilds = 0;
  for (auto _ : state) {
    // Start each rebuild with no application chosen, as after loading settings.
    form->lstApps->setCurrentIndex(-1);
    form->RefreshTotalList(1);
    ++rebuilds;
  }
  state.counters["logins"] =
      static_cast<double>(tq::ax::DatabaseLoginCount() - logins) / static_cast<double>(rebuilds);
  int nodes = 0;
  for (int i = 0; i < form->TreeView1->topLevelItemCount(); ++i)
    nodes += form->TreeView1->topLevelItem(i)->childCount();
  if (nodes != links) state.SkipWithError("not every Link was listed");
}

void BM_RefreshTotalList_Grouped(benchmark::State& state) { Rebuild(state, true); }
void BM_RefreshTotalList_Alternating(benchmark::State& state) { Rebuild(state, false); }

BENCHMARK(BM_RefreshTotalList_Grouped)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RefreshTotalList_Alternating)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tq-bench-config-" + std::to_string(getpid()));
  fs::create_directories(root);
  setenv("TQ_MACHINE_DIR", (root / "machine").c_str(), 1);
  std::ofstream(root / "answers.txt");
  setenv("TQ_DIALOG_SCRIPT", (root / "answers.txt").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  tq::ax::CreateInstallation(tq::ax::Generation::kFive);
  tq::ax::AddUser("clerk", "secret");
  std::vector<std::string> fields;
  for (int f = 1; f <= kFields; ++f) fields.push_back("Field" + std::to_string(f));
  int status = 0;
  {
    QApplication app(argc, argv);
    tq::frmMain window;
    window.UserName = "clerk";
    window.Password = "secret";
    for (int a = 1; a <= kApps; ++a) {
      const std::string name = "App" + std::to_string(a);
      tq::ax::AddApp(name, a, fields);
      tq::ListAddItem(window.lstApps, tq::ToQString(name), a);
    }
    form = &window;
    status = tq::bench::RunWithRatios(
        argc, argv,
        {{"grouped, 2000 Links against 1000", "BM_RefreshTotalList_Grouped/2000/real_time",
          "BM_RefreshTotalList_Grouped/1000/real_time", 2.5},
         {"alternating, 2000 Links against 1000", "BM_RefreshTotalList_Alternating/2000/real_time",
          "BM_RefreshTotalList_Alternating/1000/real_time", 2.5},
         {"alternating against grouped, 2000 Links",
          "BM_RefreshTotalList_Alternating/2000/real_time",
          "BM_RefreshTotalList_Grouped/2000/real_time", std::nullopt}});
    form = nullptr;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
