// The lookup of one definition. Every statement runs under the frame's Do, in the order and
// at the step numbers the run has always used, so the run's failure rules (which decide by
// the step number) sort each failure as before.
#include "shared/lookup/LookupCore.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/ComError.h"
#include "shared/platform/format/AnsiCase.h"
#include "shared/platform/format/FormatEngine.h"
#include "shared/platform/format/Like.h"
#include "shared/platform/format/ValueText.h"
#include "shared/platform/odbc/OdbcFault.h"
#include "shared/settings/LinkTable.h"

namespace tq {

std::string BuildLookupQuery(const FieldDefinition& definition, const std::string& column,
                             const std::string& key, bool parameterised,
                             const SqlDialect& dialect) {
  return BuildLookupQuery(definition, std::vector<std::string>{column}, key, parameterised,
                          dialect);
}

std::string BuildLookupQuery(const FieldDefinition& definition,
                             const std::vector<std::string>& columns, const std::string& key,
                             bool parameterised, const SqlDialect& dialect) {
  const std::string where = dialect.Name(definition.SearchColumn.Trimmed()) + "=" +
                            (parameterised ? std::string("?") : "'" + key + "'");
  // A stored statement is taken as a sub-select. The statement itself goes as the user typed
  // it, in the source's own dialect.
  const bool stored = IsStoredStatement(definition.TableOrQuery.View());
  std::string list;
  for (const std::string& column : columns) {
    if (!list.empty()) list += ", ";
    list += (stored ? "tmp." : "") + dialect.Name(column);
  }
  if (stored) {
    return "select " + list + " from (" + definition.TableOrQuery.Trimmed() + ") as tmp where " +
           where;
  }
  // A table of another schema is stored with it ("[sales].[orders]"): schema and table are
  // quoted each.
  return "select " + list + " from " + dialect.Table(definition.TableOrQuery.Trimmed()) +
         " where " + where;
}

std::vector<std::string> DescribeStoredStatement(Connection& connection, std::string_view statement,
                                                 std::string_view searchColumn, TextOrigin origin,
                                                 std::vector<std::string>* utf8Names) {
  const std::string trimmed = TrimBlanks(std::string(statement));
  const std::vector<std::string> alone = connection.Describe(trimmed, origin);
  std::string search(searchColumn);
  if (std::find(alone.begin(), alone.end(), search) == alone.end()) {
    search = alone.empty() ? std::string() : alone.front();
  }
  const SqlDialect& dialect = connection.Dialect();
  std::string wrapped = "select tmp.* from (" + trimmed + ") as tmp";
  if (!search.empty()) wrapped += " where " + dialect.Name(search) + "=?";
  std::size_t markers = 0;
  std::vector<std::string> names = connection.Describe(wrapped, origin, &markers, utf8Names);
  if (markers != (search.empty() ? 0u : 1u)) {
    throw ComError(err::kCommandError,
                   "The statement holds parameter markers (?) of its own; the lookup fills "
                   "only the key.",
                   "ODBC");
  }
  return names;
}

}  // namespace tq

