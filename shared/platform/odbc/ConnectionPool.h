// Open ODBC connections kept for reuse within the process, by connection string, the way the
// original object model pooled under its connections: opening a new connection object rarely
// means a new login. Used by Connection only; a connection that failed to open never gets here.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "shared/platform/odbc/OdbcHandle.h"

namespace tq {

// A statement prepared on a connection and kept for the next run of the same text: no cursor
// open, no parameters bound.
struct PreparedStatement {
  std::string sql;  // as the driver got it (UTF-8)
  OdbcHandle stmt;
};

// A connected pair of handles, with what was learned of the database behind it when it was
// opened. Destroying one that still holds a connection disconnects it.
struct PooledLink {
  OdbcHandle env;
  OdbcHandle dbc;
  std::string dbms;   // the driver's SQL_DBMS_NAME
  std::string quote;  // the driver's SQL_IDENTIFIER_QUOTE_CHAR
  // Whether the database lies behind a server that may go away while the connection rests
  // (restarted, link dropped), so that it must answer a statement before it is handed out
  // again. An engine inside the driver (SQLite) has nothing to lose between two uses.
  bool behindServer = true;
  // Statements kept for reuse, the most recently used last. Freed before the disconnect.
  std::vector<PreparedStatement> prepared;

  PooledLink() = default;
  PooledLink(OdbcHandle&& e, OdbcHandle&& d) noexcept : env(std::move(e)), dbc(std::move(d)) {}
  PooledLink(PooledLink&&) noexcept = default;
  PooledLink& operator=(PooledLink&& other) noexcept;
  ~PooledLink();
};

namespace pool {

// How long a connection may rest in the pool before it is closed instead of handed out:
// 60 seconds, as the ODBC driver manager pools by default. A server-side limit or a database
// file replaced behind the program's back is thus never held on to for long.
inline constexpr std::chrono::seconds kIdleLimit{60};

// A connection made with `driverConnectString` that rested in the pool and still answers, or
// nothing. Each resting connection behind a server is tried with a one-row statement first;
// one that does not answer (server restarted, link dropped) is closed and the next tried.
// Never throws.
std::optional<PooledLink> Take(const std::string& driverConnectString) noexcept;

// Puts an open connection that nothing uses any more (no statement left on it) to rest under
// `driverConnectString`. Only a connection that ran nothing but queries may come here: one
// that ran anything else may hold a transaction, a temporary table or a setting of its user,
// and is closed instead (Connection decides). Never throws.
void Give(const std::string& driverConnectString, PooledLink&& link) noexcept;

// Closes every resting connection.
void Clear() noexcept;
// The number of connections resting in the pool.
std::size_t IdleCount() noexcept;
// Changes the idle limit (tests); returns the previous one.
std::chrono::milliseconds SetIdleLimit(std::chrono::milliseconds limit) noexcept;

}  // namespace pool
}  // namespace tq
