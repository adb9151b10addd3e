// Connections and forward-only row sets over the ODBC API. Statements and results use the
// narrow API with UTF-8 bytes: the SQLite driver has no wide entry points (the driver
// manager's own wide-to-narrow conversion depends on the process locale) and psqlODBC's
// Unicode driver takes UTF-8 through its narrow entry points as well.
#include "shared/platform/odbc/Connection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "shared/platform/AnsiText.h"
#include "shared/platform/format/AnsiCase.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/platform/odbc/OdbcFault.h"
#include "shared/platform/odbc/OdbcHandle.h"
#include "shared/platform/odbc/StatementDeadline.h"

namespace tq {

namespace {

constexpr SQLULEN kLoginTimeoutSeconds = 15;
constexpr SQLULEN kQueryTimeoutSeconds = 30;
// How long past its own limit a call may wait on a server before the connection is cut: the
// driver's own timeout, where the server keeps it, ends the call first with a plainer error.
constexpr std::chrono::milliseconds kStatementDeadline{(kQueryTimeoutSeconds + 2) * 1000};
// The same for a login: a driver that keeps SQL_ATTR_LOGIN_TIMEOUT for the whole login
// (psqlODBC) gives up first, one that keeps it for its TCP connect only (MariaDB) is cut.
constexpr std::chrono::milliseconds kLoginDeadline{(kLoginTimeoutSeconds + 2) * 1000};
constexpr const char* kSource = "ODBC";

SQLCHAR* Sql(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

std::string Trim(std::string_view text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

bool SameText(std::string_view a, std::string_view b) { return EqualTextNoCase(a, b); }

}  // namespace

std::optional<std::string> CDecimal(std::string_view raw) {
  std::string text = Trim(raw);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  long pointAt = -1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '.' && pointAt < 0) {
      pointAt = static_cast<long>(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) return std::nullopt;
  if (pointAt < 0) pointAt = static_cast<long>(digits.size());
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) expNegative = text[i++] == '-';
    long exponent = 0;
    std::size_t expStart = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), 100000L);
    }
    if (i == expStart) return std::nullopt;
    pointAt += expNegative ? -exponent : exponent;
  }
  if (i != text.size()) return std::nullopt;
  // Place the point, padding with zeros on either side.
  if (pointAt < 0) {
    digits.insert(0, static_cast<std::size_t>(-pointAt), '0');
    pointAt = 0;
  }
  if (pointAt > static_cast<long>(digits.size())) {
    digits.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
  }
  std::string whole = digits.substr(0, static_cast<std::size_t>(pointAt));
  std::string fraction = digits.substr(static_cast<std::size_t>(pointAt));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string result = whole;
  if (!fraction.empty()) result += "." + fraction;
  if (negative && result != "0") result.insert(0, "-");
  return result;
}

namespace {

// A column's data as bytes, read in pieces. Nothing when the value is Null.
std::optional<std::string> ReadBytes(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                                     const std::string& source) {
  std::string result;
  char buffer[4096];
  const std::size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, cType, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    CheckOdbc(rc, SQL_HANDLE_STMT, stmt, source);
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    std::size_t room = sizeof buffer - terminator;
    std::size_t got =
        (indicator == SQL_NO_TOTAL || indicator < 0 || static_cast<std::size_t>(indicator) > room)
            ? room
            : static_cast<std::size_t>(indicator);
    // A piece that fit completely ends the value.
    result.append(buffer, got);
    if (rc == SQL_SUCCESS) break;
  }
  return result;
}

template <typename T>
bool ReadFixed(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, T& out,
               const std::string& source) {
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLGetData(stmt, column, cType, &out, sizeof out, &indicator);
  CheckOdbc(rc, SQL_HANDLE_STMT, stmt, source);
  return indicator != SQL_NULL_DATA;
}

// A column the driver reports as characters that holds a truth value: psqlODBC reports a
// boolean so unless told otherwise (BoolsAsChar), as "1" and "0". Read as text, then taken
// as True or False like a boolean of any other source.
constexpr SQLSMALLINT kCharacterBoolean = -32000;

// A truth value written as characters; nothing when the text is none.
std::optional<bool> TruthOf(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (text == "1" || text == "t" || text == "true") return true;
  if (text == "0" || text == "f" || text == "false") return false;
  return std::nullopt;
}

// Reads digits at `at` into `out`: at least `least`, at most `most` of them, and no more
// following.
bool Digits(std::string_view text, std::size_t& at, std::size_t least, std::size_t most, int& out) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end - at < least || end - at > most) return false;
  out = 0;
  for (; at < end; ++at) out = out * 10 + (text[at] - '0');
  return true;
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<DateTimeValue> CalendarValue(std::string_view raw, CalendarPart part) {
  const std::string text = Trim(raw);
  std::size_t at = 0;
  DateTimeValue value;
  const bool hasDate = text.find('-', 1) != std::string::npos &&
                       (text.find(':') == std::string::npos || text.find('-') < text.find(':'));
  if (hasDate) {
    int year = 0, month = 0, day = 0;
    if (!Digits(text, at, 1, 4, year) || at >= text.size() || text[at++] != '-' ||
        !Digits(text, at, 1, 2, month) || at >= text.size() || text[at++] != '-' ||
        !Digits(text, at, 1, 2, day)) {
      return std::nullopt;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0)) {
      return std::nullopt;
    }
    value.year = year;
    value.month = month;
    value.day = day;
    if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) ++at;
  }
  if (at < text.size()) {
    int hour = 0, minute = 0, second = 0;
    if (!Digits(text, at, 1, 2, hour) || at >= text.size() || text[at++] != ':' ||
        !Digits(text, at, 2, 2, minute)) {
      return std::nullopt;
    }
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!Digits(text, at, 2, 2, second)) return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // A fraction of a second and a zone are dropped, as the drivers' own structures drop them.
    int ignored = 0;
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!Digits(text, at, 1, 12, ignored)) return std::nullopt;
    }
    if (at < text.size() && text[at] == 'Z') {
      ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
      if (!Digits(text, at, 2, 4, ignored)) return std::nullopt;
      if (at < text.size() && text[at] == ':') {
        ++at;
        if (!Digits(text, at, 2, 2, ignored)) return std::nullopt;
      }
    }
    value.hour = hour;
    value.minute = minute;
    value.second = second;
  }
  if (at != text.size() || (!hasDate && text.empty())) return std::nullopt;
  if (part == CalendarPart::kDate) value.hour = value.minute = value.second = 0;
  if (part == CalendarPart::kTime) value.year = 1899, value.month = 12, value.day = 30;
  if (part != CalendarPart::kTime && !hasDate) return std::nullopt;
  return value;
}

