// The lookup of one field definition for one key: the statement rendered for its source, the
// read, the Null and blank checks, upper-casing, the treatments, the format, prefix and
// suffix. No AX and no window here: the caller's frame reads the key, opens the connection
// and decides what a failure means; lookuprunner writes the value, the link editor and
// aihtool only show the way to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/platform/Locale.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/SqlDialect.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

// The statement of a value or column query as the trace and the reports show it, with the
// key between quotes exactly as read (a quote inside it stays single; what runs binds it).
// `parameterised` gives the statement that is run instead, with a "?" marker where the key
// goes; `dialect` that of the source it goes to.
std::string BuildLookupQuery(const FieldDefinition& definition, const std::string& column,
                             const std::string& key, bool parameterised,
                             const SqlDialect& dialect = SqlDialect::Stored());
// The same for several columns of the one row, in the order given.
std::string BuildLookupQuery(const FieldDefinition& definition,
                             const std::vector<std::string>& columns, const std::string& key,
                             bool parameterised, const SqlDialect& dialect = SqlDialect::Stored());

// The result columns of a Link's stored statement, as the source describes the statement
// the lookup runs over it: the sub-select "select tmp.* from (" + statement + ") as tmp where "
// + search column + "=?", prepared and described, never run. So a statement the source takes
// alone but not inside the sub-select (a trailing ";" or "-- comment", two statements) is
// refused here as the lookup would refuse it. The search column is `searchColumn` when the
// statement gives a column of that name, else its first column (a Link being set up may have
// none yet). `origin` is kTyped for text a person typed for the moment (the SQL check), kBuilt
// for a Link's stored statement. Throws ComError as Connection::Describe does when the source
// refuses the statement alone or wrapped, and kCommandError when the statement holds "?"
// markers of its own, which the lookup never fills. `utf8Names`, when given, receives the names
// as the source gave them (UTF-8).
std::vector<std::string> DescribeStoredStatement(Connection& connection, std::string_view statement,
                                                 std::string_view searchColumn,
                                                 TextOrigin origin = TextOrigin::kBuilt,
                                                 std::vector<std::string>* utf8Names = nullptr);

}  // namespace tq

namespace tq::runner {

// The run's step numbers inside the lookup of one definition, as the trace and the stop
// lines show them.
namespace lookup_step {
inline constexpr double kBuildingQuery = 10.009;
inline constexpr double kRunningQuery = 10.012;
inline constexpr double kReadingValue = 10.0121;
inline constexpr double kValueRead = 10.0122;
inline constexpr double kValueTested = 10.0124;
inline constexpr double kSkipIfEquals = 10.0125;
inline constexpr double kParseWordAfter = 10.0126;
inline constexpr double kLeaveAlone = 10.0127;
inline constexpr double kPrefixQuery = 10.2301;
inline constexpr double kPrefixRun = 10.2302;
inline constexpr double kPrefixRead = 10.2303;
inline constexpr double kPrefixFixed = 10.2314;
inline constexpr double kSuffixQuery = 10.2401;
inline constexpr double kSuffixRun = 10.2402;
inline constexpr double kSuffixRead = 10.2403;
inline constexpr double kFractionQuery = 10.2412;
inline constexpr double kFractionRead = 10.2413;
inline constexpr double kSuffixFixed = 10.2414;
}  // namespace lookup_step

// The columns a Link reads from the row its key finds: the value, a prefix or suffix column,
// the address fraction.
std::vector<std::string> LinkColumns(const FieldDefinition& definition);

// What the lookup does after a statement.
enum class Flow { Next, SkipDefinition, EndRun };

// One step of the way from key to value and what it produced.
struct LookupStep {
  std::string step;
  std::string value;
};

// The caller's side of a lookup.
class LookupFrame {
 public:
  virtual ~LookupFrame() = default;
  // Runs one statement of the lookup under the caller's failure rules.
  virtual Flow Do(const std::function<void()>& statement) = 0;
  // The lookup has come to the step numbered `number`.
  virtual void Step(double /*number*/) {}
  // Names the operation now running and traces it at `level`; may throw.
  virtual void Event(const std::string& /*text*/, int /*level*/) {}
  // A trace line at `level`; may throw.
  virtual void Trace(const std::string& /*text*/, int /*level*/) {}
  // The key of the definition, trimmed; throws when it cannot be read.
  virtual std::string Key(const FieldDefinition& definition) = 0;
  // Opens the definition's connection, each statement under Do.
  virtual Flow Connect(const FieldDefinition& definition) = 0;
  // The open connection; nullptr when there is none.
  virtual Connection* Source() = 0;
  // Whether the person chooses among the rows a key finds; when not, every Link of a row
  // request takes the first row.
  virtual bool ChoosesRow() { return false; }
  // The row to take of those a key found (each the request's columns as text; `more` when
  // more rows matched than are given), or nothing to take none. `fills`: the Links that take
  // their values from the row chosen.
  virtual std::optional<std::size_t> ChooseRow(const std::vector<std::string>& columns,
                                               const std::vector<std::vector<std::string>>& rows,
                                               bool more,
                                               const std::vector<const FieldDefinition*>& fills) {
    (void)columns, (void)rows, (void)more, (void)fills;
    return std::size_t{0};
  }
};

// The most rows a choice offers; the rows beyond are only said to be there.
inline constexpr std::size_t kRowsOffered = 200;

// The lookup. One object serves a whole run: the statement last built and the latest column
// result stay from one definition to the next, as the run's failure rules rely on them.
class LookupCore {
 public:
  LookupCore(LookupFrame& frame, const LocaleInfo& locale) : frame_(frame), locale_(locale) {}

