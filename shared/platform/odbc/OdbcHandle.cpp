// ODBC handle ownership and the translation of diagnostic records into ComError.
#include "shared/platform/odbc/OdbcHandle.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "shared/platform/AnsiText.h"
#include "shared/platform/ComError.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/OdbcFault.h"

namespace tq {

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
  SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
  if (!SQL_SUCCEEDED(rc)) {
    handle_ = SQL_NULL_HANDLE;
    // A statement or connection that cannot be allocated has its reason on the parent.
    if (parent != SQL_NULL_HANDLE) {
      CheckOdbc(rc, type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent, "ODBC");
    }
    throw ComError(err::kUnspecified, "The ODBC driver manager cannot allocate a handle", "ODBC");
  }
}

OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept {
  if (this != &other) {
    reset();
    type_ = other.type_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

OdbcHandle::~OdbcHandle() { reset(); }

void OdbcHandle::reset() noexcept {
  if (handle_ != SQL_NULL_HANDLE) {
    SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
  }
}

namespace {

bool Contains(const std::string& lowerText, std::string_view what) {
  return lowerText.find(what) != std::string::npos;
}

}  // namespace

std::int32_t OdbcErrorNumber(std::string_view sqlState, std::string_view message) {
  std::string state(sqlState);
  for (char& c : state) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string text(message);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  if (state.starts_with("28")) return err::kLoginFailed;
  if (state == "42S02" || state == "S0002" || state == "42P01") return err::kTableMissing;
  // Class 42 and the ODBC 2 class 37 are errors in the statement; so are the ODBC 2 column
  // states S0021/S0022 that some drivers still report.
  if (state.starts_with("42") || state.starts_with("37") || state == "S0021" || state == "S0022") {
    return err::kCommandError;
  }
  // psqlODBC reports a refused password as a failed connection (08001); the server's own
  // words tell it apart from a server that cannot be reached.
  if (state.starts_with("08") && Contains(text, "authentication failed")) {
    return err::kLoginFailed;
  }
  // The SQLite driver reports S1000/HY000 for every failure; sort by its message. An unknown
  // column is an error in the command, as it is for the servers that have a state for it.
  if (state.empty() || state == "HY000" || state == "S1000") {
    if (Contains(text, "no such table")) return err::kTableMissing;
    if (Contains(text, "syntax error") || Contains(text, "no such column") ||
        Contains(text, "unrecognized token") || Contains(text, "incomplete input") ||
        Contains(text, "only one sql statement allowed")) {
      return err::kCommandError;
    }
    if (Contains(text, "authentication failed")) return err::kLoginFailed;
  }
  return err::kUnspecified;
}

void CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& source) {
  if (SQL_SUCCEEDED(rc)) return;
  if (rc == SQL_INVALID_HANDLE || handle == SQL_NULL_HANDLE) {
    throw ComError(err::kUnspecified, "Invalid ODBC handle", source);
  }
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
  SQLINTEGER nativeError = 0;
  std::vector<SQLCHAR> message(1024);
  SQLSMALLINT length = 0;
  SQLRETURN drc = SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
  if (drc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
    message.resize(static_cast<std::size_t>(length) + 1);
    drc = SQLGetDiagRec(handleType, handle, 1, state, &nativeError, message.data(),
                        static_cast<SQLSMALLINT>(message.size()), &length);
  }
  std::string text;
  std::string stateText;
  if (SQL_SUCCEEDED(drc)) {
    std::size_t n =
        std::min(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
    text.assign(reinterpret_cast<const char*>(message.data()), n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    stateText.assign(reinterpret_cast<const char*>(state));
  } else if (rc == SQL_NO_DATA) {
    text = "No data";
  } else {
    text = "The ODBC call failed without a diagnostic message";
  }
  throw OdbcError(OdbcErrorNumber(stateText, text), Utf8ToAnsi(text), source, stateText);
}

}  // namespace tq