namespace {

// A date, time or timestamp column, read as the text the driver gives for it: a value the
// calendar holds becomes a date; another (PostgreSQL's infinity, a year past 9999, a BC
// date, MariaDB's zero date, a time of 24 hours or more) stays the source's own text, where
// the driver's date structure would hold whatever it was left with. psqlODBC writes a date
// column's characters from its own parse of it (infinity as 0000-00-00, a BC date without
// its era): the statements the programs build give it such columns as text (CalendarText).
Value CalendarOrText(SQLHSTMT stmt, SQLUSMALLINT column, CalendarPart part,
                     const std::string& source) {
  auto text = ReadBytes(stmt, column, SQL_C_CHAR, source);
  if (!text) return NullValue{};
  if (const std::optional<DateTimeValue> value = CalendarValue(*text, part)) return *value;
  return Utf8ToAnsi(*text);
}

Value ReadValue(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT sqlType,
                const std::string& source) {
  switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
      SQLBIGINT v = 0;
      if (!ReadFixed(stmt, column, SQL_C_SBIGINT, v, source)) return NullValue{};
      return static_cast<std::int64_t>(v);
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      SQLDOUBLE v = 0;
      if (!ReadFixed(stmt, column, SQL_C_DOUBLE, v, source)) return NullValue{};
      return static_cast<double>(v);
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      auto text = ReadBytes(stmt, column, SQL_C_CHAR, source);
      if (!text) return NullValue{};
      if (auto digits = CDecimal(*text)) return DecimalValue{*digits};
      return Utf8ToAnsi(*text);
    }
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return CalendarOrText(stmt, column, CalendarPart::kDate, source);
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return CalendarOrText(stmt, column, CalendarPart::kTime, source);
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return CalendarOrText(stmt, column, CalendarPart::kBoth, source);
    case SQL_BIT: {
      unsigned char v = 0;
      if (!ReadFixed(stmt, column, SQL_C_BIT, v, source)) return NullValue{};
      return v != 0;
    }
    case kCharacterBoolean: {
      auto text = ReadBytes(stmt, column, SQL_C_CHAR, source);
      if (!text) return NullValue{};
      if (const std::optional<bool> truth = TruthOf(Trim(*text))) return *truth;
      return Utf8ToAnsi(*text);
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
      auto bytes = ReadBytes(stmt, column, SQL_C_BINARY, source);
      if (!bytes) return NullValue{};
      return *bytes;
    }
    default: {
      auto text = ReadBytes(stmt, column, SQL_C_CHAR, source);
      if (!text) return NullValue{};
      return Utf8ToAnsi(*text);
    }
  }
}

bool IsCharacterType(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// The column's type as the source declares it, in lower case ("" when the driver says none).
std::string DeclaredTypeName(SQLHSTMT stmt, SQLSMALLINT column) {
  char name[128] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt, static_cast<SQLUSMALLINT>(column), SQL_DESC_TYPE_NAME,
                                     name, sizeof name, &length, nullptr))) {
    return {};
  }
  std::string lower(name);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower;
}

// How a column reported as characters is read: the SQLite driver reports DECIMAL columns as
// VARCHAR, read as exact decimals like on every other driver; a boolean reported as
// characters is read as a truth value.
SQLSMALLINT CharacterColumnType(SQLHSTMT stmt, SQLSMALLINT column, SQLSMALLINT reported) {
  const std::string declared = DeclaredTypeName(stmt, column);
  if (declared.starts_with("decimal") || declared.starts_with("numeric")) return SQL_DECIMAL;
  if (declared == "bool" || declared == "boolean") return kCharacterBoolean;
  return reported;
}

std::string DbmsName(SQLHDBC dbc) {
  char name[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length))) return {};
  return Utf8ToAnsi(name);
}

std::string IdentifierQuote(SQLHDBC dbc) {
  char quote[16] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length))) {
    return {};
  }
  return quote;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The handles of one open connection, shared by the Connection and its row sets.

struct ConnectionState {
  OdbcHandle env;
  OdbcHandle dbc;
  bool connected = false;
  std::string dbms;              // the driver's SQL_DBMS_NAME
  std::string quote;             // the driver's SQL_IDENTIFIER_QUOTE_CHAR
  std::string source = kSource;  // "ODBC <DBMS>" once connected
  SqlDialect dialect = SqlDialect::Stored();
  std::string poolKey;  // the string it was opened with, as the driver got it
  // Nothing but queries the programs built and schemas ran on it, and no call outlasted its
  // time limit: it may go back to the pool.
  bool poolable = true;
  bool cut = false;        // a call outlasted its limit and the connection was cut
  bool outOfTime = false;  // the last call run under Limited outlasted its limit
  std::chrono::steady_clock::time_point loggedIn{};
  std::vector<ConnectionSocket> sockets;
  std::optional<PooledLink::DatabaseFile> file;
  // Statements prepared with parameters and done with, kept for the next run of the same text:
  // a run sends the same lookup for every Link, and preparing it cost as much as running it.
  std::vector<PreparedStatement> prepared;
  static constexpr std::size_t kPreparedKept = 8;

