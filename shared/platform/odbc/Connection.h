// Data access over the ODBC driver manager (unixODBC): a connection with Open, OpenSchema,
// Execute and Close; a forward-only row set with Eof, MoveNext and Fields; each field with a
// Name and a Value. Texts are ANSI inside the program and UTF-8 towards the driver.
//
// Every failure is a tq::ComError carrying one of the numbers the programs tell apart
// (login refused, table missing, error in the command, anything else) and the driver's own
// message as description.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform/ComError.h"
#include "shared/platform/Value.h"
#include "shared/platform/odbc/SqlDialect.h"

namespace tq {

namespace err {
inline constexpr std::int32_t kNoCurrentRecord = -2146825267;        // 0x800A0BCD, row set at EOF
inline constexpr std::int32_t kItemNotFound = -2146825023;           // 0x800A0CC1, no such field
inline constexpr std::int32_t kConnectionClosed = -2146824584;       // 0x800A0E78, not open
inline constexpr std::int32_t kOperationNotSupported = -2146825037;  // 0x800A0CB3
}  // namespace err

// The schemas OpenSchema knows.
inline constexpr int kSchemaCatalogs = 1;
inline constexpr int kSchemaTables = 20;

// One column of a row set. Its value follows the row set's current row.
class Field {
 public:
  Field(std::string name, bool* atEof, std::string nameUtf8 = {})
      : name_(std::move(name)), nameUtf8_(std::move(nameUtf8)), atEof_(atEof) {}

  const std::string& Name() const noexcept { return name_; }
  // The name as the source gave it, in UTF-8: it differs from Name() where the ANSI code page
  // cannot hold a character of it (Name() then shows "?" there).
  const std::string& NameUtf8() const noexcept { return nameUtf8_.empty() ? name_ : nameUtf8_; }
  // The value in the current row. Throws ComError kNoCurrentRecord when the row set is at EOF.
  const tq::Value& Value() const;

 private:
  friend class RowSet;
  std::string name_;      // ANSI
  std::string nameUtf8_;  // UTF-8, when it differs from the ANSI name
  tq::Value value_;       // the current row's value
  const bool* atEof_;     // the owning row set's EOF flag
};

struct ConnectionState;
class OdbcHandle;

// A forward-only row set. It keeps its connection's handles alive, so it may outlive the
// Connection object it came from.
class RowSet {
 public:
  RowSet();
  RowSet(RowSet&& other) noexcept;
  RowSet& operator=(RowSet&& other) noexcept;
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;
  ~RowSet();

  // True when there is no current row (an empty result, or after the last MoveNext).
  bool Eof() const noexcept { return !eof_ || *eof_; }
  // Moves to the next row. Throws ComError kNoCurrentRecord when already at EOF, or the
  // driver's error.
  void MoveNext();

  // All fields, in column order (names are readable at EOF).
  const std::vector<Field>& Fields() const noexcept { return fields_; }
  // The field at a 0-based position. Throws ComError kItemNotFound when out of range.
  const Field& Fields(std::size_t index) const;
  // The field of that name, matched without regard to case. Throws ComError kItemNotFound.
  const Field& Fields(std::string_view name) const;

 private:
  friend class Connection;
  struct Statement;
  // `preparedSql`: the text of a statement the connection keeps for reuse once done with.
  // `types`: the SQL types to read columns as, where not 0 (a date given as text).
  static RowSet FromStatement(const std::shared_ptr<ConnectionState>& connection, OdbcHandle&& stmt,
                              const std::vector<std::string>& names, std::string preparedSql = {},
                              const std::vector<short>& types = {});
  void ReadRow();
  void Fetch();

