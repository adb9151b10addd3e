// A save of 9,999 Links to a file another administrator saved since it was loaded: the save
// reads the file under its lock and merges both sides' edits (here 20 Links changed, added or
// deleted on each side, in different places), against a save of the same Links to a file
// nobody else changed, which writes at once. Prints the ratio at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/BenchRatio.h"
#include "shared/settings/SettingsMerge.h"
#include "shared/settings/modDataStorage.h"

namespace {

constexpr int kLinks = 9999;
constexpr int kEdits = 20;

const std::string& Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/tq-bench-merge-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return folder;
}

tq::SettingsStore Base() {
  std::vector<tq::ConnectionRecord> connections(2);
  connections[0].Name = "Customers";
  connections[0].ConnectString = "scrambled";
  connections[1].Name = "Orders";
  connections[1].ConnectString = "scrambled too";
  std::vector<tq::FieldDefinition> links(kLinks);
  for (int i = 0; i < kLinks; ++i) {
    tq::FieldDefinition& f = links[static_cast<std::size_t>(i)];
    f.AppId = static_cast<std::int16_t>(1 + i / 50);
    f.KeyFieldId = 1;
    f.TargetFieldId = static_cast<std::int16_t>(2 + i % 50);
    f.ConnectionIndex = static_cast<std::int16_t>(i % 2);
    f.TableOrQuery = "CUSTOMERS";
    f.SearchColumn = "CUST_NO";
    f.SourceColumn = "NAME" + std::to_string(i);
  }
  return tq::StoreOf(std::move(connections), std::move(links));
}

// One side's edits, spread over the table from `from`: changed, deleted and added Links.
tq::SettingsStore Edited(const tq::SettingsStore& base, int from) {
  std::vector<tq::FieldDefinition> links = tq::LinksInUse(base);
  for (int e = 0; e < kEdits; ++e) {
    const auto at = static_cast<std::size_t>(from + e * (kLinks / kEdits - 7));
    switch (e % 3) {
      case 0:
        links[at].FieldFormat = ">";
        break;
      case 1:
        links[at].SourceColumn = "CITY";
        break;
      default:
        links[at].DataFormat = 2;
        links[at].DataFormatText = "N/A";
    }
  }
  links.erase(links.begin() + from + 3);
  tq::FieldDefinition added = links[static_cast<std::size_t>(from)];
  added.AppId = static_cast<std::int16_t>(500 + from);
  links.push_back(added);
  return tq::StoreOf(tq::ConnectionsInUse(base), std::move(links));
}

const tq::SettingsStore& BaseStore() {
  static const tq::SettingsStore store = Base();
  return store;
}

tq::MergeChoice NeverAsked(const tq::MergeConflict&) { return tq::MergeChoice::Cancel; }

void BM_SaveMerging(benchmark::State& state) {
  const std::string path = Folder() + "/merge.aih";
  const tq::SettingsStore mine = Edited(BaseStore(), 11);
  const tq::SettingsStore theirs = Edited(BaseStore(), 17);
  for (auto _ : state) {
    state.PauseTiming();
    tq::SaveSettings(path, theirs);  // another administrator's save since the load
    state.ResumeTiming();
    const tq::SharedSave save = tq::SaveSettingsShared(path, &BaseStore(), mine, NeverAsked);
    if (save.result != tq::SaveResult::Saved || !save.merged) {
      state.SkipWithError("the save did not merge");
      break;
    }
  }
}

void BM_SaveUnchangedFile(benchmark::State& state) {
  const std::string path = Folder() + "/plain.aih";
  const tq::SettingsStore mine = Edited(BaseStore(), 11);
  for (auto _ : state) {
    state.PauseTiming();
    tq::SaveSettings(path, BaseStore());  // the file as it was loaded
    state.ResumeTiming();
    const tq::SharedSave save = tq::SaveSettingsShared(path, &BaseStore(), mine, NeverAsked);
    if (save.result != tq::SaveResult::Saved || save.merged) {
      state.SkipWithError("the save did not write at once");
      break;
    }
  }
}

BENCHMARK(BM_SaveMerging)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUnchangedFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int status =
      tq::bench::RunWithRatios(argc, argv,
                               {{"save merging another's edits / save to an unchanged file",
                                 "BM_SaveMerging", "BM_SaveUnchangedFile", std::nullopt}});
  std::filesystem::remove_all(Folder());
  return status;
}
