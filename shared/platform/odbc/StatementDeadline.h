// A time limit the driver cannot ignore. Drivers keep SQL_ATTR_QUERY_TIMEOUT by asking the
// server to cancel (psqlODBC sets the server's statement_timeout): a server that does not
// answer at all (stopped, frozen, its host gone without a reset) leaves the call waiting on
// its socket for good. A StatementDeadline watches one call; when the call outlasts its
// limit, the connection's sockets are shut down, so that the driver's wait ends with a
// failure ("the connection is down") instead of a hang. The connection is then beyond use.
// An engine inside the driver (SQLite) has no socket and keeps no time limit of its own for a
// statement that runs: its call is interrupted instead (SQLCancel, which the engine takes from
// another thread).
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tq {

// One socket of a connection, with both of its ends as they were when it was found: a
// descriptor number the driver closed and the process reused for something else does not
// match them any more, and is left alone.
struct ConnectionSocket {
  int fd = -1;
  sockaddr_storage local{};
  socklen_t localLength = 0;
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
};

// The open descriptors of the process (from /proc/self/fd), in ascending order.
std::vector<int> OpenDescriptors();
// The connected stream sockets open now that were not open in `before` (OpenDescriptors taken
// just before a login): the sockets of the connection that login made. An engine inside the
// driver (SQLite) has none.
std::vector<ConnectionSocket> SocketsOpenedSince(const std::vector<int>& before);

class StatementDeadline {
 public:
  // Watches from now on; with no sockets there is nothing to cut, and nothing is watched.
  StatementDeadline(const std::vector<ConnectionSocket>& sockets, std::chrono::milliseconds limit);
  // Watches a call that has no socket to cut: when the limit passes, `interrupt` is called
  // from the watcher's thread, never after this deadline is gone.
  StatementDeadline(std::function<void()> interrupt, std::chrono::milliseconds limit);
  StatementDeadline(const StatementDeadline&) = delete;
  StatementDeadline& operator=(const StatementDeadline&) = delete;
  // Stops watching; once it returns, the sockets are no longer touched.
  ~StatementDeadline();

  // Whether the limit passed and the connection was cut (or the call interrupted).
  bool Passed() const noexcept;

 private:
  std::uint64_t id_ = 0;             // 0: not watched
  std::atomic<bool> passed_{false};  // set by the watcher
};

// A time limit for a login. A login's sockets are not known before it returns, and a driver
// may wait inside it for good (the MariaDB driver polls for a silent server's greeting without
// a limit of its own; SQL_ATTR_LOGIN_TIMEOUT covers its TCP connect only). When the limit
// passes, the stream sockets opened since the login began (`before`, OpenDescriptors taken
// just before it) are found and shut down, so that the driver's wait ends with a failure.
// Logins are made on one thread at a time in these programs: a socket another thread opened
// meanwhile would be taken for the login's.
class LoginDeadline {
 public:
  LoginDeadline(std::vector<int> before, std::chrono::milliseconds limit);
  LoginDeadline(const LoginDeadline&) = delete;
  LoginDeadline& operator=(const LoginDeadline&) = delete;
  ~LoginDeadline();

  // Whether the limit passed and the login's sockets were cut.
  bool Passed() const noexcept;

 private:
  std::uint64_t id_ = 0;
  std::atomic<bool> passed_{false};
};

}  // namespace tq
