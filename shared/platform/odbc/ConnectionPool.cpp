// The process's pool of resting ODBC connections: a short list searched from its newest end,
// so that a run that opens the same data source again and again keeps reusing one connection.
// Nothing runs in the background; connections past the idle or lifetime limit are closed
// whenever the pool is used.
#include "shared/platform/odbc/ConnectionPool.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "shared/platform/format/AnsiCase.h"

namespace tq {

PooledLink& PooledLink::operator=(PooledLink&& other) noexcept {
  if (this != &other) {
    prepared.clear();
    if (dbc.get() != SQL_NULL_HANDLE) SQLDisconnect(dbc.get());
    dbc.reset();
    env = std::move(other.env);
    dbc = std::move(other.dbc);
    prepared = std::move(other.prepared);
    dbms = std::move(other.dbms);
    quote = std::move(other.quote);
    behindServer = other.behindServer;
    loggedIn = other.loggedIn;
    sockets = std::move(other.sockets);
    file = std::move(other.file);
  }
  return *this;
}

PooledLink::~PooledLink() {
  prepared.clear();  // statements go before their connection
  if (dbc.get() != SQL_NULL_HANDLE) SQLDisconnect(dbc.get());
  dbc.reset();  // before the environment it was made in
}

namespace pool {
namespace {

struct Resting {
  std::string key;
  PooledLink link;
  Clock::time_point since;
};

struct Pool {
  std::mutex mutex;
  std::vector<Resting> idle;
  std::chrono::milliseconds limit = kIdleLimit;
  std::function<Clock::time_point()> clock;  // empty: steady_clock
  bool onlyWithinScopes = false;
  int scopes = 0;  // Scopes open now
  ~Pool();
};

// Set when the pool has been destroyed at exit: a connection released later (one held by
// another static object) is then simply closed.
std::atomic<bool> poolGone{false};

Pool::~Pool() { poolGone = true; }

Pool& ThePool() {
  static Pool pool;
  return pool;
}

// Moves the connections that rested too long into `expired`; the caller closes them once
// the lock is released, since a disconnect may wait on the network.
Clock::time_point NowLocked(const Pool& pool) { return pool.clock ? pool.clock() : Clock::now(); }

bool PastLifetime(const PooledLink& link, Clock::time_point now) {
  return now - link.loggedIn >= kLifetimeLimit;
}

void TakeExpired(Pool& pool, std::vector<Resting>& expired) {
  const Clock::time_point now = NowLocked(pool);
  const auto stale = [&](const Resting& r) {
    return now - r.since >= pool.limit || PastLifetime(r.link, now);
  };
  if (std::none_of(pool.idle.begin(), pool.idle.end(), stale)) return;  // the usual case
  std::vector<Resting> keep;
  for (Resting& r : pool.idle) (stale(r) ? expired : keep).push_back(std::move(r));
  pool.idle.swap(keep);
}

// Whether the connection still reaches its server. Any error counts as no: a connection
// that cannot run its probe is not worth keeping, whatever the reason. The probe runs under
// kProbeLimit, the driver's limit and the connection's sockets' alike, so a server that has
// stopped answering costs that long and no longer.
bool Answers(const PooledLink& link) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (SQL_SUCCEEDED(
          SQLGetConnectAttr(link.dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
      dead == SQL_CD_TRUE) {
    return false;
  }
  std::string sql = ProbeStatementFor(link.dbms);
  if (sql.empty()) return true;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, link.dbc.get(), &stmt))) return false;
  if (!pool::SessionKeepsTimeout(link.dbms)) {
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kProbeLimit.count())), 0);
  }
  StatementDeadline deadline(link.sockets, kProbeLimit);
  const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()),
                                     static_cast<SQLINTEGER>(sql.size()));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return SQL_SUCCEEDED(rc) && !deadline.Passed();
}