namespace tq::runner {

namespace {

constexpr const char* kAddressFractionSuffix = "KTR_QZ_MARLOW_FIELDBOOK";
constexpr const char* kAddressFractionColumn = "Addr_Fraction";

// What VB raised for a member of an object variable holding Nothing.
ComError NoObject() {
  return ComError(err::kObjectVariableNotSet, "Object variable or With block variable not set",
                  ProgramTitle());
}

}  // namespace

std::vector<std::string> LinkColumns(const FieldDefinition& definition) {
  std::vector<std::string> columns{definition.SourceColumn.Trimmed()};
  const std::string prefix = definition.PrefixValue.Trimmed();
  if (!prefix.empty() && definition.PrefixType == 0) columns.push_back(prefix);
  const std::string suffix = definition.SuffixValue.Trimmed();
  if (!suffix.empty() && definition.SuffixType == 0) {
    columns.push_back(suffix);
  } else if (suffix == kAddressFractionSuffix) {
    columns.push_back(kAddressFractionColumn);
  }
  return columns;
}

std::vector<LookupCore::RowRequest>::iterator LookupCore::RequestFor(const FieldDefinition& def) {
  const std::string table = def.TableOrQuery.Trimmed();
  const std::string search = def.SearchColumn.Trimmed();
  return std::find_if(planned_.begin(), planned_.end(), [&](const RowRequest& r) {
    return r.connection == def.ConnectionIndex && r.table == table && r.search == search;
  });
}

void LookupCore::PlanRows(const std::vector<const FieldDefinition*>& definitions) {
  planned_.clear();
  fetched_.clear();
  for (const FieldDefinition* def : definitions) {
    auto request = RequestFor(*def);
    if (request == planned_.end()) {
      request = planned_.insert(planned_.end(), RowRequest{def->ConnectionIndex,
                                                           def->TableOrQuery.Trimmed(),
                                                           def->SearchColumn.Trimmed(),
                                                           {},
                                                           {}});
    }
    request->links.push_back(def);
    // A column named twice is read once; names are compared as the source would quote them,
    // exactly.
    for (std::string& column : LinkColumns(*def)) {
      if (std::find(request->columns.begin(), request->columns.end(), column) ==
          request->columns.end())
        request->columns.push_back(std::move(column));
    }
  }
}

namespace {

// Whether a row of `columns` holds every column the definition reads.
bool Holds(const std::vector<std::string>& columns, const FieldDefinition& def) {
  for (const std::string& column : LinkColumns(def)) {
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) return false;
  }
  return true;
}

// The source refused the statement for what it names: a column, a table, a right.
bool Refused(const ComError& e) {
  return (e.Number() == err::kTableMissing || e.Number() == err::kCommandError) &&
         !IsOutOfTimeOrLost(e);
}

}  // namespace

std::vector<std::vector<tq::Value>> LookupCore::ReadRows(const FieldDefinition& def,
                                                         const std::vector<std::string>& columns,
                                                         std::size_t wanted) {
  Connection* connection = frame_.Source();
  if (!connection) throw NoObject();
  std::vector<std::vector<tq::Value>> found;
  RowSet rows = connection->ExecuteWithParameters(
      BuildLookupQuery(def, columns, {}, true, connection->Dialect()), {currentKey_},
      TextOrigin::kBuilt);
  while (!rows.Eof()) {
    std::vector<tq::Value>& values = found.emplace_back();
    for (const Field& field : rows.Fields()) values.push_back(field.Value());
    if (values.size() != columns.size()) throw std::length_error("columns");
    if (found.size() == wanted) break;
    rows.MoveNext();
  }
  return found;
}