  // The prepared statement for `sql`, taken out of the kept ones, with the types its columns
  // are read as (CalendarText), or nothing.
  OdbcHandle TakePrepared(const std::string& sql, std::vector<short>& types) {
    for (auto it = prepared.rbegin(); it != prepared.rend(); ++it) {
      if (it->sql == sql) {
        OdbcHandle stmt = std::move(it->stmt);
        types = std::move(it->types);
        prepared.erase(std::next(it).base());
        return stmt;
      }
    }
    return {};
  }
  // Keeps a statement whose result is done with, once its cursor is closed; the oldest kept
  // one goes when there are too many.
  void KeepPrepared(std::string sql, OdbcHandle&& stmt, std::vector<short> types = {}) noexcept {
    if (!connected || !SQL_SUCCEEDED(Limited([&] { return SQLFreeStmt(stmt.get(), SQL_CLOSE); }))) {
      return;
    }
    try {
      if (prepared.size() >= kPreparedKept) prepared.erase(prepared.begin());
      prepared.push_back(PreparedStatement{std::move(sql), std::move(stmt), std::move(types)});
    } catch (...) {
      // Out of memory: the statement is freed instead of kept.
    }
  }

  // Runs a call that may wait on the server under the statement deadline. A call that
  // outlasted it has cut the connection, which is then never handed out again. An engine
  // inside the driver has no socket to cut: a call on statement `stmt` is interrupted there
  // instead, and the connection is not handed out again either.
  template <typename Call>
  SQLRETURN Limited(Call&& call, SQLHSTMT stmt = SQL_NULL_HSTMT) {
    outOfTime = false;
    std::optional<StatementDeadline> deadline;
    if (!sockets.empty()) {
      deadline.emplace(sockets, kStatementDeadline);
    } else if (stmt != SQL_NULL_HSTMT) {
      deadline.emplace([stmt] { SQLCancel(stmt); }, kStatementDeadline);
    } else {
      return call();
    }
    const SQLRETURN rc = call();
    if (deadline->Passed()) {
      poolable = false;
      cut = true;
      outOfTime = true;
    }
    return rc;
  }

  // Checks a call on `stmt` that ran under Limited. One that outlasted its limit failed for
  // that, whatever the driver made of the cut or the interruption (a call that came back just
  // as its limit passed included: its statement was cancelled under it).
  // SQL_NO_DATA is no failure: a statement that gives no result, or the end of one.
  void CheckLimited(SQLRETURN rc, SQLHSTMT stmt) const {
    if (outOfTime) {
      throw OdbcError(err::kUnspecified,
                      "The statement did not finish within " +
                          std::to_string(kQueryTimeoutSeconds) + " seconds.",
                      source, "HYT00");
    }
    if (rc != SQL_NO_DATA) CheckOdbc(rc, SQL_HANDLE_STMT, stmt, source);
  }

  // A call on `stmt` run under Limited and checked.
  template <typename Call>
  void RunLimited(Call&& call, SQLHSTMT stmt) {
    CheckLimited(Limited(std::forward<Call>(call), stmt), stmt);
  }

  // The last owner is gone, row sets included, so no statement is left on the connection:
  // it goes to rest in the pool for the next Open of the same string, unless a statement
  // may have left something of its user's behind (a transaction, a temporary table).
  ~ConnectionState() {
    if (!connected) return;
    PooledLink link(std::move(env), std::move(dbc));
    link.prepared = std::move(prepared);
    link.dbms = std::move(dbms);
    link.quote = std::move(quote);
    link.behindServer = !SameText(link.dbms, "SQLite");
    link.loggedIn = loggedIn;
    link.sockets = std::move(sockets);
    link.file = std::move(file);
    if (poolable) pool::Give(poolKey, std::move(link));
  }
};

struct RowSet::Statement {
  std::shared_ptr<ConnectionState> connection;  // outlives the statement handle below
  OdbcHandle stmt;
  std::string preparedSql;   // a prepared statement goes back to its connection for reuse
  std::vector<short> types;  // with the types its columns are read as

  Statement(std::shared_ptr<ConnectionState> c, OdbcHandle&& s, std::string sql,
            std::vector<short> t)
      : connection(std::move(c)),
        stmt(std::move(s)),
        preparedSql(std::move(sql)),
        types(std::move(t)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    if (!preparedSql.empty())
      connection->KeepPrepared(std::move(preparedSql), std::move(stmt), std::move(types));
  }
};

// ---------------------------------------------------------------------------------------
// Field

const tq::Value& Field::Value() const {
  if (atEof_ == nullptr || *atEof_) {
    throw ComError(err::kNoCurrentRecord,
                   "Either BOF or EOF is True, or the current record has been deleted. "
                   "Requested operation requires a current record.",
                   kSource);
  }
  return value_;
}

// ---------------------------------------------------------------------------------------
// RowSet

RowSet::RowSet() : eof_(std::make_unique<bool>(true)) {}
RowSet::RowSet(RowSet&& other) noexcept = default;
RowSet& RowSet::operator=(RowSet&& other) noexcept = default;
RowSet::~RowSet() = default;

void RowSet::MoveNext() {
  if (Eof()) {
    throw ComError(err::kNoCurrentRecord,
                   "Either BOF or EOF is True, or the current record has been deleted. "
                   "Requested operation requires a current record.",
                   kSource);
  }
  Fetch();
}