// Whether an embedded database's file is still the one the connection opened: a file put
// in its place (a copy renamed over it, say) is another database.
bool SameFile(const PooledLink& link) {
  if (!link.file) return false;
  struct stat now {};
  return stat(link.file->path.c_str(), &now) == 0 && now.st_dev == link.file->device &&
         now.st_ino == link.file->inode;
}

}  // namespace

bool SessionKeepsTimeout(std::string_view dbms) { return EqualTextNoCase(dbms, "PostgreSQL"); }

std::string ProbeStatementFor(const std::string& dbms) {
  // "select 1" without a table is standard enough for these; other sources need a table of
  // their own (DB2's sysdummy1, "dual" elsewhere) and are left to the driver's word.
  constexpr std::string_view kSelectOne[] = {"PostgreSQL", "MySQL", "MariaDB", "SQLite",
                                             "Microsoft SQL Server"};
  for (std::string_view known : kSelectOne) {
    if (StartsWithTextNoCase(dbms, known)) return "select 1";
  }
  if (StartsWithTextNoCase(dbms, "DB2")) return "values 1";
  return {};
}

Clock::time_point Now() noexcept {
  if (poolGone) return Clock::now();
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return NowLocked(pool);
}

void SetClock(std::function<Clock::time_point()> clock) {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  pool.clock = std::move(clock);
}

void KeepOnlyWithinScopes(bool onlyWithin) noexcept {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  pool.onlyWithinScopes = onlyWithin;
}

Scope::Scope() noexcept {
  if (poolGone) return;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  ++pool.scopes;
}

Scope::~Scope() {
  if (poolGone) return;
  Pool& pool = ThePool();
  std::vector<Resting> closing;  // closed once the lock is released
  std::lock_guard lock(pool.mutex);
  if (--pool.scopes == 0 && pool.onlyWithinScopes) closing.swap(pool.idle);
}

std::optional<PooledLink> Take(const std::string& driverConnectString) noexcept {
  if (poolGone) return std::nullopt;
  Pool& pool = ThePool();
  for (;;) {
    std::vector<Resting> expired;
    std::optional<PooledLink> candidate;
    {
      std::lock_guard lock(pool.mutex);
      TakeExpired(pool, expired);
      for (auto it = pool.idle.rbegin(); it != pool.idle.rend(); ++it) {
        if (it->key == driverConnectString) {
          candidate.emplace(std::move(it->link));
          pool.idle.erase(std::next(it).base());
          break;
        }
      }
    }
    if (!candidate) return std::nullopt;
    if (candidate->behindServer ? Answers(*candidate) : SameFile(*candidate)) return candidate;
    // Dropped here: the next resting one, or a new connection, takes its place unseen.
  }
}

void Give(const std::string& driverConnectString, PooledLink&& link) noexcept {
  PooledLink resting(std::move(link));
  if (poolGone) return;
  Pool& pool = ThePool();
  std::vector<Resting> expired;
  std::lock_guard lock(pool.mutex);
  TakeExpired(pool, expired);
  if (pool.limit.count() <= 0) return;
  if (pool.onlyWithinScopes && pool.scopes == 0) return;
  const Clock::time_point now = NowLocked(pool);
  if (PastLifetime(resting, now) || (!resting.behindServer && !SameFile(resting))) return;
  try {
    pool.idle.push_back(Resting{driverConnectString, std::move(resting), now});
  } catch (...) {
    // Out of memory: the connection is closed instead of kept.
  }
}

void Clear() noexcept {
  if (poolGone) return;
  Pool& pool = ThePool();
  std::vector<Resting> all;
  std::lock_guard lock(pool.mutex);
  all.swap(pool.idle);
}

std::size_t IdleCount() noexcept {
  if (poolGone) return 0;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return pool.idle.size();
}

std::chrono::milliseconds SetIdleLimit(std::chrono::milliseconds limit) noexcept {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mutex);
  return std::exchange(pool.limit, limit);
}

}  // namespace pool
}  // namespace tq
