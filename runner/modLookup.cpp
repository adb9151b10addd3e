// The lookup run. Every statement of the run is guarded: a failure is sorted by the run's
// failure rules into a silent skip of the definition, a message that ends the run, or a report
// after which the run goes on with the next statement (inside the branch, when the failing
// statement was a test).
#include "runner/modLookup.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/ComError.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/format/AnsiCase.h"
#include "shared/platform/format/FormatEngine.h"
#include "shared/platform/format/Like.h"
#include "shared/platform/format/ValueText.h"
#include "shared/platform/odbc/Connection.h"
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
constexpr double kBuildingQuery = 10.009;
constexpr double kOpeningConnection = 10.011;
constexpr double kRunningQuery = 10.012;
constexpr double kReadingValue = 10.0121;
constexpr double kValueRead = 10.0122;
constexpr double kValueTested = 10.0124;
constexpr double kSkipIfEquals = 10.0125;
constexpr double kParseWordAfter = 10.0126;
constexpr double kLeaveAlone = 10.0127;
constexpr double kPrefixQuery = 10.2301;
constexpr double kPrefixRun = 10.2302;
constexpr double kPrefixRead = 10.2303;
constexpr double kPrefixFixed = 10.2314;
constexpr double kSuffixQuery = 10.2401;
constexpr double kSuffixRun = 10.2402;
constexpr double kSuffixRead = 10.2403;
constexpr double kFractionQuery = 10.2412;
constexpr double kFractionRead = 10.2413;
constexpr double kSuffixFixed = 10.2414;
constexpr double kFindingTarget = 10.013;
constexpr double kWriting = 10.014;
constexpr double kNextDefinition = 10.015;
constexpr double kEnding = 99.999;
}  // namespace step

constexpr const char* kAddressFractionSuffix = "KTR_QZ_MARLOW_FIELDBOOK";
constexpr const char* kAddressFractionColumn = "Addr_Fraction";
constexpr const char* kNotChangedMessage = "The index for this document has not been changed.";
constexpr const char* kReadOnlyMessage =
    "You cannot update the index of a READ-ONLY document.  Please try again when you have "
    "access to change this documents index.";

// What the run does after a statement.
enum class Flow { Next, SkipDefinition, EndRun };

// VB's Trim: blanks only.
std::string Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// What VB raised for a member of an object variable holding Nothing.
ComError NoObject() {
  return ComError(err::kObjectVariableNotSet, ax::DescribeError(err::kObjectVariableNotSet),
                  ProgramTitle());
}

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

class LookupRun {
 public:
  LookupRun(RunHost& host, const SettingsStore& store, const LocaleInfo& locale)
      : host_(host), store_(store), locale_(locale) {}

  void Run();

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

  void Opening();
  Flow FieldDefinitions();
  Flow Definition(const FieldDefinition& def);
  Flow TreatValue(const FieldDefinition& def);
  Flow PrefixAndSuffix(const FieldDefinition& def);
  Flow ColumnText(const FieldDefinition& def, const std::string& column, double queryStep,
                  double runStep, double readStep, std::optional<std::string>& text);
  Flow WriteIndex(const FieldDefinition& def);
  void Completion();
  void EndOfRun();

  std::string Key(const FieldDefinition& def) const;
  Flow BuildQuery(const FieldDefinition& def, const std::string& column);
  RowSet RunQuery(const FieldDefinition& def, const std::string& column);

  RunHost& host_;
  const SettingsStore& store_;
  const LocaleInfo& locale_;

