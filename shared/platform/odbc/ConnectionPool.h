// Open ODBC connections kept for reuse within the process, by connection string, the way the
// original object model pooled under its connections: opening a new connection object rarely
// means a new login. Used by Connection only; a connection that failed to open never gets here.
//
// A connection handed out again must see the database as it is now. So a connection rests
// for a minute at most, lives for five minutes from its login at most, is tried before it is
// handed out again, and an embedded database's connection is reused only while its file is
// still the same file. A long-lived program (lookupconfig) keeps connections only within one
// action of the person (Scope): a table changed between two actions is read afresh.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform/odbc/OdbcHandle.h"
#include "shared/platform/odbc/StatementDeadline.h"

namespace tq {

// A statement prepared on a connection and kept for the next run of the same text: no cursor
// open, no parameters bound.
struct PreparedStatement {
  std::string sql;  // as the driver got it (UTF-8)
  OdbcHandle stmt;
  // The types its columns are read as where not those described (a date given as text), else
  // 0; empty when all are read as described.
  std::vector<short> types;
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
  // When the login was made (pool::Now()).
  std::chrono::steady_clock::time_point loggedIn{};
  // The sockets to the server, cut when a statement outlasts its time limit.
  std::vector<ConnectionSocket> sockets;
  // An embedded database's file as it was at the login; a connection without it is never
  // handed out again.
  struct DatabaseFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::optional<DatabaseFile> file;

  PooledLink() = default;
  PooledLink(OdbcHandle&& e, OdbcHandle&& d) noexcept : env(std::move(e)), dbc(std::move(d)) {}
  PooledLink(PooledLink&&) noexcept = default;
  PooledLink& operator=(PooledLink&& other) noexcept;
  ~PooledLink();
};

namespace pool {

using Clock = std::chrono::steady_clock;

// How long a connection may rest in the pool before it is closed instead of handed out:
// 60 seconds, as the ODBC driver manager pools by default.
inline constexpr std::chrono::seconds kIdleLimit{60};
// How long a connection may be handed out again from its login on: five minutes, however
// often it is used. A session the server would no longer grant (password changed, account
// locked) thus ends soon after.
inline constexpr std::chrono::minutes kLifetimeLimit{5};
// How long a resting connection behind a server has to answer its probe before it is given
// up (a new login takes its place).
inline constexpr std::chrono::seconds kProbeLimit{5};

// The pool's clock: steady_clock::now() unless a test set another.
Clock::time_point Now() noexcept;
// Replaces the pool's clock (tests); an empty function restores steady_clock.
void SetClock(std::function<Clock::time_point()> clock);

// Whether connections to `dbms` hold the statement limit for the whole session, set once at
// the login (PostgreSQL: psqlODBC would otherwise set and reset it around every statement, two
// more round trips each). A statement on such a connection sets no limit of its own: it would
// be reset to none after it.
bool SessionKeepsTimeout(std::string_view dbms);

// The probe a resting connection must answer before it is handed out again, for the DBMS
// its driver names; empty when the pool knows none that source takes (its driver's
// dead-connection attribute then decides alone).
std::string ProbeStatementFor(const std::string& dbms);

// A connection made with `driverConnectString` that rested in the pool and may be used
// again, or nothing. A connection behind a server must not be dead to its driver and must
// answer its probe within kProbeLimit; an embedded database's file must still be the file
// the login opened. One that fails is closed and the next tried. Never throws.
std::optional<PooledLink> Take(const std::string& driverConnectString) noexcept;

// Puts an open connection that nothing uses any more (no statement left on it) to rest under
// `driverConnectString`. Only a connection that ran nothing but queries the programs built
// may come here: one that ran anything else may hold a transaction, a temporary table or a
// setting of its user, and is closed instead (Connection decides). A connection past its
// lifetime, or released outside a Scope in a program that pools within scopes only, is closed
// as well. Never throws.
void Give(const std::string& driverConnectString, PooledLink&& link) noexcept;

// Makes connections rest only while a Scope is open; the last Scope to end closes them.
// Called once at the start of a long-lived program (false: for the whole run again, tests).
void KeepOnlyWithinScopes(bool onlyWithin = true) noexcept;

// One action of the person: connections released within it may be handed out again within
// it. Scopes nest; the pool is emptied when the outermost one ends.
class Scope {
 public:
  Scope() noexcept;
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// Closes every resting connection.
void Clear() noexcept;
// The number of connections resting in the pool.
std::size_t IdleCount() noexcept;
// Changes the idle limit (tests); returns the previous one.
std::chrono::milliseconds SetIdleLimit(std::chrono::milliseconds limit) noexcept;

}  // namespace pool
}  // namespace tq
