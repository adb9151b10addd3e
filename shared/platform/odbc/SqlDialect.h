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
  // A table as stored (StoredTableName): a bare or bracketed name quoted as Name does; a name
  // with its schema as the schema and the table each quoted, joined by ".".
  std::string Table(std::string_view stored) const;

  Quoting quoting() const noexcept { return quoting_; }
  RowLimit rowLimit() const noexcept { return rowLimit_; }
  char quote() const noexcept { return quote_; }

 private:
  SqlDialect(Quoting quoting, char quote, RowLimit rowLimit)
      : quoting_(quoting), quote_(quote), rowLimit_(rowLimit) {}

  Quoting quoting_;
  char quote_;  // kQuoteChar's character; for a bracket source the fallback for names with ']'
  RowLimit rowLimit_;
  // A bracket source's characters that send a name to quote_ (its driver misreads them).
  std::string_view bracketBlind_;
  bool ofSource_ = false;  // a source's dialect, not the stored form people read
};

// A table's name as the settings hold it. A table of the connection's default schema (or of
// a source without schemas) is its bare name, as it always was, unless the name begins with
// SELECT: "[SELECTIONS]", so that it is never taken for a stored statement; a table of another
// schema is "[schema].[table]", each part in brackets with a ']' inside it doubled.
std::string StoredTableName(std::string_view schema, std::string_view table);

// The parts of a stored table name: the schema is empty unless the name has exactly the form
// StoredTableName gives a table of another schema. One name in brackets ("[SELECTIONS]", the
// form a table whose name begins with SELECT is stored in, "]]" standing for ']') is that
// name. Any other text is one bare name.
struct TableParts {
  std::string schema;
  std::string table;
};
TableParts SplitStoredTableName(std::string_view stored);

// A built statement ready for one source: its text and the row limit to set on the statement
// for a source whose SQL has none of its own (0: none).
struct SourceStatement {
  std::string text;
  std::size_t maxRows = 0;
};

// The one-row probe of a table, "select top 1 * from [" + table + "]" in the stored form
// ("... from [schema].[table]" for a table of another schema), rendered for `dialect`.
// `table` is the name as stored (trimmed by the caller).
SourceStatement RenderProbe(std::string_view table, const SqlDialect& dialect);

// The probe as people see it: "select top 1 * from [" + table + "]".
std::string ProbeStatement(std::string_view table);

// Runs the one-row probe of `table` on an open connection, in that source's own dialect.
// Throws ComError as Connection::Execute does (kCommandError, kTableMissing, ...).
RowSet RunProbe(Connection& connection, std::string_view table);

}  // namespace tq