  std::int16_t SessionCheckpoint = 0;
  std::string CurrentQuery;
  std::string currentKey_;  // the key of CurrentQuery, bound when the query runs
  bool IndexChanged = false;
  std::string LookupValue;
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
  std::optional<RowSet> valueRows_;
  std::optional<RowSet> columnRows_;  // the latest prefix, suffix or fraction result, run-wide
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
      message =
          "You cannot run this application with first starting ApplicationXtender.\r\n" +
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
      ReportError(e.Number(), e.Description() + "\r\nSQL: " + CurrentQuery, e.Source());
      return Flow::Next;
  }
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
  if (auto [flow, none] = Test([&] { return app_.IsNothing(); });
      flow == Flow::EndRun || none) {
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
  const auto last = std::min<std::ptrdiff_t>(store_.LastFieldIndex,
                                             std::ssize(store_.FieldDefinitions) - 1);
  for (std::ptrdiff_t j = 0; j <= last; ++j) {
    const FieldDefinition& def = store_.FieldDefinitions[static_cast<std::size_t>(j)];
    host_.ProcessPendingMessages();
    if (Definition(def) == Flow::EndRun) return Flow::EndRun;
    // Every definition ends here, also one of another application and one abandoned.
    const Flow flow = Do([&] {
      StepNumber = step::kNextDefinition;
      CurrentEvent = "Moving to next field.";
      TraceStep(CurrentEvent, 6, 0);
      valueRows_.reset();
    });
    if (flow == Flow::EndRun) return Flow::EndRun;
  }
  return Flow::Next;
}

// Steps 2 to 16 of one definition. SkipDefinition and Next both go on to the next one.
Flow LookupRun::Definition(const FieldDefinition& def) {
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

  StepNumber = step::kBuildingQuery;
  f = BuildQuery(def, def.SourceColumn.Trimmed());
  if (stop(f)) return f;

  f = Do([&] {
    StepNumber = step::kOpeningConnection;
    CurrentEvent = "Searching for key reference";
    TraceStep(CurrentEvent, 3, 0);
  });
  if (stop(f)) return f;
  std::string connectString;
  f = Do([&] { connectString = PlainConnectString(store_, def.ConnectionIndex); });
  if (stop(f)) return f;
  f = Do([&] {
    connection_.reset();  // the previous definition's connection is released first
    connection_.emplace();
    connection_->Open(connectString, "", "", -1);
  });
  if (stop(f)) return f;

  StepNumber = step::kRunningQuery;
  f = Do([&] { valueRows_ = RunQuery(def, def.SourceColumn.Trimmed()); });
  if (stop(f)) return f;
  {
    auto [flow, atEnd] = Test([&] {
      if (!valueRows_) throw NoObject();
      return valueRows_->Eof();
    });
    if (flow != Flow::Next) return flow;
    if (atEnd) return Flow::Next;  // no row: skipped without a report
  }

  f = TreatValue(def);
  if (stop(f)) return f;
  f = PrefixAndSuffix(def);
  if (stop(f)) return f;
  return WriteIndex(def);
}

