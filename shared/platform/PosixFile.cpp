// POSIX descriptor helpers.
#include "shared/platform/PosixFile.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tq {

int FileDescriptor::Close() noexcept {
  const int rc = fd_ >= 0 ? ::close(fd_) : 0;
  fd_ = -1;
  return rc;
}

bool LockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool ReadAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::path FollowSymlinks(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)) || ec) return p;
    const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) return p;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p;
}

FileError FileErrorFor(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
      return {76, "Path not found"};
    case EACCES:
    case EPERM:
    case EROFS:
    case EWOULDBLOCK:
      return {70, "Permission denied"};
    case ENOSPC:
    case EDQUOT:
      return {61, "Disk full"};
    default:
      return {75, "Path/File access error"};
  }
}

}  // namespace tq