const LookupCore::FetchedRow* LookupCore::SharedRow(const FieldDefinition& def, Flow& flow,
                                                    bool& connected) {
  flow = Flow::Next;
  connected = false;
  const auto request = RequestFor(def);
  if (request == planned_.end()) return nullptr;
  const std::size_t index = static_cast<std::size_t>(request - planned_.begin());
  for (const FetchedRow& row : fetched_) {
    if (row.request == index && row.key == currentKey_) return &row;
  }

  flow = frame_.Connect(def);
  if (flow != Flow::Next) return nullptr;
  connected = true;
  FetchedRow row{index, currentKey_, FetchedRow::State::kFailed, {}, {}, std::nullopt};
  // As many rows as are counted or offered for a choice, and one more to tell there are more;
  // else the first.
  const bool choosing = frame_.ChoosesRow();
  const std::size_t wanted = choosing || countRows_ ? kRowsOffered + 1 : 1;
  std::vector<std::vector<tq::Value>> found;
  std::string refusal;  // what the source said when it refused the whole request
  Connection* connection = frame_.Source();
  auto lost = [&](const ComError& e) {
    return IsOutOfTimeOrLost(e) || (connection && connection->WasCut());
  };
  {
    try {
      found = ReadRows(def, request->columns, wanted);
      row.columns = request->columns;
      row.state = found.empty() ? FetchedRow::State::kNoRow : FetchedRow::State::kRow;
    } catch (const ComError& e) {
      if (lost(e)) {
        row.state = FetchedRow::State::kLost;
        row.failure = e;
      } else if (Refused(e)) {
        refusal = e.Description();
        // Link by Link, each adding its columns to those the source took: a Link whose
        // columns it refuses is left to its own statements, which report what is wrong.
        std::vector<std::string> taken;
        bool read = false;
        for (const FieldDefinition* link : request->links) {
          std::vector<std::string> tried = taken;
          for (std::string& column : LinkColumns(*link)) {
            if (std::find(tried.begin(), tried.end(), column) == tried.end())
              tried.push_back(std::move(column));
          }
          if (read && tried.size() == taken.size()) continue;
          try {
            found = ReadRows(def, tried, wanted);
            taken = std::move(tried);
            read = true;
          } catch (const ComError& again) {
            if (lost(again)) {
              row.state = FetchedRow::State::kLost;
              row.failure = again;
              break;
            }
          } catch (const std::exception&) {
            // A row of another shape than asked for: that Link reads its own.
          }
        }
        if (row.state != FetchedRow::State::kLost) {
          if (read) {
            row.columns = std::move(taken);
            row.state = found.empty() ? FetchedRow::State::kNoRow : FetchedRow::State::kRow;
          } else {
            found.clear();
          }
        }
      }
      // Any other failure is the Links' own to report: each runs its own statements then,
      // and they fail (or not) at their own steps, as they would have without the shared one.
    } catch (const std::exception&) {
      // A row of another shape than asked for.
    }
  }
  if (row.state != FetchedRow::State::kRow) found.clear();
  moreRows_ = found.size() > kRowsOffered;
  if (moreRows_) found.pop_back();
  rowsMatched_ = found.size();
  rowTaken_.reset();
  std::string outcome;
  switch (row.state) {
    case FetchedRow::State::kLost:
      outcome = "failed: " + row.failure->Description();
      break;
    case FetchedRow::State::kFailed:
      outcome = "failed";
      break;
    default:
      outcome = found.empty() ? "no row"
                : wanted == 1 ? "a row"
                              : std::to_string(found.size()) + (moreRows_           ? "+ rows"
                                                                : found.size() == 1 ? " row"
                                                                                    : " rows");
  }
  if (!found.empty()) {
    std::optional<std::size_t> taken = 0;
    if (choosing && found.size() > 1) {
      std::vector<std::vector<std::string>> texts;
      for (const std::vector<tq::Value>& values : found) {
        std::vector<std::string>& line = texts.emplace_back();
        for (const tq::Value& value : values) {
          line.push_back(IsNull(value) ? std::string() : ValueToText(value, locale_));
        }
      }
      std::vector<const FieldDefinition*> fills;
      for (const FieldDefinition* link : request->links) {
        if (Holds(row.columns, *link)) fills.push_back(link);
      }
      taken = frame_.ChooseRow(row.columns, texts, moreRows_, fills);
      if (taken && *taken >= found.size()) taken.reset();
      outcome += taken ? ", row " + std::to_string(*taken + 1) + " chosen" : ", none chosen";
    }
    if (taken) {
      row.values = std::move(found[*taken]);
      rowTaken_ = taken;
    } else {
      row.state = FetchedRow::State::kNoRow;  // the person took none: as if no row matched
    }
  }
  flow = frame_.Do([&] {
    if (!refusal.empty()) {
      frame_.Trace(
          "Row request refused: " + BuildLookupQuery(def, request->columns, currentKey_, false) +
              " - " + refusal,
          4);
    }
    frame_.Trace("Row request: " +
                     BuildLookupQuery(def, row.columns.empty() ? request->columns : row.columns,
                                      currentKey_, false) +
                     " - " + outcome,
                 4);
  });
  fetched_.push_back(std::move(row));
  return &fetched_.back();
}

const tq::Value* LookupCore::RowValue(const std::string& column) const {
  if (!row_) return nullptr;
  const std::vector<std::string>& columns = row_->columns;
  const auto at = std::find(columns.begin(), columns.end(), column);
  if (at == columns.end()) return nullptr;
  return &row_->values[static_cast<std::size_t>(at - columns.begin())];
}