void RowSet::Fetch() {
  SQLHSTMT stmt = statement_->stmt.get();
  ConnectionState& connection = *statement_->connection;
  SQLRETURN rc = connection.Limited([&] { return SQLFetch(stmt); }, stmt);
  if (rc == SQL_NO_DATA && !connection.outOfTime) {
    *eof_ = true;
    statement_.reset();  // the result is used up; free the statement at once
    return;
  }
  connection.CheckLimited(rc, stmt);
  ReadRow();
  *eof_ = false;
}

void RowSet::ReadRow() {
  SQLHSTMT stmt = statement_->stmt.get();
  // Columns are read left to right: drivers may refuse SQLGetData on an earlier column.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i].value_ = ReadValue(stmt, static_cast<SQLUSMALLINT>(i + 1), sqlTypes_[i],
                                  statement_->connection->source);
  }
}

const Field& RowSet::Fields(std::size_t index) const {
  if (index >= fields_.size()) {
    throw ComError(err::kItemNotFound,
                   "Item cannot be found in the collection corresponding to the requested "
                   "name or ordinal.",
                   kSource);
  }
  return fields_[index];
}

const Field& RowSet::Fields(std::string_view name) const {
  for (const Field& f : fields_) {
    if (SameText(f.Name(), name)) return f;
  }
  throw ComError(err::kItemNotFound,
                 "Item cannot be found in the collection corresponding to the requested "
                 "name or ordinal.",
                 kSource);
}

// ---------------------------------------------------------------------------------------
// Connection

Connection::Connection() = default;
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;
Connection::~Connection() = default;

namespace {

// An embedded database's file as the driver opened it, when the driver names it.
std::optional<PooledLink::DatabaseFile> DatabaseFileOf(SQLHDBC dbc) {
  char name[4096] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof name, &length)) ||
      name[0] == '\0') {
    return std::nullopt;
  }
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(name, error);
  struct stat info {};
  if (error || stat(path.c_str(), &info) != 0) return std::nullopt;
  return PooledLink::DatabaseFile{path.string(), info.st_dev, info.st_ino};
}

// The connect strings whose driver turned out to be an engine inside the process (SQLite).
// Such a login opens no socket, so the scans of the process's descriptors around it, which
// look for the sockets a statement deadline may have to cut, are spared from then on.
class InProcessSources {
 public:
  bool Has(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    return known_.count(utf8) != 0;
  }
  void Add(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    if (known_.size() >= kMostKept) known_.clear();
    known_.insert(utf8);
  }
  void Remove(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    known_.erase(utf8);
  }

 private:
  static constexpr std::size_t kMostKept = 64;
  std::mutex mutex_;
  std::set<std::string> known_;
};

InProcessSources& InProcess() {
  static InProcessSources sources;
  return sources;
}

// Whether a failed login ended on the driver's own time limit: the ODBC state HYT00, or the
// words psqlODBC gives its 08001.
bool LoginTimedOut(SQLHDBC dbc) {
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[1024] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message,
                                   &length))) {
    return false;
  }
  const std::string sqlState(reinterpret_cast<const char*>(state));
  std::string text(reinterpret_cast<const char*>(message));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return sqlState == "HYT00" || sqlState == "S1T00" ||
         (sqlState.starts_with("08") && text.find("timeout expired") != std::string::npos);
}

// The server's own limit for every statement of the session. Should the server refuse it,
// the connection's sockets are still cut once a statement outlasts the limit.
void SetSessionTimeout(ConnectionState& state) {
  std::string sql = "set statement_timeout = " + std::to_string(kQueryTimeoutSeconds * 1000);
  OdbcHandle stmt(SQL_HANDLE_STMT, state.dbc.get());
  state.Limited(
      [&] { return SQLExecDirect(stmt.get(), Sql(sql), static_cast<SQLINTEGER>(sql.size())); });
}

// A connection for `utf8` (the string as the driver gets it): a pooled one when
// `mayTakePooled` and the pool has one, else a new login.
std::shared_ptr<ConnectionState> Login(const std::string& utf8, bool mayTakePooled) {
  auto state = std::make_shared<ConnectionState>();
  state->poolKey = utf8;
  std::optional<PooledLink> pooled;
  if (mayTakePooled) pooled = pool::Take(state->poolKey);
  if (pooled) {
    state->env = std::move(pooled->env);
    state->dbc = std::move(pooled->dbc);
    state->prepared = std::move(pooled->prepared);
    state->dbms = std::move(pooled->dbms);
    state->quote = std::move(pooled->quote);
    state->loggedIn = pooled->loggedIn;
    state->sockets = std::move(pooled->sockets);
    state->file = std::move(pooled->file);
  } else {
    state->env = OdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    CheckOdbc(SQLSetEnvAttr(state->env.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, state->env.get(), kSource);
    state->dbc = OdbcHandle(SQL_HANDLE_DBC, state->env.get());
    SQLSetConnectAttr(state->dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    // Drivers that keep it limit every request on the connection besides statements.
    SQLSetConnectAttr(state->dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds), 0);
    // The length travels as a 16-bit count; a longer text would wrap into a wrong length.
    if (utf8.size() > 32767) {
      throw ComError(err::kUnspecified, "The connection string is too long.", kSource);
    }
    std::string text = utf8;
    SQLCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    const bool inProcess = InProcess().Has(utf8);
    const std::vector<int> descriptorsBefore = inProcess ? std::vector<int>{} : OpenDescriptors();
    SQLRETURN rc;
    bool outOfTime = false;
    {
      std::optional<LoginDeadline> deadline;
      if (!inProcess) deadline.emplace(descriptorsBefore, kLoginDeadline);
      rc = SQLDriverConnect(state->dbc.get(), nullptr, Sql(text),
                            static_cast<SQLSMALLINT>(text.size()), completed, sizeof completed,
                            &completedLength, SQL_DRIVER_NOPROMPT);
      outOfTime = deadline && deadline->Passed();
    }
    // A login that came back just as its sockets were cut is of no use either.
    if (outOfTime && SQL_SUCCEEDED(rc)) SQLDisconnect(state->dbc.get());
    if (outOfTime || (!SQL_SUCCEEDED(rc) && LoginTimedOut(state->dbc.get()))) {
      // However the driver put it (its own timeout, or a connection lost under it once cut),
      // the person reads one thing: nothing answered in time.
      throw OdbcError(err::kUnspecified,
                      "The server did not answer the login within " +
                          std::to_string(kLoginTimeoutSeconds) + " seconds.",
                      kSource, "08001");
    }
    CheckOdbc(rc, SQL_HANDLE_DBC, state->dbc.get(), kSource);
    state->loggedIn = pool::Now();
    state->dbms = DbmsName(state->dbc.get());
    state->quote = IdentifierQuote(state->dbc.get());
    if (SameText(state->dbms, "SQLite")) {
      state->file = DatabaseFileOf(state->dbc.get());
      if (!inProcess) InProcess().Add(utf8);
    } else {
      if (inProcess) {
        // The string served SQLite before and now reaches a server (its data source was
        // redefined): its sockets are unknown this once, and looked for from its next login.
        InProcess().Remove(utf8);
      } else {
        state->sockets = SocketsOpenedSince(descriptorsBefore);
      }
    }
    if (pool::SessionKeepsTimeout(state->dbms)) SetSessionTimeout(*state);
  }
  state->connected = true;
  if (!state->dbms.empty()) state->source = std::string(kSource) + " " + state->dbms;
  state->dialect = SqlDialect::FromDriver(state->dbms, state->quote);
  return state;
}

}  // namespace

