// The process's pool of resting ODBC connections: a short list searched from its newest end,
// so that a run that opens the same data source again and again keeps reusing one connection.
// Nothing runs in the background; connections past the idle limit are closed whenever the
// pool is used.
#include "shared/platform/odbc/ConnectionPool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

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

using Clock = std::chrono::steady_clock;

struct Resting {
  std::string key;
  PooledLink link;
  Clock::time_point since;
};

struct Pool {
  std::mutex mutex;
  std::vector<Resting> idle;
  std::chrono::milliseconds limit = kIdleLimit;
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
void TakeExpired(Pool& pool, std::vector<Resting>& expired) {
  const Clock::time_point now = Clock::now();
  const auto stale = [&](const Resting& r) { return now - r.since >= pool.limit; };
  if (std::none_of(pool.idle.begin(), pool.idle.end(), stale)) return;  // the usual case
  std::vector<Resting> keep;
  for (Resting& r : pool.idle) (stale(r) ? expired : keep).push_back(std::move(r));
  pool.idle.swap(keep);
}

// Whether the connection still reaches its database. Any error counts as no: a connection
// that cannot run "select 1" is not worth keeping, whatever the reason.
bool Answers(SQLHDBC dbc) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return false;
  char sql[] = "select 1";
  const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql), SQL_NTS);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return SQL_SUCCEEDED(rc);
}

}  // namespace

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
    if (!candidate->behindServer || Answers(candidate->dbc.get())) return candidate;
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
  try {
    pool.idle.push_back(Resting{driverConnectString, std::move(resting), Clock::now()});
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
