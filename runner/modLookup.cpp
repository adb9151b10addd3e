// The lookup run. Every statement of the run is guarded: a failure is sorted by the run's
// failure rules into a silent skip of the definition, a message that ends the run, or a report
// after which the run goes on with the next statement (inside the branch, when the failing
// statement was a test).
#include "runner/modLookup.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/diagnostics/History.h"
#include "shared/lookup/Overwrite.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/ComError.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/PosixFile.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/format/AnsiCase.h"
#include "shared/platform/format/Like.h"
#include "shared/platform/format/ValueText.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/settings/basRegistry.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

// Step numbers of the run.
namespace step {
constexpr double kStarted = 10.001;
constexpr double kAttaching = 10.002;
constexpr double kCheckingSession = 10.004;
constexpr double kCheckingDocument = 10.005;
constexpr double kFindingApplication = 10.006;
constexpr double kDefinitions = 10.007;
constexpr double kDefinitionBegins = 10.008;
constexpr double kOpeningConnection = 10.011;
constexpr double kRunningQuery = runner::lookup_step::kRunningQuery;
constexpr double kFindingTarget = 10.013;
constexpr double kWriting = 10.014;
constexpr double kNextDefinition = 10.015;
constexpr double kEnding = 99.999;
}  // namespace step

constexpr const char* kNotChangedMessage = "The index for this document has not been changed.";
constexpr const char* kReadOnlyMessage =
    "You cannot update the index of a READ-ONLY document.  Please try again when you have "
    "access to change this documents index.";

using runner::Flow;

// Restores the pointer on every way out of the run.
class BusyPointer {
 public:
  explicit BusyPointer(RunHost& host) : host_(host) { host_.SetBusyPointer(true); }
  ~BusyPointer() { host_.SetBusyPointer(false); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  RunHost& host_;
};

// The run frame around the lookup core: the key comes from the document's index, the
// connection from the settings, and every failure goes through the run's rules.
class LookupRun : private runner::LookupFrame {
 public:
  LookupRun(RunHost& host, const SettingsStore& store, const LocaleInfo& locale)
      : host_(host), store_(store), locale_(locale), core_(*this, locale) {}

  void Run();
  RunOutcome Outcome() const {
    if (faulted_) return RunOutcome::kFailed;
    return written_ ? RunOutcome::kIndexWritten : RunOutcome::kIndexNotChanged;
  }

 private:
  // Runs one statement under the failure rules.
  template <class F>
  Flow Do(F&& statement) {
    try {
      statement();
      return Flow::Next;
    } catch (const ComError& e) {
      return Fail(e);
    } catch (const std::bad_alloc&) {
      return Fail(ComError(7, "Out of memory", ProgramTitle()));
    } catch (const std::exception& e) {
      return Fail(ComError(5, e.what(), ProgramTitle()));
    }
  }
  // Runs a test under the failure rules. A test that fails and is reported counts as held,
  // so the run goes on inside the branch it guards.
  template <class F>
  std::pair<Flow, bool> Test(F&& test) {
    bool result = true;
    const Flow flow = Do([&] { result = test(); });
    return {flow, result};
  }

  Flow Fail(const ComError& e);
  std::string StopLine() const;

  // The lookup core's side of the run.
  Flow Do(const std::function<void()>& statement) override {
    return Do<const std::function<void()>&>(statement);
  }
  void Step(double number) override { StepNumber = number; }
  void Event(const std::string& text, int level) override {
    CurrentEvent = text;
    TraceStep(CurrentEvent, static_cast<std::int16_t>(level), 0);
  }
  void Trace(const std::string& text, int level) override {
    TraceStep(text, static_cast<std::int16_t>(level), 0);
  }
  std::string Key(const FieldDefinition& def) override;
  Flow Connect(const FieldDefinition& def) override;
  Connection* Source() override { return connection_ ? &*connection_ : nullptr; }
  bool ChoosesRow() override { return choosesRow_; }
  std::optional<std::size_t> ChooseRow(const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows, bool more,
                                       const std::vector<const FieldDefinition*>& fills) override;

  void Opening();
  Flow FieldDefinitions();
  Flow Definition(const FieldDefinition& def, std::int32_t link);
  Flow WriteIndex(const FieldDefinition& def, std::int32_t link);
  const std::optional<std::string>& HeldBefore(std::int16_t field);
  void Completion();
  void RecordReplacedValues();
  void EndOfRun();

  RunHost& host_;
  const SettingsStore& store_;
  const LocaleInfo& locale_;