void Connection::Open(std::string_view connectString, std::string_view user,
                      std::string_view password, int /*options*/) {
  Close();
  std::string text = DriverConnectString(connectString);
  if (!user.empty()) text += ConnectStringPair("UID", user);
  if (!password.empty()) text += ConnectStringPair("PWD", password);
  state_ = Login(AnsiToUtf8(text), true);
}

void Connection::Close() noexcept { state_.reset(); }

bool Connection::WasCut() const noexcept { return state_ && state_->cut; }

namespace {

// A statement that only reads: its first word is SELECT.
bool IsQuery(std::string_view sql) {
  std::size_t at = sql.find_first_not_of(" \t\r\n(");
  return at != std::string_view::npos && SameText(sql.substr(at, 6), "select") &&
         (sql.size() == at + 6 || !std::isalnum(static_cast<unsigned char>(sql[at + 6])));
}

[[noreturn]] void ThrowClosed() {
  throw ComError(err::kConnectionClosed,
                 "The connection cannot be used to perform this operation. It is either closed "
                 "or invalid in this context.",
                 kSource);
}

OdbcHandle NewStatement(const ConnectionState& state) {
  OdbcHandle stmt(SQL_HANDLE_STMT, state.dbc.get());
  // Not every driver keeps a query timeout; one that refuses it still runs the statement.
  if (!pool::SessionKeepsTimeout(state.dbms)) {
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds), 0);
  }
  return stmt;
}

}  // namespace

const SqlDialect& Connection::Dialect() const {
  if (!state_) ThrowClosed();
  return state_->dialect;
}

RowSet Connection::Execute(std::string_view sql, int /*options*/) {
  if (!state_) ThrowClosed();
  // Text a person typed may change the session in ways no first word tells (a setting made
  // by a function, a lock, several statements in one): the connection dies with its use.
  state_->poolable = false;
  return Execute(SourceStatement{std::string(sql)});
}

RowSet Connection::Execute(const SourceStatement& statement) {
  if (!state_) ThrowClosed();
  if (!IsQuery(statement.text)) state_->poolable = false;
  OdbcHandle stmt = NewStatement(*state_);
  // A driver that keeps no row limit still runs the statement; its callers read what they
  // need of the result and no more.
  if (statement.maxRows != 0) {
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_MAX_ROWS,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(statement.maxRows)), 0);
  }
  std::string utf8 = AnsiToUtf8(statement.text);
  state_->RunLimited(
      [&] { return SQLExecDirect(stmt.get(), Sql(utf8), static_cast<SQLINTEGER>(utf8.size())); },
      stmt.get());
  return RowSet::FromStatement(state_, std::move(stmt), {});
}

// Column `c` (from 1) of a prepared or executed statement: its name, in ANSI and as the source
// gave it (UTF-8), and its SQL type.
struct DescribedColumn {
  std::string name;
  SQLSMALLINT type = 0;
  std::string utf8;  // the name as the source gave it
};
static DescribedColumn DescribeColumn(SQLHSTMT h, SQLSMALLINT c, const std::string& source) {
  SQLCHAR name[512] = {};
  SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  CheckOdbc(SQLDescribeCol(h, static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLength, &type,
                           &size, &digits, &nullable),
            SQL_HANDLE_STMT, h, source);
  const std::string utf8(reinterpret_cast<const char*>(name));
  return {Utf8ToAnsi(utf8), type, utf8};
}

// Binds the parameters to a prepared statement and runs it.
RowSet Connection::RunPrepared(const std::shared_ptr<ConnectionState>& state, OdbcHandle&& stmt,
                               std::string utf8, const std::vector<std::string>& parameters,
                               const std::vector<short>& types) {
  // The bound buffers must stay put until SQLExecute has read them.
  std::vector<std::string> values;
  values.reserve(parameters.size());
  std::vector<SQLLEN> lengths(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    values.push_back(AnsiToUtf8(parameters[i]));
    lengths[i] = static_cast<SQLLEN>(values[i].size());
    SQLULEN columnSize = std::max<SQLULEN>(values[i].size(), 1);
    CheckOdbc(
        SQLBindParameter(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                         SQL_VARCHAR, columnSize, 0, values[i].data(), lengths[i], &lengths[i]),
        SQL_HANDLE_STMT, stmt.get(), state->source);
  }
  state->RunLimited([&] { return SQLExecute(stmt.get()); }, stmt.get());
  SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS);
  return RowSet::FromStatement(state, std::move(stmt), {}, std::move(utf8), types);
}