  std::unique_ptr<Statement> statement_;  // nothing once the result is used up
  std::unique_ptr<bool> eof_;             // stable address shared with the fields
  std::vector<Field> fields_;
  std::vector<short> sqlTypes_;
};

// Where the text of a statement comes from: built by the programs from names and values, a
// Link's stored statement inside the programs' own sub-select included (they alone may leave a
// connection fit for the pool), or holding text a person typed for the moment (the SQL check),
// after which the connection is closed rather than pooled.
enum class TextOrigin { kBuilt, kTyped };

// A table or view the connection can read, for a person to choose: its name as the settings
// store it (StoredTableName) and its type as the source reports it ("TABLE", "VIEW").
struct ListedTable {
  std::string name;  // ANSI, as a Link stores it
  std::string type;
  // The same name in UTF-8, as the source gives it: it differs from `name` where the ANSI
  // code page cannot hold a character of it (`name` then shows "?" there).
  std::string nameUtf8;
};

class Connection {
 public:
  Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens the connection string in its stored form ("PROVIDER=MSDASQL;DSN=...;UID=...;").
  // A non-empty user or password is added as UID / PWD. `options` is accepted and ignored
  // (-1, unspecified). Never prompts; gives up after 15 seconds, also when a server accepts
  // the connection and never answers the login (the login's sockets are cut then). Throws
  // ComError; a login that ran out of time throws an OdbcError whose fault is
  // ConnectFault::kUnreachable (OdbcFault.h).
  // A connection released earlier in the process with the same string, that still answers,
  // is taken from the pool instead of logging in again (ConnectionPool.h). Only a connection
  // that ran nothing but select statements the programs built and schemas goes back to it.
  //
  // Every call that waits on a server runs under the statement limit: past it the
  // connection's sockets are cut, so that a server that stopped answering gives a failure
  // rather than a hang, and the connection is never used again.
  void Open(std::string_view connectString, std::string_view user = {},
            std::string_view password = {}, int options = -1);
  // kSchemaCatalogs: one row per database, first field "CATALOG_NAME".
  // kSchemaTables: one row per table or view, fields "TABLE_CATALOG", "TABLE_SCHEMA",
  // "TABLE_NAME", "TABLE_TYPE", "DESCRIPTION". Throws ComError (kOperationNotSupported for
  // other schemas).
  RowSet OpenSchema(int schema);
  // The tables and views of the connection's own database (its current catalog), the
  // source's system tables and schemas left out. A table of the default schema, or of a
  // source without schemas, goes by its bare name; one of another schema names its schema.
  // Throws ComError.
  std::vector<ListedTable> Tables();
  // Runs SQL text (ANSI) as a person typed it; a statement without result columns gives an
  // empty row set. The connection is not pooled afterwards. `options` is accepted and
  // ignored. Statements time out after 30 seconds. Throws ComError.
  RowSet Execute(std::string_view sql, int options = -1);
  // Runs a statement the program built, rendered for this source (SqlDialect), with its row
  // limit when it carries one. Throws ComError.
  RowSet Execute(const SourceStatement& statement);
  // Runs SQL text whose "?" markers take the given texts (ANSI) as parameters, in order.
  // Values from people or documents go in this way, never into the SQL text. The prepared
  // statement is kept on the connection for the next run of the same text; a kept one that
  // fails is prepared again once, on a new login, before the failure counts (this
  // connection object then holds the new login).
  RowSet ExecuteWithParameters(std::string_view sql, const std::vector<std::string>& parameters,
                               TextOrigin origin = TextOrigin::kBuilt);
  // The names (ANSI) of the columns a query would give, as the driver describes the prepared
  // statement: nothing is run. A typed text keeps the connection out of the pool, as running
  // it would, and is described inside a transaction that is rolled back, so that even a
  // driver that ran it to describe it would leave no change behind. Throws ComError as
  // Execute does when the source refuses it.
  // `markers`, when given, receives the number of "?" parameter markers the driver found;
  // `utf8Names`, the names as the source gave them, in UTF-8.
  std::vector<std::string> Describe(std::string_view sql, TextOrigin origin = TextOrigin::kBuilt,
                                    std::size_t* markers = nullptr,
                                    std::vector<std::string>* utf8Names = nullptr);
  // Releases the connection; a no-op when it is not open. Never throws. The connection goes
  // to rest in the pool once its last row set is gone too.
  void Close() noexcept;
  bool IsOpen() const noexcept { return state_ != nullptr; }
  // Whether a call outlasted its time limit and the connection was cut: it is beyond use, and
  // only a new Open reaches the source again.
  bool WasCut() const noexcept;
  // How this source spells the statements the programs build, learned from its driver when
  // the connection opened. Throws ComError kConnectionClosed when it is not open.
  const SqlDialect& Dialect() const;