void LookupCore::Note(std::string step, std::string value) {
  steps_.push_back({std::move(step), std::move(value)});
}

Flow LookupCore::Lookup(const FieldDefinition& def) {
  auto stop = [](Flow f) { return f != Flow::Next; };
  hasValue_ = false;
  value_.clear();
  statement_.clear();
  steps_.clear();

  frame_.Step(lookup_step::kBuildingQuery);
  Flow f = BuildQuery(def, def.SourceColumn.Trimmed());
  if (stop(f)) return f;
  statement_ = currentQuery_;

  row_ = nullptr;
  bool connected = false;
  const FetchedRow* shared = SharedRow(def, f, connected);
  if (stop(f)) return f;
  if (shared && shared->state == FetchedRow::State::kLost) {
    // The source ran out of time or the connection broke while reading the request's row:
    // every Link of it fails with that, and none waits for the source again.
    frame_.Step(lookup_step::kRunningQuery);
    const ComError failure = *shared->failure;
    return frame_.Do([&] { throw failure; });
  }
  // A Link whose columns the source refused reads its own.
  if (shared && !Holds(shared->columns, def)) shared = nullptr;
  if (shared && shared->state == FetchedRow::State::kNoRow) {
    frame_.Step(lookup_step::kRunningQuery);
    Note("read", "no row");
    return Flow::Next;
  }
  if (shared && shared->state == FetchedRow::State::kRow) {
    frame_.Step(lookup_step::kRunningQuery);
    row_ = shared;
  } else {
    if (!connected) {
      f = frame_.Connect(def);
      if (stop(f)) return f;
    }
    frame_.Step(lookup_step::kRunningQuery);
    f = frame_.Do([&] { valueRows_ = RunQuery(def, def.SourceColumn.Trimmed()); });
    if (stop(f)) return f;
  }
  if (!row_) {
    auto [flow, atEnd] = Test([&] {
      if (!valueRows_) throw NoObject();
      return valueRows_->Eof();
    });
    if (flow != Flow::Next) return flow;
    if (atEnd) {  // no row: skipped without a report
      Note("read", "no row");
      return Flow::Next;
    }
  }

  f = TreatValue(def);
  if (stop(f)) return f;
  f = PrefixAndSuffix(def);
  if (stop(f)) return f;
  hasValue_ = true;
  return Flow::Next;
}

