// The dialect of a data source for the statements the programs build themselves. Those are
// written in one form, [bracketed] names and "select top n": what settings, traces and reports
// show. Each is rendered for the source it goes to, from what that source's driver reports
// (SQL_DBMS_NAME, SQL_IDENTIFIER_QUOTE_CHAR). Statements a person typed are never rendered.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tq {

class Connection;
class RowSet;

class SqlDialect {
 public:
  enum class Quoting {
    kBrackets,   // [name]
    kQuoteChar,  // the driver's quote character around the name, doubled inside it
    kNone,       // the driver says the source quotes no names: names go bare
  };
  enum class RowLimit {
    kTop,         // select top n ...
    kLimit,       // select ... limit n
    kFetchFirst,  // select ... fetch first n rows only
    kMaxRows,     // no clause: a row limit on the statement (SQL_ATTR_MAX_ROWS)
  };

  // The programs' own form, as people and files see it: [name] as it stands, "select top n".
  static SqlDialect Stored();
  // The dialect of a source from its driver's SQL_DBMS_NAME and SQL_IDENTIFIER_QUOTE_CHAR.
  // A source that takes brackets and "top" gets the stored form.
  static SqlDialect FromDriver(std::string_view dbmsName, std::string_view identifierQuote);

  // A table or column name quoted the way the source quotes it.
  std::string Name(std::string_view name) const;

  Quoting quoting() const noexcept { return quoting_; }
  RowLimit rowLimit() const noexcept { return rowLimit_; }
  char quote() const noexcept { return quote_; }

 private:
  SqlDialect(Quoting quoting, char quote, RowLimit rowLimit)
      : quoting_(quoting), quote_(quote), rowLimit_(rowLimit) {}

  Quoting quoting_;
  char quote_;  // kQuoteChar's character; for a bracket source the fallback for names with ']'
  RowLimit rowLimit_;
};

// A built statement ready for one source: its text and the row limit to set on the statement
// for a source whose SQL has none of its own (0: none).
struct SourceStatement {
  std::string text;
  std::size_t maxRows = 0;
};

// The one-row probe of a table, "select top 1 * from [" + table + "]" in the stored form,
// rendered for `dialect`. `table` is the name as stored (trimmed by the caller).
SourceStatement RenderProbe(std::string_view table, const SqlDialect& dialect);

// The probe as people see it: "select top 1 * from [" + table + "]".
std::string ProbeStatement(std::string_view table);

// Runs the one-row probe of `table` on an open connection, in that source's own dialect.
// Throws ComError as Connection::Execute does (kCommandError, kTableMissing, ...).
RowSet RunProbe(Connection& connection, std::string_view table);

}  // namespace tq
