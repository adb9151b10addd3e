// One watcher thread for the whole process, started by the first deadline that has a call to
// watch. It sleeps until the earliest deadline; a deadline whose call returned in time is
// simply taken off its list.
#include "shared/platform/odbc/StatementDeadline.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tq {

namespace {

using Clock = std::chrono::steady_clock;

bool SameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b,
                 socklen_t bLength) {
  return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

// The socket's two ends now; false when the descriptor is no connected socket.
bool Ends(int fd, ConnectionSocket& out) {
  out.fd = fd;
  out.localLength = sizeof out.local;
  out.peerLength = sizeof out.peer;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&out.local), &out.localLength) == 0 &&
         getpeername(fd, reinterpret_cast<sockaddr*>(&out.peer), &out.peerLength) == 0;
}

void Cut(const ConnectionSocket& socket) {
  ConnectionSocket now;
  if (!Ends(socket.fd, now)) return;
  if (!SameAddress(now.local, now.localLength, socket.local, socket.localLength) ||
      !SameAddress(now.peer, now.peerLength, socket.peer, socket.peerLength)) {
    return;
  }
  shutdown(socket.fd, SHUT_RDWR);
}

struct Watch {
  Clock::time_point due;
  std::vector<ConnectionSocket> sockets;
  std::atomic<bool>* passed;
  // A login's watch: its sockets are those opened since these descriptors, found when due.
  std::optional<std::vector<int>> before;
  // A call with no socket: how to interrupt it.
  std::function<void()> interrupt;
};

class Watcher {
 public:
  ~Watcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    gone_ = true;
  }

  std::uint64_t Add(Watch watch) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++lastId_;
    watches_.emplace(id, std::move(watch));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_all();
    return id;
  }

  void Remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    watches_.erase(id);
  }

  static inline std::atomic<bool> gone_{false};

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (watches_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto earliest = std::min_element(watches_.begin(), watches_.end(), [](auto& a, auto& b) {
        return a.second.due < b.second.due;
      });
      // A copy: the watch may be taken off the list while the thread waits.
      const Clock::time_point due = earliest->second.due;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      // Told before the cut: the call wakes as soon as its socket is shut down, and must then
      // find it was cut, not take the lost connection for a failure of its own.
      *earliest->second.passed = true;
      // Cut under the lock: once Remove has returned, the sockets are the caller's again.
      if (earliest->second.before) {
        earliest->second.sockets = SocketsOpenedSince(*earliest->second.before);
      }
      for (const ConnectionSocket& socket : earliest->second.sockets) Cut(socket);
      if (earliest->second.interrupt) earliest->second.interrupt();
      watches_.erase(earliest);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Watch> watches_;
  std::uint64_t lastId_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

Watcher& TheWatcher() {
  static Watcher watcher;
  return watcher;
}

}  // namespace

std::vector<int> OpenDescriptors() {
  std::vector<int> result;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return result;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) result.push_back(fd);
  }
  closedir(dir);
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<ConnectionSocket> SocketsOpenedSince(const std::vector<int>& before) {
  std::vector<ConnectionSocket> result;
  for (int fd : OpenDescriptors()) {
    if (std::binary_search(before.begin(), before.end(), fd)) continue;
    // Only the few descriptors the login opened are asked; one that is no socket answers
    // ENOTSOCK.
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
    ConnectionSocket socket;
    if (Ends(fd, socket)) result.push_back(socket);
  }
  return result;
}

StatementDeadline::StatementDeadline(const std::vector<ConnectionSocket>& sockets,
                                     std::chrono::milliseconds limit) {
  if (sockets.empty() || Watcher::gone_) return;
  try {
    id_ = TheWatcher().Add(Watch{Clock::now() + limit, sockets, &passed_, std::nullopt, {}});
  } catch (...) {
    // No thread or no memory: the call runs under the driver's own limit alone.
    id_ = 0;
  }
}

StatementDeadline::StatementDeadline(std::function<void()> interrupt,
                                     std::chrono::milliseconds limit) {
  if (!interrupt || Watcher::gone_) return;
  try {
    id_ = TheWatcher().Add(
        Watch{Clock::now() + limit, {}, &passed_, std::nullopt, std::move(interrupt)});
  } catch (...) {
    id_ = 0;
  }
}

StatementDeadline::~StatementDeadline() {
  if (id_ != 0 && !Watcher::gone_) TheWatcher().Remove(id_);
}

bool StatementDeadline::Passed() const noexcept { return passed_; }

LoginDeadline::LoginDeadline(std::vector<int> before, std::chrono::milliseconds limit) {
  if (Watcher::gone_) return;
  try {
    id_ = TheWatcher().Add(Watch{Clock::now() + limit, {}, &passed_, std::move(before), {}});
  } catch (...) {
    id_ = 0;
  }
}

LoginDeadline::~LoginDeadline() {
  if (id_ != 0 && !Watcher::gone_) TheWatcher().Remove(id_);
}

bool LoginDeadline::Passed() const noexcept { return passed_; }

}  // namespace tq
