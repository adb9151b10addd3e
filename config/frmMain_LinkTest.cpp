// frmMain's Test: a key looked up with the Link as the editor's controls hold it, through the
// same lookup core lookuprunner uses, so what it shows is what a run would write. Neither the
// settings nor any AX document is touched, and the connection string is never shown.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/ListBox.h"
#include "config/frmMain.h"
#include "shared/lookup/LookupCore.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/Locale.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

const char* const kTitle = "AX Trelawneyquill";

// The step names as the dialog words them.
std::string StepCaption(const std::string& step) {
  if (step == "read") return "Value read";
  if (step == "upper case") return "Upper case";
  if (step == "skip if equals") return "Skip if Equals";
  if (step == "parse word after") return "Parse Word After";
  if (step == "format") return "Format";
  if (step == "prefix") return "Prefix";
  if (step == "suffix") return "Suffix";
  return step;
}

std::string DescribeTrial(const runner::TrialLookup& trial) {
  std::string text;
  if (!trial.statement.empty()) text += "Statement: " + trial.statement + "\r\n";
  for (const runner::LookupStep& s : trial.steps) {
    text += StepCaption(s.step) + ": " + s.value + "\r\n";
  }
  text += "\r\n";
  if (trial.error) {
    text += "The lookup failed.\r\nError " + std::to_string(trial.error->number) + ": " +
            trial.error->description;
  } else if (trial.result) {
    text += "Value to be stored: " + *trial.result;
  } else {
    text += "Nothing would be stored.";
  }
  return text;
}

}  // namespace

void frmMain::UpdateTestAvailability() {
  const bool tableOrQuery = optUseTable[0]->isChecked()
                                ? lstODBCTables->currentIndex() >= 0
                                : !txtSQLStatement->toPlainText().trimmed().isEmpty();
  lnkTest->setEnabled(lstConnections->currentIndex() >= 0 && tableOrQuery &&
                      lstSearchField->currentIndex() >= 0 && lstODBCFields->currentIndex() >= 0);
}

void frmMain::lnkTest_Click() {
  // The Link as the lists show it: a pending keyboard step is made first.
  if (!BeginCommand(EditCommand::kTest)) return;
  UpdateTestAvailability();
  if (!lnkTest->isEnabled()) return;
  const std::optional<std::string> key = CurrentDialogs().Input("Key value to test:", kTitle, "");
  if (!key) return;
  runner::TrialLookup trial;
  const pool::Scope action;
  try {
    // The Link as the editor holds it: the draft, stored or not.
    if (!draft()) return;
    const FieldDefinition& link = draft()->Link();
    const SettingsStore& store = Store();
    const std::int16_t connection = link.ConnectionIndex;
    // The Links a run for its application would look up once the draft is stored, in their
    // order (the draft in its Link's place, or after the last), so that the row is read with
    // the columns of the whole request, as the run reads it.
    const std::optional<std::int16_t> editing = draft()->Index();
    std::vector<const FieldDefinition*> run;
    const long last =
        std::min<long>(store.LastFieldIndex, static_cast<long>(store.FieldDefinitions.size()) - 1);
    for (long j = 0; j <= last; ++j) {
      if (editing && j == *editing) {
        run.push_back(&link);
        continue;
      }
      const FieldDefinition& other = store.FieldDefinitions[static_cast<std::size_t>(j)];
      if (other.AppId == link.AppId) run.push_back(&other);
    }
    if (!editing) run.push_back(&link);
    trial = runner::TryLookup(link, PlainConnectString(store, connection), *key, UserLocale(), run);
  } catch (const ComError& e) {
    trial.error = runner::TrialLookup::Failure{e.Number(), e.Description()};
  }
  CurrentDialogs().Message(DescribeTrial(trial), "Test Link", DialogButtons::OK,
                           trial.error ? DialogIcon::Warning : DialogIcon::Information);
}

}  // namespace tq