 private:
  static RowSet RunPrepared(const std::shared_ptr<ConnectionState>& state, OdbcHandle&& stmt,
                            std::string utf8, const std::vector<std::string>& parameters,
                            const std::vector<short>& types);

  std::shared_ptr<ConnectionState> state_;
};

// The connection string handed to SQLDriverConnect for a stored one: "PROVIDER=..." pairs are
// dropped, "Initial Catalog" becomes "DATABASE", everything else stays as written. A value in
// braces ("Driver={SQLite3;x}", "PWD={a}}b}") is one value up to its closing brace, "}}"
// standing for one '}' inside it, even when it holds ";".
std::string DriverConnectString(std::string_view stored);

// One "KEY=value;" of a connection string as the driver manager reads it.
struct ConnectStringEntry {
  std::size_t begin = 0;       // where the entry starts
  std::size_t end = 0;         // where it ends: at its ';', or the text's end
  std::string key;             // as written, blanks around it trimmed
  bool hasValue = false;       // false for text with no '=' before the next ';'
  std::size_t valueBegin = 0;  // the value as written: from just past the '='
  std::size_t valueEnd = 0;    // to its end (a braced value's closing brace included)
  std::string value;           // as the driver reads it: braces and doubled '}' undone
};
// The entries of a connection string, in their order. A value that opens with '{' (blanks
// before it allowed) is one value up to its closing brace, ';' inside it included.
std::vector<ConnectStringEntry> ConnectStringEntries(std::string_view text);

// A value as a connection string holds it, in ODBC's own syntax: as it stands, or in braces
// when it holds ';', '{' or '}' or begins or ends with a blank, a '}' inside doubled. So a
// value never adds a key of its own ("x;DATABASE=other" stays one password).
std::string ConnectStringValue(std::string_view value);
// "KEY=" + ConnectStringValue(value) + ";".
std::string ConnectStringPair(std::string_view key, std::string_view value);
// Where a braced value that opens at `open` ends: just past its closing brace, or the text's
// end when it has none.
std::size_t BracedValueEnd(std::string_view text, std::size_t open);

// A DECIMAL/NUMERIC value as a driver writes it ("12.50", "-.5", "1.25E+3") in C form:
// optional "-", digits, optional "." and digits, no trailing fractional zeros ("12.5",
// "-0.5", "1250"). Nothing when the text is not a number.
std::optional<std::string> CDecimal(std::string_view driverText);

// Which part of a date and time a column holds.
enum class CalendarPart { kDate, kTime, kBoth };
// A date, a time or both as a driver writes them as text ("2024-01-05", "10:30:00",
// "2024-01-05 10:30:00.25+01"; a fraction of a second and a zone are dropped), the part the
// column does not hold left out (a time goes on 1899-12-30). Nothing when the text is none of
// these or names no day of years 1 to 9999 and no time of day: "infinity", "5874897-12-31",
// "4713-01-01 BC", "0000-00-00", "24:00:00", "838:59:59".
std::optional<DateTimeValue> CalendarValue(std::string_view text, CalendarPart part);

// The error number for a driver's SQLSTATE and message: kLoginFailed, kTableMissing,
// kCommandError or kUnspecified.
std::int32_t OdbcErrorNumber(std::string_view sqlState, std::string_view message);

}  // namespace tq