namespace {

OdbcHandle Prepare(ConnectionState& state, std::string& utf8) {
  OdbcHandle stmt = NewStatement(state);
  state.RunLimited(
      [&] { return SQLPrepare(stmt.get(), Sql(utf8), static_cast<SQLINTEGER>(utf8.size())); },
      stmt.get());
  return stmt;
}

bool IsCalendarType(SQLSMALLINT type) {
  return type == SQL_TYPE_DATE || type == SQL_DATE || type == SQL_TYPE_TIME || type == SQL_TIME ||
         type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP;
}

// A statement prepared to run, with the types its columns are read as where they are not
// the ones described (0 elsewhere).
struct PreparedRun {
  OdbcHandle stmt;
  std::vector<short> types;
};

// A built statement as it runs on PostgreSQL: psqlODBC hands out no date, time or timestamp
// as the server wrote it, only its own parse of it, so a statement with such columns runs
// inside one that gives them as text ("select tq_text."d"::text from (...) as tq_text"), and
// they are read as the columns they are. Kept under the built text, with those types.
PreparedRun PrepareCalendarText(ConnectionState& state, std::string& utf8) {
  OdbcHandle stmt = Prepare(state, utf8);
  SQLHSTMT h = stmt.get();
  SQLSMALLINT columns = 0;
  state.RunLimited([&] { return SQLNumResultCols(h, &columns); }, h);
  std::vector<short> types;
  std::string list;
  bool calendar = false;
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    const DescribedColumn column = DescribeColumn(h, c, state.source);
    std::string name = "\"";
    for (const char ch : AnsiToUtf8(column.name)) {
      name += ch;
      if (ch == '"') name += ch;
    }
    name += "\"";
    const bool typed = IsCalendarType(column.type);
    calendar = calendar || typed;
    types.push_back(typed ? column.type : 0);
    list += (c > 1 ? ", " : "") + std::string("tq_text.") + name + (typed ? "::text" : "");
  }
  if (!calendar) return {std::move(stmt), {}};
  std::string text = "select " + list + " from (" + utf8 + ") as tq_text";
  return {Prepare(state, text), std::move(types)};
}

}  // namespace

RowSet Connection::ExecuteWithParameters(std::string_view sql,
                                         const std::vector<std::string>& parameters,
                                         TextOrigin origin) {
  if (!state_) ThrowClosed();
  const bool mayPool = origin == TextOrigin::kBuilt && IsQuery(sql);
  if (!mayPool) state_->poolable = false;
  std::string utf8 = AnsiToUtf8(sql);
  std::vector<short> types;
  if (OdbcHandle kept = state_->TakePrepared(utf8, types); kept.get() != SQL_NULL_HANDLE) {
    try {
      return RunPrepared(state_, std::move(kept), utf8, parameters, types);
    } catch (const ComError& e) {
      // A statement kept from an earlier run may no longer fit the database: a column whose
      // type changed since ("cached plan must not change result type"). It is prepared again,
      // once, on a new login, and only a failure there counts. One that ran out of time, or
      // whose connection broke, is not tried again: the server has had its time.
      if (state_->cut || IsOutOfTimeOrLost(e)) throw;
      state_->poolable = false;
      // The failed statement belongs to the old login: it is freed while that login's
      // handles still exist, before the login goes with the state that owns it.
      kept.reset();
      std::shared_ptr<ConnectionState> fresh = Login(state_->poolKey, false);
      fresh->poolable = mayPool;
      state_ = std::move(fresh);
    }
  }
  PreparedRun prepared = mayPool && SameText(state_->dbms, "PostgreSQL")
                             ? PrepareCalendarText(*state_, utf8)
                             : PreparedRun{Prepare(*state_, utf8), {}};
  return RunPrepared(state_, std::move(prepared.stmt), std::move(utf8), parameters, prepared.types);
}