// Read the first value, test it, treat it and format it. The run abandons the definition
// silently on any failure here.
Flow LookupCore::TreatValue(const FieldDefinition& def) {
  Flow f = frame_.Do([&] {
    frame_.Step(lookup_step::kReadingValue);
    frame_.Event("Reading field value [" + def.SourceColumn.Trimmed() + "]", 3);
  });
  if (f != Flow::Next) return f;

  tq::Value value;
  f = frame_.Do([&] {
    const tq::Value* shared = RowValue(def.SourceColumn.Trimmed());
    value = shared ? *shared : valueRows_->Fields(0).Value();
  });
  if (f != Flow::Next) return f;
  frame_.Step(lookup_step::kValueRead);
  if (IsNull(value)) {
    Note("read", "Null");
    frame_.Do([&] { frame_.Trace("Data IsNull()", 6); });
    return Flow::SkipDefinition;
  }
  f = frame_.Do([&] {
    const std::string read = TrimBlanks(ValueToText(value, locale_));
    Note("read", read.empty() ? "blank" : read);
    value_ = UpperAnsi(read);
  });
  if (f != Flow::Next) return f;

  frame_.Step(lookup_step::kValueTested);
  if (value_.empty()) {
    frame_.Do([&] { frame_.Trace("Data = ''", 6); });
    return Flow::SkipDefinition;
  }
  Note("upper case", value_);
  f = frame_.Do([&] { frame_.Trace("Data Returned: " + value_, 4); });
  if (f != Flow::Next) return f;

  switch (def.DataFormat) {
    case 2: {  // "Skip if Equals:"
      frame_.Step(lookup_step::kSkipIfEquals);
      auto [flow, stopWord] =
          Test([&] { return Like(value_, UpperAnsi(def.DataFormatText.Trimmed())); });
      if (flow != Flow::Next) return flow;
      if (stopWord) {
        Note("skip if equals", "skipped");
        frame_.Do([&] { frame_.Trace("Field will be skipped - Found Stop String.", 5); });
        return Flow::SkipDefinition;
      }
      Note("skip if equals", value_);
      break;
    }
    case 1: {  // "Parse Word After:"
      frame_.Step(lookup_step::kParseWordAfter);
      const std::string word = def.DataFormatText.Trimmed();
      const std::size_t found = value_.find(word);
      if (found == std::string::npos) {
        Note("parse word after", "word not found");
        return Flow::SkipDefinition;
      }
      f = frame_.Do([&] {
        // The text two characters after the end of the word: the one right after it (as a
        // rule the separating blank) is dropped. Nothing after the word is no value at all.
        const auto p = static_cast<std::ptrdiff_t>(found) + 1;
        const auto keep = std::ssize(value_) - p - std::ssize(word);
        if (keep < 0) throw ComError(5, "Invalid procedure call or argument", ProgramTitle());
        value_ = TrimBlanks(value_.substr(value_.size() - static_cast<std::size_t>(keep)));
        if (const auto blank = value_.find(' '); blank != std::string::npos) {
          value_.resize(blank);
        }
        Note("parse word after", value_);
        frame_.Trace("Data Parsed: " + value_, 5);
      });
      if (f != Flow::Next) return f;
      break;
    }
    default:  // 0, "Leave Data Alone"
      frame_.Step(lookup_step::kLeaveAlone);
      f = frame_.Do([&] { frame_.Trace("No data parsing enabled for this field.", 5); });
      if (f != Flow::Next) return f;
      break;
  }

  const std::string format = def.FieldFormat.Trimmed();
  if (!format.empty()) {
    f = frame_.Do([&] {
      value_ = FormatExpression(value_, format, locale_);
      Note("format", value_);
    });
    if (f != Flow::Next) return f;
  }
  return Flow::Next;
}

// Reads the first value of a column query into `text` (nothing for Null). A query the
// database refuses is reported by the frame and gives nothing, as Null does: the result of an
// earlier column query, another Link's perhaps, is never read in its place.
Flow LookupCore::ColumnText(const FieldDefinition& def, const std::string& column, double queryStep,
                            double runStep, double readStep, std::optional<std::string>& text) {
  text.reset();
  frame_.Step(queryStep);
  Flow f = BuildQuery(def, column);
  if (f != Flow::Next) return f;
  if (runStep != queryStep) frame_.Step(runStep);
  if (const tq::Value* shared = RowValue(column)) {
    if (IsNull(*shared)) return Flow::Next;
    frame_.Step(readStep);
    return frame_.Do([&] { text = TrimBlanks(ValueToText(*shared, locale_)); });
  }
  columnRows_.reset();
  f = frame_.Do([&] { columnRows_ = RunQuery(def, column); });
  if (f != Flow::Next || !columnRows_) return f;
  auto [flow, isNull] = Test([&] {
    if (!columnRows_) throw NoObject();
    return IsNull(columnRows_->Fields(0).Value());
  });
  if (flow != Flow::Next || isNull) return flow;
  frame_.Step(readStep);
  return frame_.Do(
      [&] { text = TrimBlanks(ValueToText(columnRows_->Fields(0).Value(), locale_)); });
}

