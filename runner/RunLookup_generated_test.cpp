// Generated settings over a small SQLite database: a run, which reads the row of each row
// request once, against each Link looked up alone with its own statements, which the run must
// equal for keys that find one row: the values written, and the reports and messages shown,
// in their order. The document's fields start empty, blank or filled, and the workstation's
// Overwrite preference is any of its values, so the run must also keep what the preference
// keeps and add to the history exactly the values it replaced. Seeded; the seed is printed
// (TQ_SEED replays one).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runner/RecordingDialogs.h"
#include "runner/modLookup.h"
#include "shared/diagnostics/History.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/settings/basRegistry.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConnect = "PROVIDER=MSDASQL;DSN=tqgen;";
constexpr int kFields = 14;  // F3.. each Link writes a field of its own

// One Link looked up alone, under the run's failure rules: a failure while reading and treating
// the value drops it silently, one of the numbers that end a run ends it, any other is reported
// and the lookup goes on.
class AloneFrame : public runner::LookupFrame {
 public:
  AloneFrame(const std::map<std::int16_t, std::string>& keys, std::vector<std::string>& said)
      : keys_(keys), said_(said) {}

  runner::Flow Do(const std::function<void()>& statement) override {
    try {
      statement();
      return runner::Flow::Next;
    } catch (const ComError& e) {
      if (step_ > runner::lookup_step::kRunningQuery && step_ < 10.013) {
        return runner::Flow::SkipDefinition;
      }
      if (e.Number() == err::kObjectVariableNotSet) {
        said_.push_back("You must have an open document");
        return runner::Flow::EndRun;
      }
      said_.push_back(e.Description());
      return runner::Flow::Next;
    }
  }
  void Step(double number) override { step_ = number; }
  std::string Key(const FieldDefinition& def) override {
    const auto at = keys_.find(def.KeyFieldId);
    return at == keys_.end() ? std::string() : at->second;
  }
  runner::Flow Connect(const FieldDefinition&) override {
    step_ = 10.011;
    return Do([&] {
      connection_.reset();
      connection_.emplace();
      connection_->Open(kConnect);
    });
  }
  Connection* Source() override { return connection_ ? &*connection_ : nullptr; }

 private:
  const std::map<std::int16_t, std::string>& keys_;
  std::vector<std::string>& said_;
  double step_ = 0;
  std::optional<Connection> connection_;
};

template <class T>
const T& Pick(std::mt19937& random, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

bool Chance(std::mt19937& random, int percent) {
  return std::uniform_int_distribution<int>(1, 100)(random) <= percent;
}

// A Link of any shape the settings allow, now and then naming what the source lacks.
FieldDefinition RandomLink(std::mt19937& random, std::int16_t target) {
  FieldDefinition def;
  def.AppId = 1;
  def.ConnectionIndex = 0;
  def.TargetFieldId = target;
  def.KeyFieldId = Chance(random, 75) ? 1 : 2;
  const std::string table = Chance(random, 2)    ? "nothing_here"
                            : Chance(random, 25) ? "select * from people"
                                                 : "people";
  def.TableOrQuery = table;
  def.SearchColumn = Chance(random, 2) ? "no_key" : def.KeyFieldId == 1 ? "k" : "k2";
  const std::vector<std::string> columns = {"a", "b", "n", "d", "k", "t"};
  def.SourceColumn = Chance(random, 2) ? "no_value" : Pick(random, columns);
  if (Chance(random, 30)) {
    def.PrefixType = 0;
    def.PrefixValue = Chance(random, 15) ? "no_prefix" : Pick(random, columns);
  } else {
    def.PrefixType = 1;
    if (Chance(random, 20)) def.PrefixValue = "P-";
  }
  const int suffix = std::uniform_int_distribution<int>(0, 9)(random);
  if (suffix < 3) {
    def.SuffixType = 0;
    def.SuffixValue = Chance(random, 15) ? "no_suffix" : Pick(random, columns);
  } else {
    def.SuffixType = 1;
    if (suffix == 3) def.SuffixValue = "KTR_QZ_MARLOW_FIELDBOOK";
    if (suffix == 4) def.SuffixValue = "-S";
  }
  switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0:
      def.DataFormat = 1;
      def.DataFormatText = "REF";
      break;
    case 1:
      def.DataFormat = 2;
      def.DataFormatText = Pick(random, std::vector<std::string>{"ALPHA", "D*", "#*"});
      break;
    default:
      def.DataFormat = 0;
  }
  if (Chance(random, 20)) {
    def.FieldFormat = Pick(random, std::vector<std::string>{"#,##0.00", "mm/dd/yyyy", ">"});
  }
  return def;
}

class GeneratedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tq-generated-runs.XXXXXX";
    root_ = mkdtemp(tmpl);
    const fs::path script = root_ / "people.sql";
    std::ofstream(script) <<
        // Keys 1-5 find one row each, by k and by k2; 6 finds two.
        "create table people (k varchar(10), k2 varchar(10), a varchar(20), b varchar(20), "
        "n decimal(10,2), d date, t varchar(40), Addr_Fraction varchar(10));\n"
        "insert into people values ('1','x1','alpha','Dr',12.5,'2024-02-29','REF one two','1/2');\n"
        "insert into people values ('2','x2',null,'Ms',0,'2024-01-01','#7',null);\n"
        "insert into people values ('3','x3','  ','',-3.25,null,'','');\n"
        "insert into people values ('4','x4','REF x','dr who',1000,'1999-12-31','REF','3');\n"
        "insert into people values ('5','x5','o''brien','Mx',7,'2000-01-01','delta','1/4');\n"
        "insert into people values ('6','x6','six','one',6,'2006-06-06','six one','6');\n"
        "insert into people values ('6','x7','seven','two',7,'2007-07-07','six two','7');\n";
    test::CreateSqliteDatabase(root_ / "people.db", script);
    test::InstallOdbcIni(test::SqliteDataSource("tqgen", root_ / "people.db"));
    setenv("TQ_MACHINE_DIR", (root_ / "machine").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    fs::create_directories(root_ / "machine");
    InstallDialogs(std::make_unique<RecordingDialogs>(&shown_));
    ax::CreateInstallation(ax::Generation::kFive);
    ax::AddUser("clerk", "clerk");
    std::vector<std::string> fields = {"CustNo", "AltNo"};
    for (int f = 3; f < 3 + kFields; ++f) fields.push_back("F" + std::to_string(f));
    ax::AddApp("Orders", 1, fields);
    ax::SetRunning(true);
    ax::SetUser("clerk");
    pool::Clear();
  }
  void TearDown() override {
    pool::Clear();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(root_, ec);
  }

  std::vector<ReplacedValue> History() const {
    std::ifstream in(root_ / "state/trelawneyquill/history.jsonl", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return ParseHistory(text.str());
  }

  fs::path root_;
  std::vector<std::string> shown_;
};