RowSet Connection::OpenSchema(int schema) {
  if (!state_) ThrowClosed();
  if (schema != kSchemaCatalogs && schema != kSchemaTables) {
    throw ComError(err::kOperationNotSupported,
                   "Operation is not supported for this type of object.", kSource);
  }
  OdbcHandle stmt = NewStatement(*state_);
  if (schema == kSchemaCatalogs && state_->dbms == "PostgreSQL") {
    // psqlODBC lists only the database it is connected to; the server knows them all.
    std::string sql =
        "select datname as catalog_name, null as description from pg_catalog.pg_database "
        "where datallowconn and not datistemplate order by datname";
    state_->RunLimited(
        [&] { return SQLExecDirect(stmt.get(), Sql(sql), static_cast<SQLINTEGER>(sql.size())); },
        stmt.get());
  } else if (schema == kSchemaCatalogs) {
    std::string all = SQL_ALL_CATALOGS;
    std::string none;
    state_->RunLimited(
        [&] {
          return SQLTables(stmt.get(), Sql(all), SQL_NTS, Sql(none), 0, Sql(none), 0, Sql(none), 0);
        },
        stmt.get());
  } else {
    state_->RunLimited(
        [&] { return SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
        stmt.get());
  }
  // The schema row sets carry the names the programs were written against.
  const char* firstName = schema == kSchemaCatalogs ? "CATALOG_NAME" : "TABLE_CATALOG";
  return RowSet::FromStatement(
      state_, std::move(stmt),
      {firstName, "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"});
}

namespace {

// A text field of a catalog function's row; empty for Null.
std::string TextOf(const RowSet& rows, std::size_t index) {
  const Value& value = rows.Fields(index).Value();
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

// Schemas that hold the source's own catalog rather than anybody's data.
bool IsSystemSchema(std::string_view schema) {
  for (std::string_view system : {"information_schema", "pg_catalog", "pg_toast", "sys"}) {
    if (SameText(schema, system)) return true;
  }
  return false;
}

}  // namespace

std::vector<ListedTable> Connection::Tables() {
  if (!state_) ThrowClosed();
  ConnectionState& state = *state_;
  // The database the connection works in. A source without catalogs names none, and its
  // tables name none either.
  char catalog[512] = {};
  SQLINTEGER catalogLength = 0;
  if (!SQL_SUCCEEDED(state.Limited([&] {
        return SQLGetConnectAttr(state.dbc.get(), SQL_ATTR_CURRENT_CATALOG, catalog,
                                 sizeof catalog - 1, &catalogLength);
      }))) {
    catalog[0] = '\0';
  }
  const std::string ownCatalog = Utf8ToAnsi(catalog);
  // The schema that unqualified names reach.
  std::string defaultSchema;
  bool userSchema = false;  // the user's name stands for it, matched without regard to case
  if (SameText(state.dbms, "PostgreSQL") ||
      StartsWithTextNoCase(state.dbms, "Microsoft SQL Server")) {
    RowSet current = Execute(SourceStatement{
        SameText(state.dbms, "PostgreSQL") ? "select current_schema()" : "select schema_name()"});
    if (!current.Eof()) defaultSchema = TextOf(current, 0);
  } else {
    char user[256] = {};
    SQLSMALLINT userLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(state.dbc.get(), SQL_USER_NAME, user, sizeof user, &userLength)))
      defaultSchema = Utf8ToAnsi(user);
    userSchema = true;
  }

  OdbcHandle stmt = NewStatement(state);
  std::string restriction = AnsiToUtf8(ownCatalog);
  state.RunLimited(
      [&] {
        return restriction.empty()
                   ? SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)
                   : SQLTables(stmt.get(), Sql(restriction),
                               static_cast<SQLSMALLINT>(restriction.size()), nullptr, 0, nullptr, 0,
                               nullptr, 0);
      },
      stmt.get());
  std::vector<ListedTable> tables;
  // The catalog's rows are read as the driver gives them (UTF-8), so that a name the code page
  // cannot hold is listed as the source names it, beside its ANSI form.
  for (;;) {
    const SQLRETURN rc = state.Limited([&] { return SQLFetch(stmt.get()); }, stmt.get());
    if (rc == SQL_NO_DATA && !state.outOfTime) break;
    state.CheckLimited(rc, stmt.get());
    const auto text = [&](SQLUSMALLINT column) {
      return ReadBytes(stmt.get(), column, SQL_C_CHAR, state.source).value_or(std::string());
    };
    const std::string rowCatalog = Utf8ToAnsi(text(1));
    const std::string schemaUtf8 = text(2);
    const std::string nameUtf8 = text(3);
    std::string type = Utf8ToAnsi(text(4));
    const std::string schema = Utf8ToAnsi(schemaUtf8);
    const std::string name = Utf8ToAnsi(nameUtf8);
    // A driver that takes no catalog restriction, or a connection in no database, lists
    // other databases' tables: none of them can be read by its bare name.
    if (!rowCatalog.empty() && !SameText(rowCatalog, ownCatalog)) continue;
    if (StartsWithTextNoCase(type, "SYSTEM") || IsSystemSchema(schema) || name.empty()) continue;
    const bool ownSchema = schema.empty() || schema == defaultSchema ||
                           (userSchema && SameText(schema, defaultSchema));
    tables.push_back({StoredTableName(ownSchema ? std::string() : schema, name), std::move(type),
                      StoredTableName(ownSchema ? std::string() : schemaUtf8, nameUtf8)});
  }
  return tables;
}

namespace {

// A transaction begun by turning autocommit off, rolled back and ended when it goes.
class RolledBack {
 public:
  explicit RolledBack(ConnectionState& state) : state_(state) {
    begun_ = SQL_SUCCEEDED(state_.Limited([&] {
      return SQLSetConnectAttr(state_.dbc.get(), SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    }));
  }
  RolledBack(const RolledBack&) = delete;
  RolledBack& operator=(const RolledBack&) = delete;
  ~RolledBack() {
    if (!begun_) return;
    state_.Limited([&] { return SQLEndTran(SQL_HANDLE_DBC, state_.dbc.get(), SQL_ROLLBACK); });
    state_.Limited([&] {
      return SQLSetConnectAttr(state_.dbc.get(), SQL_ATTR_AUTOCOMMIT,
                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    });
  }

 private:
  ConnectionState& state_;
  bool begun_ = false;
};

}  // namespace

std::vector<std::string> Connection::Describe(std::string_view sql, TextOrigin origin,
                                              std::size_t* markers,
                                              std::vector<std::string>* utf8Names) {
  if (!state_) ThrowClosed();
  // Only prepared, never run; yet a typed text, or one that is no query, keeps the connection
  // out of the pool as running it would.
  if (origin != TextOrigin::kBuilt || !IsQuery(sql)) state_->poolable = false;
  // Typed text is described inside a transaction that is rolled back whatever happens: a
  // driver that runs a statement to describe it leaves nothing behind. A source that keeps
  // no transactions has its text described all the same.
  std::optional<RolledBack> transaction;
  if (origin == TextOrigin::kTyped) transaction.emplace(*state_);
  std::string utf8 = AnsiToUtf8(sql);
  OdbcHandle stmt = Prepare(*state_, utf8);
  SQLHSTMT h = stmt.get();
  const std::string& source = state_->source;
  SQLSMALLINT columns = 0;
  state_->RunLimited([&] { return SQLNumResultCols(h, &columns); }, h);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(std::max<SQLSMALLINT>(columns, 0)));
  if (utf8Names) utf8Names->clear();
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    DescribedColumn column = DescribeColumn(h, c, source);
    names.push_back(std::move(column.name));
    if (utf8Names) utf8Names->push_back(std::move(column.utf8));
  }
  if (markers != nullptr) {
    SQLSMALLINT count = 0;
    state_->RunLimited([&] { return SQLNumParams(h, &count); }, h);
    *markers = static_cast<std::size_t>(std::max<SQLSMALLINT>(count, 0));
  }
  return names;
}