Flow LookupCore::PrefixAndSuffix(const FieldDefinition& def) {
  const std::string prefix = def.PrefixValue.Trimmed();
  if (!prefix.empty() && def.PrefixType == 0) {
    std::optional<std::string> text;
    const Flow f = ColumnText(def, prefix, lookup_step::kPrefixQuery, lookup_step::kPrefixRun,
                              lookup_step::kPrefixRead, text);
    if (f != Flow::Next) return f;
    if (text) value_ = *text + " " + value_;
    Note("prefix", value_);
  } else if (!prefix.empty()) {
    frame_.Step(lookup_step::kPrefixFixed);
    value_ = prefix + value_;
    Note("prefix", value_);
  }

  const std::string suffix = def.SuffixValue.Trimmed();
  if (!suffix.empty() && def.SuffixType == 0) {
    std::optional<std::string> text;
    const Flow f = ColumnText(def, suffix, lookup_step::kSuffixQuery, lookup_step::kSuffixRun,
                              lookup_step::kSuffixRead, text);
    if (f != Flow::Next) return f;
    if (text) value_ += " " + *text;
    Note("suffix", value_);
  } else if (suffix == kAddressFractionSuffix) {
    std::optional<std::string> text;
    const Flow f = ColumnText(def, kAddressFractionColumn, lookup_step::kFractionQuery,
                              lookup_step::kFractionQuery, lookup_step::kFractionRead, text);
    if (f != Flow::Next) return f;
    if (text && !text->empty()) value_ += " #" + *text;
    Note("suffix", value_);
  } else if (!suffix.empty()) {
    frame_.Step(lookup_step::kSuffixFixed);
    value_ += suffix;
    Note("suffix", value_);
  }
  return Flow::Next;
}

// The key is read after the rest of the statement, so a key that cannot be read leaves
// currentQuery_ as it was, and the report names the statement before. Nothing may run then:
// the statement and the key left over belong to another definition or column, and running
// either would write a value looked up for something else. The definition is given up.
Flow LookupCore::BuildQuery(const FieldDefinition& def, const std::string& column) {
  bool built = false;
  const Flow f = frame_.Do([&] {
    std::string key = frame_.Key(def);
    currentQuery_ = BuildLookupQuery(def, column, key, false);
    currentKey_ = std::move(key);
    built = true;
  });
  return f == Flow::Next && !built ? Flow::SkipDefinition : f;
}

// The key goes in as a statement parameter, so a quote in it finds its row instead of
// breaking the statement. The statement speaks the source's dialect; currentQuery_ keeps the
// stored form for the trace and the reports. It runs only after BuildQuery succeeded for the
// same definition and column, so the key bound is this statement's own. A stored statement
// is configuration the administrator saved, not text typed for the moment: it runs inside the
// programs' own sub-select, and its connection goes back to the pool as a table Link's does.
RowSet LookupCore::RunQuery(const FieldDefinition& def, const std::string& column) {
  Connection* connection = frame_.Source();
  if (!connection) throw NoObject();
  return connection->ExecuteWithParameters(
      BuildLookupQuery(def, column, {}, true, connection->Dialect()), {currentKey_},
      TextOrigin::kBuilt);
}

namespace {

// A frame for a trial: the key as given, its own connection, and the first failure ends it.
class TrialFrame : public LookupFrame {
 public:
  TrialFrame(std::string key, std::string connectString)
      : key_(std::move(key)), connectString_(std::move(connectString)) {}

  Flow Do(const std::function<void()>& statement) override {
    try {
      statement();
      return Flow::Next;
    } catch (const ComError& e) {
      failure_ = TrialLookup::Failure{e.Number(), e.Description()};
    } catch (const std::bad_alloc&) {
      failure_ = TrialLookup::Failure{7, "Out of memory"};
    } catch (const std::exception& e) {
      failure_ = TrialLookup::Failure{5, e.what()};
    }
    return Flow::EndRun;
  }
  // Trimmed as the run trims the key it reads from the index.
  std::string Key(const FieldDefinition& /*definition*/) override { return TrimBlanks(key_); }
  Flow Connect(const FieldDefinition& /*definition*/) override {
    return Do([&] {
      connection_.emplace();
      connection_->Open(connectString_, "", "", -1);
    });
  }
  Connection* Source() override { return connection_ ? &*connection_ : nullptr; }

  const std::optional<TrialLookup::Failure>& Failure() const { return failure_; }