// Steps 9 to 14: read the first value, test it, treat it and format it. Any failure here
// abandons the definition silently.
Flow LookupRun::TreatValue(const FieldDefinition& def) {
  Flow f = Do([&] {
    StepNumber = step::kReadingValue;
    CurrentEvent = "Reading field value [" + def.SourceColumn.Trimmed() + "]";
    TraceStep(CurrentEvent, 3, 0);
  });
  if (f != Flow::Next) return f;

  Value value;
  f = Do([&] { value = valueRows_->Fields(0).Value(); });
  if (f != Flow::Next) return f;
  StepNumber = step::kValueRead;
  if (IsNull(value)) {
    Do([&] { TraceStep("Data IsNull()", 6, 0); });
    return Flow::SkipDefinition;
  }
  f = Do([&] { LookupValue = UpperAnsi(Trim(ValueToText(value, locale_))); });
  if (f != Flow::Next) return f;

  StepNumber = step::kValueTested;
  if (LookupValue.empty()) {
    Do([&] { TraceStep("Data = ''", 6, 0); });
    return Flow::SkipDefinition;
  }
  f = Do([&] { TraceStep("Data Returned: " + LookupValue, 4, 0); });
  if (f != Flow::Next) return f;

  switch (def.DataFormat) {
    case 2: {  // "Skip if Equals:"
      StepNumber = step::kSkipIfEquals;
      auto [flow, stopWord] = Test(
          [&] { return Like(LookupValue, UpperAnsi(def.DataFormatText.Trimmed())); });
      if (flow != Flow::Next) return flow;
      if (stopWord) {
        Do([&] { TraceStep("Field will be skipped - Found Stop String.", 5, 0); });
        return Flow::SkipDefinition;
      }
      break;
    }
    case 1: {  // "Parse Word After:"
      StepNumber = step::kParseWordAfter;
      const std::string word = def.DataFormatText.Trimmed();
      const std::size_t found = LookupValue.find(word);
      if (found == std::string::npos) return Flow::SkipDefinition;
      f = Do([&] {
        // The text two characters after the end of the word: the one right after it (as a
        // rule the separating blank) is dropped. Nothing after the word is no value at all.
        const auto p = static_cast<std::ptrdiff_t>(found) + 1;
        const auto keep = std::ssize(LookupValue) - p - std::ssize(word);
        if (keep < 0) throw ComError(5, "Invalid procedure call or argument", ProgramTitle());
        LookupValue = Trim(LookupValue.substr(LookupValue.size() - static_cast<std::size_t>(keep)));
        if (const auto blank = LookupValue.find(' '); blank != std::string::npos) {
          LookupValue.resize(blank);
        }
        TraceStep("Data Parsed: " + LookupValue, 5, 0);
      });
      if (f != Flow::Next) return f;
      break;
    }
    default:  // 0, "Leave Data Alone"
      StepNumber = step::kLeaveAlone;
      f = Do([&] { TraceStep("No data parsing enabled for this field.", 5, 0); });
      if (f != Flow::Next) return f;
      break;
  }

  const std::string format = def.FieldFormat.Trimmed();
  if (!format.empty()) {
    f = Do([&] { LookupValue = FormatExpression(LookupValue, format, locale_); });
    if (f != Flow::Next) return f;
  }
  return Flow::Next;
}

// Reads the first value of a column query into `text` (nothing for Null). A query the
// database refuses leaves the run-wide column result as it stood.
Flow LookupRun::ColumnText(const FieldDefinition& def, const std::string& column,
                           double queryStep, double runStep, double readStep,
                           std::optional<std::string>& text) {
  text.reset();
  StepNumber = queryStep;
  Flow f = BuildQuery(def, column);
  if (f != Flow::Next) return f;
  if (runStep != queryStep) StepNumber = runStep;
  f = Do([&] { columnRows_ = RunQuery(def, column); });
  if (f != Flow::Next) return f;
  auto [flow, isNull] = Test([&] {
    if (!columnRows_) throw NoObject();
    return IsNull(columnRows_->Fields(0).Value());
  });
  if (flow != Flow::Next || isNull) return flow;
  StepNumber = readStep;
  return Do([&] { text = Trim(ValueToText(columnRows_->Fields(0).Value(), locale_)); });
}

Flow LookupRun::PrefixAndSuffix(const FieldDefinition& def) {
  const std::string prefix = def.PrefixValue.Trimmed();
  if (!prefix.empty() && def.PrefixType == 0) {
    std::optional<std::string> text;
    const Flow f = ColumnText(def, prefix, step::kPrefixQuery, step::kPrefixRun,
                              step::kPrefixRead, text);
    if (f != Flow::Next) return f;
    if (text) LookupValue = *text + " " + LookupValue;
  } else if (!prefix.empty()) {
    StepNumber = step::kPrefixFixed;
    LookupValue = prefix + LookupValue;
  }

  const std::string suffix = def.SuffixValue.Trimmed();
  if (!suffix.empty() && def.SuffixType == 0) {
    std::optional<std::string> text;
    const Flow f = ColumnText(def, suffix, step::kSuffixQuery, step::kSuffixRun,
                              step::kSuffixRead, text);
    if (f != Flow::Next) return f;
    if (text) LookupValue += " " + *text;
  } else if (suffix == kAddressFractionSuffix) {
    std::optional<std::string> text;
    const Flow f = ColumnText(def, kAddressFractionColumn, step::kFractionQuery,
                              step::kFractionQuery, step::kFractionRead, text);
    if (f != Flow::Next) return f;
    if (text && !text->empty()) LookupValue += " #" + *text;
  } else if (!suffix.empty()) {
    StepNumber = step::kSuffixFixed;
    LookupValue += suffix;
  }
  return Flow::Next;
}