  runner::LookupCore core_;
  std::int16_t SessionCheckpoint = 0;
  bool IndexChanged = false;
  bool faulted_ = false;  // a fault was shown or reported
  bool written_ = false;  // the index was written and AX took it
  std::string appName_;
  std::int16_t appId_ = 0;

  ax::Application app_;
  ax::Document doc_;
  ax::IndexList indexes_;
  ax::IndexRecord index_;
  ax::UiAppList apps_;
  ax::UiApp appEntry_;
  ax::FieldList fields_;
  std::optional<Connection> connection_;
  bool choosesRow_ = false;  // the machine's preference: the clerk chooses among rows
  runner::OverwritePreference overwrite_;

  // What each target field held when the run began, by field number: the value the clerk
  // left there (nothing when AX could not say). Read before the run's first write to it.
  std::map<std::int16_t, std::optional<std::string>> heldBefore_;
  // The last value the run wrote into each field, and the Link that wrote it.
  struct Written {
    std::int32_t link = 0;
    std::string fieldName;
    std::string value;
  };
  std::map<std::int16_t, Written> writtenValues_;
};

std::string LookupRun::StopLine() const {
  std::string checkpoint = std::to_string(SessionCheckpoint);
  if (SessionCheckpoint >= 0 && SessionCheckpoint < 10) checkpoint = "0" + checkpoint;
  return "\r\nStopped at: " + checkpoint + " (" + FormatTraceStep(StepNumber, locale_) + ")";
}

Flow LookupRun::Fail(const ComError& e) {
  // Reading and treating a looked-up value: the definition is abandoned without a word.
  if (StepNumber > step::kRunningQuery && StepNumber < step::kFindingTarget) {
    return Flow::SkipDefinition;
  }
  // Attaching to AX: the next step finds no AX object and ends the run quietly.
  if (StepNumber == step::kAttaching) return Flow::Next;

  std::string message;
  switch (e.Number()) {
    case err::kObjectVariableNotSet:
      message =
          "You must have an open document before attempting to update its index.\r\n"
          "Please open or create a document and try again.\r\n" +
          StopLine();
      break;
    case err::kObjectRequired:
      message =
          "You must create or open a document before you can use this utility.\r\n" + StopLine();
      break;
    case err::kCannotCreateObject:
      message = "You cannot run this application with first starting ApplicationXtender.\r\n" +
                StopLine();
      break;
    case err::kMemberNotSupported:
      message =
          "You must be able to save this document before running this utility.\r\n"
          "If you have required fields, please enter something in them before trying to\r\n"
          "use this utility.\r\n"
          "\r\n"
          "Please Note:  All fields will be replaced with LOOKED UP information! - If "
          "applicable.\r\n";
      break;
    case err::kInvalidArgument:
      message =
          "If you are currently trying to index a batch, or have just created this document, "
          "please enter a value for all REQUIRED fields before running this utility.  You do "
          "not have to enter anything special, the ODBC Lookup utility may\\will replace what "
          "you entered with the correct field information.";
      break;
    default:
      faulted_ = true;
      ReportError(e.Number(), e.Description() + "\r\nSQL: " + core_.CurrentQuery(), e.Source());
      return Flow::Next;
  }
  faulted_ = true;
  CurrentDialogs().Message(message, ProgramTitle());
  return Flow::EndRun;
}

void LookupRun::Run() {
  BusyPointer busy(host_);
  Opening();
  EndOfRun();
}

// The opening: switch the trace, attach, check the session and the document, take its index
// and find its application; then the definitions and the completion.
void LookupRun::Opening() {
  if (FileExists(kTraceSwitchFile)) TraceEnabled = true;

  if (Do([&] {
        CurrentEvent = "Running Index Link";
        StepNumber = step::kStarted;
        TraceStep(CurrentEvent, 0, 0);
      }) == Flow::EndRun) {
    return;
  }
  if (Do([&] {
        StepNumber = step::kAttaching;
        CurrentEvent = "Connecting to AX";
        TraceStep(CurrentEvent, 0, 0);
      }) == Flow::EndRun) {
    return;
  }
  if (Do([&] { app_ = ax::AttachApplication(); }) == Flow::EndRun) return;

  StepNumber = step::kCheckingSession;
  SessionCheckpoint = 1;
  if (auto [flow, none] = Test([&] { return app_.IsNothing(); }); flow == Flow::EndRun || none) {
    return;  // AX is not running: a quiet end
  }
  SessionCheckpoint = 2;
  if (auto [flow, out] = Test([&] { return !app_.LoggedIn(); }); flow == Flow::EndRun || out) {
    return;  // nobody logged in: a quiet end
  }

  if (Do([&] {
        StepNumber = step::kCheckingDocument;
        CurrentEvent = "Checking if can modify";
        TraceStep(CurrentEvent, 0, 0);
      }) == Flow::EndRun) {
    return;
  }
  {
    auto [flow, readOnly] = Test([&] { return !app_.activedocument().dbdocument().ReadWrite(); });
    if (flow == Flow::EndRun) return;
    if (readOnly) {
      SessionCheckpoint = 3;
      CurrentDialogs().Message(kReadOnlyMessage, ProgramTitle());
      return;
    }
  }

  IndexChanged = false;
  if (Do([&] { doc_ = app_.activedocument(); }) == Flow::EndRun) return;
  if (Do([&] { appName_ = doc_.dbdocument().App().Name(); }) == Flow::EndRun) return;
  if (Do([&] { indexes_ = doc_.dbdocument().Indexes(); }) == Flow::EndRun) return;

  auto [countFlow, noIndex] = Test([&] { return indexes_.Count() == 0; });
  if (countFlow == Flow::EndRun) return;
  if (noIndex) {
    SessionCheckpoint = 4;
    if (Do([&] { doc_.ViewDoCmd(5, 6); }) == Flow::EndRun) return;
    if (Do([&] { doc_ = app_.activedocument(); }) == Flow::EndRun) return;
    SessionCheckpoint = 5;
    auto [flow, appeared] = Test([&] { return doc_.dbdocument().Indexes().Count() > 0; });
    if (flow == Flow::EndRun) return;
    if (appeared) {
      if (Do([&] { indexes_ = doc_.dbdocument().Indexes(); }) == Flow::EndRun) return;
      SessionCheckpoint = 6;
      if (Do([&] { index_ = indexes_.Index(1); }) == Flow::EndRun) return;
    } else {
      SessionCheckpoint = 7;  // no index: the first key read fails
    }
  } else {
    SessionCheckpoint = 8;
    if (Do([&] { index_ = indexes_.Item(1); }) == Flow::EndRun) return;
    SessionCheckpoint = 9;
  }

  StepNumber = step::kFindingApplication;
  if (Do([&] { apps_ = app_.uiappls(); }) == Flow::EndRun) return;
  SessionCheckpoint = 10;
  std::int32_t count = 0;
  if (Do([&] { count = apps_.Count(); }) == Flow::EndRun) return;
  for (std::int32_t i = 1; i <= count; ++i) {
    ax::UiApp entry;
    if (Do([&] { entry = apps_.Item(i); }) == Flow::EndRun) return;
    // The document's application name is the pattern; the last entry that matches counts.
    auto [flow, matches] = Test([&] { return Like(entry.Name(), appName_); });
    if (flow == Flow::EndRun) return;
    if (matches) {
      if (Do([&] { appEntry_ = entry; }) == Flow::EndRun) return;
      if (Do([&] { appId_ = static_cast<std::int16_t>(appEntry_.Id()); }) == Flow::EndRun) return;
      if (Do([&] { fields_ = appEntry_.dbapplication().Fields(); }) == Flow::EndRun) return;
    }
  }

  StepNumber = step::kDefinitions;
  if (FieldDefinitions() == Flow::EndRun) return;
  Completion();
}

Flow LookupRun::FieldDefinitions() {
  const auto last =
      std::min<std::ptrdiff_t>(store_.LastFieldIndex, std::ssize(store_.FieldDefinitions) - 1);
  std::vector<const FieldDefinition*> application;
  for (std::ptrdiff_t j = 0; j <= last; ++j) {
    const FieldDefinition& def = store_.FieldDefinitions[static_cast<std::size_t>(j)];
    if (def.AppId == appId_) application.push_back(&def);
  }
  core_.PlanRows(application);
  choosesRow_ = EqualTextNoCase(
      GetRegSetting(kRowPreferenceSection, kRowPreferenceName, "First", kRegistryApplication),
      "Choose");
  overwrite_ = runner::ReadOverwritePreference();
  if (!overwrite_.known) {
    if (Do([&] { TraceStep(runner::UnknownPreferenceTraceText(overwrite_.stored), 2, 0); }) ==
        Flow::EndRun) {
      return Flow::EndRun;
    }
  }
  for (std::ptrdiff_t j = 0; j <= last; ++j) {
    const FieldDefinition& def = store_.FieldDefinitions[static_cast<std::size_t>(j)];
    host_.ProcessPendingMessages();
    if (Definition(def, static_cast<std::int32_t>(j)) == Flow::EndRun) return Flow::EndRun;
    // Every definition ends here, also one of another application and one abandoned.
    const Flow flow = Do([&] {
      StepNumber = step::kNextDefinition;
      CurrentEvent = "Moving to next field.";
      TraceStep(CurrentEvent, 6, 0);
      core_.EndDefinition();
    });
    if (flow == Flow::EndRun) return Flow::EndRun;
  }
  return Flow::Next;
}

// Steps 2 to 16 of one definition. SkipDefinition and Next both go on to the next one.
Flow LookupRun::Definition(const FieldDefinition& def, std::int32_t link) {
  auto stop = [](Flow f) { return f != Flow::Next; };
  Flow f = Do([&] {
    StepNumber = step::kDefinitionBegins;
    CurrentEvent = "Checking index for update [" + std::to_string(def.TargetFieldId) + "]";
    TraceStep(CurrentEvent, 2, 0);
  });
  if (stop(f)) return f;
  {
    auto [flow, other] = Test([&] { return def.AppId != appId_; });
    if (flow != Flow::Next) return flow;
    if (other) return Flow::Next;
  }

  f = core_.Lookup(def);
  if (stop(f) || !core_.HasValue()) return f;  // no row: skipped without a report
  return WriteIndex(def, link);
}

// What the field held when the run began. The index object is asked once per field, before
// the run writes to it, so a later Link of the same field is measured against the clerk's
// value, never against what an earlier Link wrote.
const std::optional<std::string>& LookupRun::HeldBefore(std::int16_t field) {
  auto at = heldBefore_.find(field);
  if (at != heldBefore_.end()) return at->second;
  std::optional<std::string> held;
  try {
    const Value v = index_.FieldValue(field);
    held = IsNull(v) ? std::string() : ValueToText(v, locale_);
  } catch (const std::exception&) {
    // Unknown: no history line can be made for it, and only-empty runs keep the field.
  }
  return heldBefore_.emplace(field, std::move(held)).first->second;
}

// Writes the value at every position of the application's field list whose Number is the
// definition's target; with "Overwrite"="Empty", only into a field that was empty.
Flow LookupRun::WriteIndex(const FieldDefinition& def, std::int32_t link) {
  StepNumber = step::kFindingTarget;
  std::int32_t count = 0;
  Flow f = Do([&] { count = fields_.Count(); });
  if (f != Flow::Next) return f;
  bool checked = false;
  for (std::int32_t m = 1; m <= count; ++m) {
    auto [flow, target] = Test([&] { return fields_.Item(m).Number() == def.TargetFieldId; });
    if (flow != Flow::Next) return flow;
    if (!target) continue;
    if (!checked) {
      checked = true;
      const std::optional<std::string>& held = HeldBefore(def.TargetFieldId);
      if (overwrite_.mode == runner::OverwriteMode::kEmpty) {
        // A field AX cannot say anything of is kept: nothing typed there may be lost.
        if (!held || runner::KeepsField(overwrite_.mode, *held)) {
          return Do([&] {
            TraceStep(
                held ? runner::KeptTraceText(*held) : "kept: the field's value cannot be read", 4,
                0);
          });
        }
      }
    }
    StepNumber = step::kWriting;
    bool stored = false;
    f = Do([&] {
      doc_.setindexvalue(m, core_.Value());
      stored = true;
    });
    if (f != Flow::Next) return f;
    IndexChanged = true;
    if (stored) {
      Written& written = writtenValues_[def.TargetFieldId];
      written.link = link;
      written.value = core_.Value();
      try {
        written.fieldName = fields_.Item(m).Name();
      } catch (const std::exception&) {
        written.fieldName = std::to_string(def.TargetFieldId);
      }
    }
  }
  return Flow::Next;
}

void LookupRun::Completion() {
  if (IndexChanged) {
    if (Do([&] { TraceStep("Index altered - updating AX Interface", 6, 0); }) == Flow::EndRun) {
      return;
    }
    bool committed = false;
    Do([&] {
      doc_.ViewDoCmd(5, 6);
      committed = true;
    });
    written_ = committed;
    if (committed) RecordReplacedValues();
  } else {
    CurrentDialogs().Message(kNotChangedMessage, ProgramTitle());
    Do([&] { TraceStep("Index not altered.", 6, 0); });
  }
}

// Once AX has taken the index over: a line in the history for every field that held a value
// and now holds another. A history that cannot be written is said once and stops nothing.
void LookupRun::RecordReplacedValues() {
  std::vector<ReplacedValue> entries;
  try {
    for (const auto& [field, written] : writtenValues_) {
      const auto before = heldBefore_.find(field);
      if (before == heldBefore_.end() || !before->second) continue;
      const std::string& held = *before->second;
      if (!runner::HoldsValue(held) || held == written.value) continue;
      ReplacedValue e;
      e.field = field;
      e.fieldName = AnsiToUtf8(written.fieldName);
      e.oldValue = AnsiToUtf8(held);
      e.newValue = AnsiToUtf8(written.value);
      e.link = written.link;
      entries.push_back(std::move(e));
    }
    if (entries.empty()) return;
    std::int64_t document = 0;
    try {
      document = doc_.dbdocument().DocId();
    } catch (const std::exception&) {
      // The line stands without the number.
    }
    const std::string time = HistoryTime(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    const std::string user = LoginName();
    for (ReplacedValue& e : entries) {
      e.time = time;
      e.user = user;
      e.application = AnsiToUtf8(appName_);
      e.document = document;
    }
  } catch (const std::exception&) {
    return;  // out of memory: the index is written all the same
  }
  const std::filesystem::path file = HistoryFilePath();
  if (const int error = AppendHistory(entries, file); error != 0) {
    const FileError e = FileErrorFor(error);
    ReportError(e.number,
                std::string(e.description) +
                    ": the history of replaced values cannot be written to " + PathToAnsi(file),
                "History");
  }
}

void LookupRun::EndOfRun() {
  StepNumber = step::kEnding;
  connection_.reset();
  fields_ = {};
  index_ = {};
  indexes_ = {};
  doc_ = {};
  appEntry_ = {};
  apps_ = {};
  app_ = {};
  core_.Release();
}

// The key: the document's key field as text, trimmed; an empty field gives the empty key.
std::string LookupRun::Key(const FieldDefinition& def) {
  const Value v = index_.FieldValue(def.KeyFieldId);
  return IsNull(v) ? std::string() : TrimBlanks(ValueToText(v, locale_));
}

Flow LookupRun::Connect(const FieldDefinition& def) {
  Flow f = Do([&] {
    StepNumber = step::kOpeningConnection;
    CurrentEvent = "Searching for key reference";
    TraceStep(CurrentEvent, 3, 0);
  });
  if (f != Flow::Next) return f;
  // The previous definition's connection is released first, also when this one's connection
  // string cannot be had: nothing of this definition may read from another connection.
  connection_.reset();
  std::string connectString;
  f = Do([&] { connectString = PlainConnectString(store_, def.ConnectionIndex); });
  if (f != Flow::Next) return f;
  return Do([&] {
    connection_.emplace();
    connection_->Open(connectString, "", "", -1);
  });
}

std::optional<std::size_t> LookupRun::ChooseRow(const std::vector<std::string>& columns,
                                                const std::vector<std::vector<std::string>>& rows,
                                                bool more,
                                                const std::vector<const FieldDefinition*>& fills) {
  std::string prompt =
      "More than one row matches this document's key. Choose the row to index the document "
      "from, or Cancel to leave the fields it would fill as they are.";
  // The fields the row fills, by their names in the application, each once, in the order of
  // the Links; a field the list cannot name goes by its number.
  std::vector<std::string> names;
  for (const FieldDefinition* link : fills) {
    std::string name = std::to_string(link->TargetFieldId);
    try {
      const std::int32_t count = fields_.Count();
      for (std::int32_t m = 1; m <= count; ++m) {
        const ax::Field field = fields_.Item(m);
        if (field.Number() == link->TargetFieldId) {
          name = field.Name();
          break;
        }
      }
    } catch (const std::exception&) {
      // Only the window's words depend on it: the number stands.
    }
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (!names.empty()) {
    prompt += " The chosen row fills: ";
    for (std::size_t i = 0; i < names.size(); ++i) prompt += (i ? ", " : "") + names[i];
    prompt += ".";
  }
  if (more) {
    prompt += "\r\nMore than " + std::to_string(runner::kRowsOffered) + " rows match; the first " +
              std::to_string(runner::kRowsOffered) + " are shown.";
  }
  host_.SetBusyPointer(false);
  const std::optional<std::size_t> chosen =
      CurrentDialogs().ChooseRow("Choose a Row - " + ProgramTitle(), prompt, columns, rows);
  host_.SetBusyPointer(true);
  return chosen;
}

}  // namespace

RunOutcome RunLookup(RunHost& host, const SettingsStore& store, const LocaleInfo& locale) {
  LookupRun run(host, store, locale);
  run.Run();
  return run.Outcome();
}

RunOutcome RunLookup(RunHost& host) { return RunLookup(host, Store(), UserLocale()); }

}  // namespace tq