  // Looks up one definition. Next with HasValue() when a value results; Next without one when
  // the key finds no row; SkipDefinition when the value is dropped; EndRun as the frame says.
  Flow Lookup(const FieldDefinition& definition);

  bool HasValue() const { return hasValue_; }
  // The value that would be written.
  const std::string& Value() const { return value_; }
  // The statement of the latest query as the trace and the reports show it.
  const std::string& CurrentQuery() const { return currentQuery_; }
  // The value statement of the latest lookup as the trace shows it ("" when none was built).
  const std::string& Statement() const { return statement_; }
  // The way from the key to the value, one entry per step that produced something.
  const std::vector<LookupStep>& Steps() const { return steps_; }

  // The Links of a run. Those that share a connection, a table or stored statement and a
  // search column make one row request per key: the first of them reads every column any of
  // them needs in one statement, and the others take their values from that row. When the
  // source refuses that statement for what it names (a column, a table, a right), the row is
  // read again without the columns of the Links it refuses, Link by Link; only those Links
  // run their own statements, which fail (and are reported) as they always have. A time-out
  // or a lost connection fails every Link of the request for that key at once with its own
  // message, without another wait. Any other failure (a connection that could not be opened
  // among them) leaves the Links to their own statements. Without a plan every Link runs its own
  // statements. The definitions must outlive the plan.
  void PlanRows(const std::vector<const FieldDefinition*>& definitions);
  // Counts the rows each row request finds (up to kRowsOffered, and whether there are more),
  // for a trial that says how many matched.
  void CountRows(bool count) { countRows_ = count; }
  // The rows the latest row request found, and which of them its Links take (from 0; nothing
  // when none). Counted only as CountRows or a choice asks.
  std::size_t RowsMatched() const { return rowsMatched_; }
  bool MoreRows() const { return moreRows_; }
  std::optional<std::size_t> RowTaken() const { return rowTaken_; }

  // Drops the value result of the definition that ended.
  void EndDefinition() { valueRows_.reset(); }
  // Drops every result.
  void Release() {
    valueRows_.reset();
    columnRows_.reset();
    fetched_.clear();
  }

 private:
  template <class F>
  std::pair<Flow, bool> Test(F&& test) {
    bool result = true;
    const Flow flow = frame_.Do([&] { result = test(); });
    return {flow, result};
  }