 private:
  std::string key_;
  std::string connectString_;
  std::optional<Connection> connection_;
  std::optional<TrialLookup::Failure> failure_;
};

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where a password value that starts at `from` ends: after its closing brace ("}}" stands
// for one brace inside), or at the ";" or line end that ends a plain value.
std::size_t PasswordValueEnd(const std::string& text, std::size_t from) {
  if (from < text.size() && text[from] == '{') {
    for (std::size_t at = from + 1; at < text.size(); ++at) {
      if (text[at] != '}') continue;
      if (at + 1 < text.size() && text[at + 1] == '}') {
        ++at;
        continue;
      }
      return at + 1;
    }
    return text.size();
  }
  const std::size_t end = text.find_first_of(";\r\n", from);
  return end == std::string::npos ? text.size() : end;
}

// The start of the value when a PWD or PASSWORD key (any case) starts at `at`, with blanks
// allowed around "=".
std::optional<std::size_t> PasswordValueStart(const std::string& text, std::size_t at) {
  if (at > 0 && IsKeyChar(text[at - 1])) return std::nullopt;
  for (const std::string_view key : {std::string_view("PASSWORD"), std::string_view("PWD")}) {
    if (text.size() - at < key.size() ||
        UpperAnsi(std::string_view(text).substr(at, key.size())) != key)
      continue;
    std::size_t p = at + key.size();
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size() || text[p] != '=') continue;
    ++p;
    while (p < text.size() && IsBlank(text[p])) ++p;
    return p;
  }
  return std::nullopt;
}

// Each password value of a connection string in the text: PWD=value, Password={value}.
std::string WithoutPasswordValues(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::optional<std::size_t> value = PasswordValueStart(text, at);
    if (!value) continue;
    const std::size_t end = PasswordValueEnd(text, *value);
    if (end == *value) continue;  // an empty password hides nothing
    out.append(text, copied, *value - copied);
    out += "***";
    copied = end;
    at = end - 1;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// Each address's password: the part after ":" in the "user:password@" before its host.
std::string WithoutAddressPasswords(std::string text) {
  for (std::size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t from = scheme + 3;
    std::size_t end = text.find_first_of("/?#\"'<> \t\r\n", from);
    if (end == std::string::npos) end = text.size();
    const std::size_t at = text.rfind('@', end - 1);
    if (at == std::string::npos || at < from) continue;
    const std::size_t colon = text.find(':', from);
    if (colon == std::string::npos || colon >= at || colon + 1 == at) continue;
    text.replace(colon + 1, at - colon - 1, "***");
  }
  return text;
}

}  // namespace

std::string MaskSecrets(std::string text, const std::string& connectString) {
  if (!connectString.empty()) {
    for (std::size_t at = text.find(connectString); at != std::string::npos;
         at = text.find(connectString, at + 3))
      text.replace(at, connectString.size(), "***");
  }
  return WithoutAddressPasswords(WithoutPasswordValues(text));
}

TrialLookup TryLookup(const FieldDefinition& definition, const std::string& connectString,
                      const std::string& key, const LocaleInfo& locale,
                      const std::vector<const FieldDefinition*>& run) {
  TrialFrame frame(key, connectString);
  LookupCore core(frame, locale);
  // The Link's row is read as a run reads it, with the columns of the whole request it belongs
  // to (the first row of a key that finds several depends on them), the rows the key finds
  // counted.
  std::vector<const FieldDefinition*> plan = run;
  if (std::find(plan.begin(), plan.end(), &definition) == plan.end()) plan.push_back(&definition);
  core.PlanRows(plan);
  core.CountRows(true);
  const Flow flow = core.Lookup(definition);
  TrialLookup trial;
  trial.statement = core.Statement();
  trial.steps = core.Steps();
  trial.rowsMatched = core.RowsMatched();
  trial.moreRows = core.MoreRows();
  trial.rowTaken = core.RowTaken();
  if (flow == Flow::Next && core.HasValue()) trial.result = core.Value();
  if (frame.Failure()) {
    trial.error = *frame.Failure();
    trial.error->description = MaskSecrets(trial.error->description, connectString);
  }
  return trial;
}

}  // namespace tq::runner