// Writes the value at every position of the application's field list whose Number is the
// definition's target.
Flow LookupRun::WriteIndex(const FieldDefinition& def) {
  StepNumber = step::kFindingTarget;
  std::int32_t count = 0;
  Flow f = Do([&] { count = fields_.Count(); });
  if (f != Flow::Next) return f;
  for (std::int32_t m = 1; m <= count; ++m) {
    auto [flow, target] = Test([&] { return fields_.Item(m).Number() == def.TargetFieldId; });
    if (flow != Flow::Next) return flow;
    if (!target) continue;
    StepNumber = step::kWriting;
    f = Do([&] { doc_.setindexvalue(m, LookupValue); });
    if (f != Flow::Next) return f;
    IndexChanged = true;
  }
  return Flow::Next;
}

void LookupRun::Completion() {
  if (IndexChanged) {
    if (Do([&] { TraceStep("Index altered - updating AX Interface", 6, 0); }) == Flow::EndRun) {
      return;
    }
    Do([&] { doc_.ViewDoCmd(5, 6); });
  } else {
    CurrentDialogs().Message(kNotChangedMessage, ProgramTitle());
    Do([&] { TraceStep("Index not altered.", 6, 0); });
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
  valueRows_.reset();
  columnRows_.reset();
}

// The key: the document's key field as text, trimmed; an empty field gives the empty key.
std::string LookupRun::Key(const FieldDefinition& def) const {
  const Value v = index_.FieldValue(def.KeyFieldId);
  return IsNull(v) ? std::string() : Trim(ValueToText(v, locale_));
}

// The key is read after the rest of the statement, so a key that cannot be read leaves
// CurrentQuery as it was, and the report names the statement before. Nothing may run then:
// the statement and the key left over belong to another definition or column, and running
// either would write a value looked up for something else. The definition is given up.
Flow LookupRun::BuildQuery(const FieldDefinition& def, const std::string& column) {
  bool built = false;
  const Flow f = Do([&] {
    std::string key = Key(def);
    CurrentQuery = BuildLookupQuery(def, column, key, false);
    currentKey_ = std::move(key);
    built = true;
  });
  return f == Flow::Next && !built ? Flow::SkipDefinition : f;
}

// The key goes in as a statement parameter, so a quote in it finds its row instead of
// breaking the statement. The statement speaks the source's dialect; CurrentQuery keeps the
// stored form for the trace and the reports. It runs only after BuildQuery succeeded for the
// same definition and column, so the key bound is this statement's own.
RowSet LookupRun::RunQuery(const FieldDefinition& def, const std::string& column) {
  if (!connection_) throw NoObject();
  return connection_->ExecuteWithParameters(
      BuildLookupQuery(def, column, {}, true, connection_->Dialect()), {currentKey_});
}

}  // namespace

std::string BuildLookupQuery(const FieldDefinition& definition, const std::string& column,
                             const std::string& key, bool parameterised,
                             const SqlDialect& dialect) {
  const std::string where = dialect.Name(definition.SearchColumn.Trimmed()) + "=" +
                            (parameterised ? std::string("?") : "'" + key + "'");
  // A stored statement is taken as a sub-select; only one that starts with SELECT at its
  // very first character counts, so a leading blank makes it a table name. The statement
  // itself goes as the user typed it, in the source's own dialect.
  if (UpperAnsi(definition.TableOrQuery.View().substr(0, 6)) == "SELECT") {
    return "select tmp." + dialect.Name(column) + " from (" + definition.TableOrQuery.Trimmed() +
           ") as tmp where " + where;
  }
  return "select " + dialect.Name(column) + " from " +
         dialect.Name(definition.TableOrQuery.Trimmed()) + " where " + where;
}

void RunLookup(RunHost& host, const SettingsStore& store, const LocaleInfo& locale) {
  LookupRun run(host, store, locale);
  run.Run();
}

void RunLookup(RunHost& host) { RunLookup(host, Store(), UserLocale()); }

}  // namespace tq
