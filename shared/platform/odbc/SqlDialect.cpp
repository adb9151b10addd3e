// Rendering the programs' own statements for the source they go to. The sources are told
// apart by the DBMS name their driver reports; a source not named here is quoted with the
// character its driver reports and limited to one row through the statement, which every
// driver understands.
#include "shared/platform/odbc/SqlDialect.h"

#include <optional>

#include "shared/platform/format/AnsiCase.h"
#include "shared/platform/odbc/Connection.h"

namespace tq {

namespace {

struct KnownSource {
  std::string_view dbmsPrefix;
  bool brackets;
  SqlDialect::RowLimit rowLimit;
  // The driver scans a statement for its "?" markers (and splits it at ";") knowing quotes
  // but not brackets: a bracketed name holding one of these characters reads as markers, a
  // text or a second statement there.
  std::string_view bracketBlind = {};
};

// SQLite takes brackets as well as the driver's '"', and brackets are the safer of the two
// there: a '"' name that matches no column is taken as a text constant instead of an error.
// Only a name the SQLite driver's scanner would misread goes in '"'.
constexpr KnownSource kKnownSources[] = {
    {"Microsoft SQL Server", true, SqlDialect::RowLimit::kTop},
    {"ACCESS", true, SqlDialect::RowLimit::kTop},
    {"SQLite", true, SqlDialect::RowLimit::kLimit, "'\"?;"},
    {"PostgreSQL", false, SqlDialect::RowLimit::kLimit},
    {"MySQL", false, SqlDialect::RowLimit::kLimit},
    {"MariaDB", false, SqlDialect::RowLimit::kLimit},
    {"DB2", false, SqlDialect::RowLimit::kFetchFirst},
};

// The name between `open` and `close`, a `close` inside it doubled.
std::string Quote(std::string_view name, char open, char close) {
  std::string out(1, open);
  for (char c : name) {
    out += c;
    if (c == close) out += close;
  }
  return out + close;
}

std::string Quote(std::string_view name, char quote) { return Quote(name, quote, quote); }

}  // namespace

SqlDialect SqlDialect::Stored() { return SqlDialect(Quoting::kBrackets, '\0', RowLimit::kTop); }

SqlDialect SqlDialect::FromDriver(std::string_view dbmsName, std::string_view identifierQuote) {
  // The driver answers " " when the source cannot quote names at all.
  const char quote =
      identifierQuote.empty() || identifierQuote[0] == ' ' ? '\0' : identifierQuote[0];
  for (const KnownSource& source : kKnownSources) {
    if (StartsWithTextNoCase(dbmsName, source.dbmsPrefix)) {
      if (source.brackets) {
        SqlDialect dialect(Quoting::kBrackets, quote, source.rowLimit);
        dialect.ofSource_ = true;
        if (quote != '\0') dialect.bracketBlind_ = source.bracketBlind;
        return dialect;
      }
      return SqlDialect(quote ? Quoting::kQuoteChar : Quoting::kNone, quote, source.rowLimit);
    }
  }
  return SqlDialect(quote ? Quoting::kQuoteChar : Quoting::kNone, quote, RowLimit::kMaxRows);
}

std::string SqlDialect::Name(std::string_view name) const {
  switch (quoting_) {
    case Quoting::kBrackets:
      // A name holding ']' takes the source's other quote where there is one, and so does a
      // name the driver's scanner would misread in brackets. A source with no other quote
      // reads "]]" inside brackets as one ']'; people read the stored form as written.
      if (quote_ != '\0' && (name.find(']') != std::string_view::npos ||
                             name.find_first_of(bracketBlind_) != std::string_view::npos)) {
        return Quote(name, quote_);
      }
      if (ofSource_) return Quote(name, '[', ']');
      return "[" + std::string(name) + "]";
    case Quoting::kQuoteChar:
      return Quote(name, quote_);
    case Quoting::kNone:
      break;
  }
  return std::string(name);
}

std::string SqlDialect::Table(std::string_view stored) const {
  const TableParts parts = SplitStoredTableName(stored);
  if (parts.schema.empty()) return Name(parts.table);
  // The stored form itself stands as written.
  if (quoting_ == Quoting::kBrackets && quote_ == '\0') return std::string(stored);
  return Name(parts.schema) + "." + Name(parts.table);
}

namespace {

// Reads a bracketed part at `at`, "]]" standing for one ']'; moves `at` past it.
std::optional<std::string> ReadBracketed(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '[') return std::nullopt;
  std::string part;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != ']') {
      part += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == ']') {
      part += ']';
      ++i;
    } else {
      at = i + 1;
      return part;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string StoredTableName(std::string_view schema, std::string_view table) {
  // A bare name beginning with SELECT would be read as a stored statement: it is bracketed.
  if (schema.empty() && StartsWithTextNoCase(table, "SELECT")) return Quote(table, '[', ']');
  if (schema.empty()) return std::string(table);
  return Quote(schema, '[', ']') + "." + Quote(table, '[', ']');
}

TableParts SplitStoredTableName(std::string_view stored) {
  std::size_t at = 0;
  std::optional<std::string> schema = ReadBracketed(stored, at);
  // One name in brackets: a table whose bare name would read as a statement ("[SELECTIONS]").
  if (schema && !schema->empty() && at == stored.size()) return {{}, *schema};
  if (schema && !schema->empty() && at < stored.size() && stored[at] == '.') {
    ++at;
    std::optional<std::string> table = ReadBracketed(stored, at);
    if (table && !table->empty() && at == stored.size()) return {*schema, *table};
  }
  return {{}, std::string(stored)};
}

SourceStatement RenderProbe(std::string_view table, const SqlDialect& dialect) {
  const std::string from = "* from " + dialect.Table(table);
  switch (dialect.rowLimit()) {
    case SqlDialect::RowLimit::kTop:
      return {"select top 1 " + from};
    case SqlDialect::RowLimit::kLimit:
      return {"select " + from + " limit 1"};
    case SqlDialect::RowLimit::kFetchFirst:
      return {"select " + from + " fetch first 1 rows only"};
    case SqlDialect::RowLimit::kMaxRows:
      break;
  }
  return {"select " + from, 1};
}

std::string ProbeStatement(std::string_view table) {
  return RenderProbe(table, SqlDialect::Stored()).text;
}

RowSet RunProbe(Connection& connection, std::string_view table) {
  return connection.Execute(RenderProbe(table, connection.Dialect()));
}

}  // namespace tq