  // A row request of the plan, and what one key of it found.
  struct RowRequest {
    std::int16_t connection;
    std::string table;
    std::string search;
    std::vector<std::string> columns;
    std::vector<const FieldDefinition*> links;  // in the order of the run
  };
  struct FetchedRow {
    std::size_t request;
    std::string key;
    // kLost: time ran out or the connection broke (`failure` says how).
    enum class State { kRow, kNoRow, kFailed, kLost } state;
    std::vector<std::string> columns;  // those read: the request's, less any refused
    std::vector<tq::Value> values;     // the row's values, in `columns` order
    std::optional<ComError> failure;
  };

  // The planned request that reads the definition's row: the same connection, table or
  // statement and search column. planned_.end() when there is none.
  std::vector<RowRequest>::iterator RequestFor(const FieldDefinition& def);
  Flow BuildQuery(const FieldDefinition& def, const std::string& column);
  RowSet RunQuery(const FieldDefinition& def, const std::string& column);
  // The row of the definition's request for the current key, read now when it was not read
  // yet (after the connection is opened, so `connected` tells); nullptr without a plan.
  const FetchedRow* SharedRow(const FieldDefinition& def, Flow& flow, bool& connected);
  // Reads up to `wanted` rows of `columns` for the current key. Throws ComError.
  std::vector<std::vector<tq::Value>> ReadRows(const FieldDefinition& def,
                                               const std::vector<std::string>& columns,
                                               std::size_t wanted);
  // The shared row's value of `column`; nullptr when the definition reads no shared row.
  const tq::Value* RowValue(const std::string& column) const;
  Flow TreatValue(const FieldDefinition& def);
  Flow PrefixAndSuffix(const FieldDefinition& def);
  Flow ColumnText(const FieldDefinition& def, const std::string& column, double queryStep,
                  double runStep, double readStep, std::optional<std::string>& text);
  void Note(std::string step, std::string value);

  LookupFrame& frame_;
  const LocaleInfo& locale_;
  std::string currentQuery_;
  std::string currentKey_;  // the key of currentQuery_, bound when the query runs
  std::string value_;
  std::string statement_;
  bool hasValue_ = false;
  std::vector<LookupStep> steps_;
  std::optional<RowSet> valueRows_;
  std::optional<RowSet> columnRows_;  // the latest prefix, suffix or fraction result
  std::vector<RowRequest> planned_;
  std::vector<FetchedRow> fetched_;
  const FetchedRow* row_ = nullptr;  // the shared row the definition in hand reads
  bool countRows_ = false;
  std::size_t rowsMatched_ = 0;
  bool moreRows_ = false;
  std::optional<std::size_t> rowTaken_;
};

// `text` with every password replaced by "***" where it stands as a password: the value of a
// PWD or PASSWORD key (any case, blanks around "=", a value in braces up to its closing brace,
// a plain one up to ";" or the line's end) and the password of an address's
// "user:password@". The connection string, where the text repeats it whole, goes as well: a
// driver's message may echo what it was given. The same letters elsewhere stay.
std::string MaskSecrets(std::string text, const std::string& connectString);

// A trial lookup outside a run: what a link editor or a command line shows.
struct TrialLookup {
  std::string statement;
  std::vector<LookupStep> steps;
  std::optional<std::string> result;  // the text that would be written
  struct Failure {
    std::int32_t number = 0;
    std::string description;
  };
  std::optional<Failure> error;  // the failure that ended the lookup
  // The rows the key found (at most kRowsOffered counted; `moreRows` when there were more)
  // and the one the lookup takes (from 0), when its statement ran.
  std::size_t rowsMatched = 0;
  bool moreRows = false;
  std::optional<std::size_t> rowTaken;
};

// Looks `key` up for `definition` over a connection opened with `connectString` (stored
// form). Nothing is written. Any failure ends the trial and is given with its number and
// description, with the connection string and its password kept out of it. Never throws
// ComError. `run`: the Links a run would look up with it (those of its application, in their
// order; the definition itself among them or not), so that its row is read as that run reads
// it, with every column of its row request, and the trial gives what the run writes.
TrialLookup TryLookup(const FieldDefinition& definition, const std::string& connectString,
                      const std::string& key, const LocaleInfo& locale,
                      const std::vector<const FieldDefinition*>& run = {});

}  // namespace tq::runner