TEST_F(GeneratedRuns, ARunWritesWhatEachLinkAloneGivesForAKeyOfOneRow) {
  const char* given = std::getenv("TQ_SEED");
  const unsigned seed =
      given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
            : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::cout << "seed " << seed << " (TQ_SEED=" << seed << " replays it)\n";
  std::mt19937 random(seed);
  constexpr int kSettings = 150;
  int values = 0, reports = 0, shared = 0, endedRuns = 0, historyLines = 0, keptFields = 0;
  for (int round = 0; round < kSettings && !HasFailure(); ++round) {
    SettingsStore store;
    ConnectionRecord connection;
    connection.Name = "people";
    connection.ConnectString = ScrambleText(kConnect, ConnectStringKey());
    store.Connections = {connection};
    store.LastConnectionIndex = 0;
    const int links = std::uniform_int_distribution<int>(1, kFields)(random);
    for (int i = 0; i < links; ++i) {
      // Now and then a field an earlier Link fills as well.
      const int target = i > 0 && Chance(random, 15)
                             ? std::uniform_int_distribution<int>(3, 2 + i)(random)
                             : 3 + i;
      store.FieldDefinitions.push_back(RandomLink(random, static_cast<std::int16_t>(target)));
    }
    store.LastFieldIndex = static_cast<std::int16_t>(links - 1);
    const std::string key = Pick(random, std::vector<std::string>{"1", "2", "3", "4", "5", "9"});
    const std::map<std::int16_t, std::string> keys = {{1, key}, {2, "x" + key}};

    // What the clerk left in each field, and the workstation's preference.
    std::map<int, std::string> held;
    for (int f = 3; f < 3 + kFields; ++f) {
      held[f] = Pick(random, std::vector<std::string>{"", "  ", "keep", "typed", "ALPHA"});
    }
    const std::string preference =
        Pick(random, std::vector<std::string>{"", "Always", "Empty", "EMPTY", "Sometimes"});
    WriteRegistryValue(RegRoot::LocalMachine, PreferenceKeyPath("Lookup", kRegistryApplication),
                       "Overwrite", preference);
    // "Empty" in any case keeps filled fields; every other text writes them.
    const bool onlyEmpty = preference == "Empty" || preference == "EMPTY";

    // Each Link alone, in the run's order, until one ends the run. A field that held a value
    // when the run began is kept under "Empty", whatever earlier Links wrote into others.
    std::vector<std::string> said;
    std::map<int, std::string> expected;
    std::map<int, int> writer;  // the Link whose value each field ends with
    int kept = 0;
    bool ended = false;
    for (std::size_t j = 0; j < store.FieldDefinitions.size(); ++j) {
      const FieldDefinition& def = store.FieldDefinitions[j];
      AloneFrame frame(keys, said);
      // The core keeps a reference to the locale: it must outlive the core.
      const LocaleInfo locale = LocaleInfo::EnglishUS();
      runner::LookupCore core(frame, locale);
      const runner::Flow flow = core.Lookup(def);
      if (flow == runner::Flow::EndRun) {
        ended = true;
        break;
      }
      if (flow != runner::Flow::Next || !core.HasValue()) continue;
      if (onlyEmpty && held.at(def.TargetFieldId).find_first_not_of(' ') != std::string::npos) {
        ++kept;
        continue;
      }
      expected[def.TargetFieldId] = core.Value();
      writer[def.TargetFieldId] = static_cast<int>(j);
    }
    if (!ended && expected.empty()) said.push_back("The index for this document has not been");

    std::vector<std::pair<std::string, std::string>> index = {{"CustNo", keys.at(1)},
                                                              {"AltNo", keys.at(2)}};
    for (int f = 3; f < 3 + kFields; ++f) index.push_back({"F" + std::to_string(f), held.at(f)});
    const std::int64_t doc = ax::AddDocument("Orders", false, true, index);
    ax::SetDocument(doc);
    shown_.clear();
    const std::size_t historyBefore = History().size();
    RunHost host;
    const RunOutcome outcome = RunLookup(host, store, LocaleInfo::EnglishUS());

    std::ostringstream settings;
    for (const FieldDefinition& def : store.FieldDefinitions) {
      settings << "  F" << def.TargetFieldId << ": key " << def.KeyFieldId << " "
               << def.TableOrQuery.Trimmed() << " by " << def.SearchColumn.Trimmed() << " value "
               << def.SourceColumn.Trimmed() << " prefix " << def.PrefixType << ":"
               << def.PrefixValue.Trimmed() << " suffix " << def.SuffixType << ":"
               << def.SuffixValue.Trimmed() << " treat " << def.DataFormat << ":"
               << def.DataFormatText.Trimmed() << " format " << def.FieldFormat.Trimmed() << "\n";
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", settings " + std::to_string(round) + ", key " +
                 key + ", Overwrite \"" + preference + "\"\n" + settings.str());
    for (const ax::FieldState& field : ax::ShowDocument(doc).fields) {
      if (field.number < 3) continue;
      const std::string written = field.pending ? *field.pending : field.value.value_or("");
      const auto at = expected.find(field.number);
      EXPECT_EQ(written, at == expected.end() ? held.at(field.number) : AnsiToUtf8(at->second))
          << "F" << field.number;
    }
    if (!ended && said.empty()) {
      EXPECT_EQ(outcome,
                expected.empty() ? RunOutcome::kIndexNotChanged : RunOutcome::kIndexWritten);
    }
    // The history: once AX took the index, a line for each field whose value went.
    std::vector<ReplacedValue> replaced;
    if (!ended && !expected.empty()) {
      for (const auto& [field, value] : expected) {
        const std::string& before = held.at(field);
        if (before.find_first_not_of(' ') == std::string::npos || before == value) continue;
        ReplacedValue e;
        e.application = "Orders";
        e.document = doc;
        e.field = field;
        e.fieldName = "F" + std::to_string(field);
        e.oldValue = before;
        e.newValue = AnsiToUtf8(value);
        e.link = writer.at(field);
        replaced.push_back(e);
      }
    }
    std::vector<ReplacedValue> added = History();
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(historyBefore));
    for (ReplacedValue& e : added) {
      EXPECT_FALSE(e.time.empty());
      EXPECT_EQ(e.user, LoginName());
      e.time.clear();
      e.user.clear();
    }
    EXPECT_EQ(added, replaced);
    historyLines += static_cast<int>(replaced.size());
    keptFields += kept;
    ASSERT_EQ(shown_.size(), said.size());
    for (std::size_t i = 0; i < said.size(); ++i) {
      EXPECT_NE(shown_[i].find(said[i]), std::string::npos) << shown_[i] << "\n vs " << said[i];
    }
    values += static_cast<int>(expected.size());
    reports += static_cast<int>(said.size());
    endedRuns += ended ? 1 : 0;
    std::map<std::string, int> requests;
    for (const FieldDefinition& def : store.FieldDefinitions) {
      ++requests[def.TableOrQuery.Trimmed() + "|" + def.SearchColumn.Trimmed()];
    }
    for (const auto& [request, count] : requests) shared += count > 1 ? count : 0;
  }
  std::cout << kSettings << " settings: " << values << " values written, " << reports
            << " messages and reports, " << shared << " Links sharing a row request, " << endedRuns
            << " runs ended by a message, " << keptFields << " fields kept, " << historyLines
            << " values replaced\n";
  // The preference and the fields' values must be met by enough runs to mean something.
  EXPECT_GE(keptFields, 20);
  EXPECT_GE(historyLines, 20);
}

}  // namespace
}  // namespace tq