// Wraps an executed statement: describes its columns and moves to the first row. `names`
// replaces the drivers' names of the first columns.
RowSet RowSet::FromStatement(const std::shared_ptr<ConnectionState>& connection, OdbcHandle&& stmt,
                             const std::vector<std::string>& names, std::string preparedSql,
                             const std::vector<short>& types) {
  RowSet rowSet;
  const std::string& source = connection->source;
  SQLHSTMT h = stmt.get();
  SQLSMALLINT columns = 0;
  CheckOdbc(SQLNumResultCols(h, &columns), SQL_HANDLE_STMT, h, source);
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    DescribedColumn column = DescribeColumn(h, c, source);
    const bool given = static_cast<std::size_t>(c) <= names.size();
    std::string fieldName = given ? names[static_cast<std::size_t>(c) - 1] : std::move(column.name);
    std::string utf8 = given ? std::string() : std::move(column.utf8);
    rowSet.fields_.emplace_back(std::move(fieldName), rowSet.eof_.get(), std::move(utf8));
    const std::size_t at = static_cast<std::size_t>(c) - 1;
    if (at < types.size() && types[at] != 0) {
      rowSet.sqlTypes_.push_back(types[at]);  // given as text, read as what it is
    } else {
      rowSet.sqlTypes_.push_back(
          IsCharacterType(column.type) ? CharacterColumnType(h, c, column.type) : column.type);
    }
  }
  if (columns == 0) {  // a statement without a result
    if (!preparedSql.empty()) {
      connection->KeepPrepared(std::move(preparedSql), std::move(stmt), types);
    }
    return rowSet;
  }
  rowSet.statement_ =
      std::make_unique<Statement>(connection, std::move(stmt), std::move(preparedSql), types);
  rowSet.Fetch();
  return rowSet;
}

// ---------------------------------------------------------------------------------------
// Connection strings

std::size_t BracedValueEnd(std::string_view text, std::size_t open) {
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] != '}') continue;
    if (at + 1 < text.size() && text[at + 1] == '}') {
      ++at;  // "}}" is one brace inside the value
      continue;
    }
    return at + 1;
  }
  return text.size();
}

std::string ConnectStringValue(std::string_view value) {
  const bool braced = value.find_first_of(";{}") != std::string_view::npos ||
                      (!value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                          value.front() == '\t' || value.back() == '\t'));
  if (!braced) return std::string(value);
  std::string result = "{";
  for (const char c : value) {
    result += c;
    if (c == '}') result += '}';
  }
  return result + "}";
}

std::string ConnectStringPair(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + ConnectStringValue(value) + ";";
}

std::vector<ConnectStringEntry> ConnectStringEntries(std::string_view text) {
  std::vector<ConnectStringEntry> entries;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    ConnectStringEntry& entry = entries.emplace_back();
    entry.begin = i;
    std::size_t keyEnd = i;
    while (keyEnd < n && text[keyEnd] != '=' && text[keyEnd] != ';') ++keyEnd;
    entry.key = Trim(text.substr(i, keyEnd - i));
    entry.end = keyEnd;
    if (keyEnd < n && text[keyEnd] == '=') {
      entry.hasValue = true;
      entry.valueBegin = keyEnd + 1;
      std::size_t p = entry.valueBegin;
      while (p < n && text[p] == ' ') ++p;
      if (p < n && text[p] == '{') {
        entry.valueEnd = BracedValueEnd(text, p);
        const bool closed = entry.valueEnd > p + 1 && text[entry.valueEnd - 1] == '}';
        const std::string_view inner =
            text.substr(p + 1, entry.valueEnd - (closed ? 1 : 0) - (p + 1));
        for (std::size_t c = 0; c < inner.size(); ++c) {
          entry.value += inner[c];
          if (inner[c] == '}' && c + 1 < inner.size() && inner[c + 1] == '}') ++c;
        }
        entry.end = std::min(text.find(';', entry.valueEnd), n);
      } else {
        entry.end = std::min(text.find(';', p), n);
        entry.valueEnd = entry.end;
        entry.value = std::string(text.substr(entry.valueBegin, entry.end - entry.valueBegin));
      }
    }
    i = entry.end + 1;
  }
  return entries;
}

std::string DriverConnectString(std::string_view stored) {
  std::string result;
  for (const ConnectStringEntry& entry : ConnectStringEntries(stored)) {
    const std::string_view pair = stored.substr(entry.begin, entry.end - entry.begin);
    std::string key = entry.key;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "provider" || Trim(pair).empty()) {
      // The OLE DB provider named the bridge to ODBC; the driver manager is that bridge.
    } else if (key == "initial catalog" && entry.hasValue) {
      result += "DATABASE=";
      result += stored.substr(entry.valueBegin, entry.end - entry.valueBegin);
      result += ";";
    } else {
      result += pair;
      result += ";";
    }
  }
  return result;
}

}  // namespace tq
