// POSIX descriptor helpers.
#include "shared/platform/PosixFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tq {

// Only a non-negative descriptor is closed, but fd_ becomes -1 either way, so a second Close or
// the destructor never closes a number that may since have been reused for another file.
int FileDescriptor::Close() noexcept {
  const int rc = fd_ >= 0 ? ::close(fd_) : 0;
  fd_ = -1;
  return rc;
}

namespace {

// Whether an unnamed file can be given a name: through its /proc/self/fd entry.
bool CanNameUnnamedFiles() {
  // Worked out once per process. X_OK on a directory means it can be searched, which the later
  // linkat through /proc/self/fd/N needs.
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace

TemporaryBeside::TemporaryBeside(const std::filesystem::path& target, std::string tag, mode_t mode)
    : target_(target), tag_(std::move(tag)) {
  std::filesystem::path folder = target_.parent_path();
  // A bare file name has an empty parent path, and "." opens the current directory in its place.
  if (folder.empty()) folder = ".";
  if (CanNameUnnamedFiles()) {
    // O_TMPFILE on a folder makes a regular file in it that has no name. The 0600 here is replaced
    // by the fchmod below.
    fd_ = FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  }
  if (!fd_.valid()) {
    // No unnamed files here (an older kernel, a file system without them): a fresh name.
    std::string name = target_.string() + tag_ + "XXXXXX";
    fd_ = FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
    // On failure fd_ stays invalid and errno is left as mkostemp set it, for the caller to read
    // after valid().
    if (!fd_.valid()) return;
    named_ = name;
  }
  // RemoveStaleTemporaries tells a live writer's file by this exclusive lock. fchmod sets the
  // requested mode whatever the umask was.
  if (!LockFile(fd_.get(), LOCK_EX | LOCK_NB) || ::fchmod(fd_.get(), mode) != 0) {
    // errno is saved because unlink and close may overwrite it, and the caller reads it once
    // valid() is false.
    const int error = errno;
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
    fd_.Close();
    errno = error;
  }
}

// Only a named file needs removing; an unnamed one disappears when fd_ is closed as the member is
// destroyed after this body.
TemporaryBeside::~TemporaryBeside() {
  if (!named_.empty()) ::unlink(named_.c_str());
}

int TemporaryBeside::Replace() {
  if (named_.empty()) {
    // A fresh name for the unnamed file; the lock taken at its making is held through it.
    const std::string from = "/proc/self/fd/" + std::to_string(fd_.get());
    // Loops until a name is linked, drawing a fresh one each time.
    for (int attempt = 0; named_.empty(); ++attempt) {
      std::string name = target_.string() + tag_ + "XXXXXX";
      // mkostemp only to draw the name: its file is removed and the name linked at once.
      FileDescriptor probe(::mkostemp(name.data(), O_CLOEXEC));
      if (!probe.valid()) return errno;
      ::unlink(name.c_str());
      // AT_SYMLINK_FOLLOW makes linkat link the open file itself rather than the /proc entry that
      // points at it.
      if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_ = name;
      } else if (errno != EEXIST || attempt > 100) {
        return errno;
      }
    }
  }
  // The data is flushed before the rename makes the target name point at it. EINVAL, given for
  // files that cannot be synced, is not treated as a failure.
  if (::fsync(fd_.get()) != 0 && errno != EINVAL) {
    const int error = errno;
    return error;
  }
  // rename replaces the target in one step. If it fails, named_ keeps the name so the destructor
  // removes the file.
  if (::rename(named_.c_str(), target_.c_str()) != 0) return errno;
  // After the rename the old name no longer exists; clearing it keeps the destructor from
  // unlinking a name another writer may have taken since.
  named_.clear();
  return 0;
}

void RemoveStaleTemporaries(const std::filesystem::path& target, const std::string& tag) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Matches are the prefix plus exactly six characters, as mkostemp makes them: for "a.hive" and
  // ".tmp", the name "a.hive.tmpAb12Cd" matches.
  const std::string prefix = target.filename().string() + tag;
  FileDescriptor dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return;
  // A duplicate is handed over because closedir closes the descriptor it was given, and dirFd is
  // still needed for openat and unlinkat below.
  DIR* dir = ::fdopendir(::dup(dirFd.get()));
  if (!dir) return;
  // Names are collected first and removed afterwards, so that unlinking does not disturb the
  // directory read.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix)
      stale.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) {
    FileDescriptor file(::openat(dirFd.get(), name.c_str(),
                                 O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat held {};
    if (!file.valid() || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // Held by a writer that is alive: its lock stands until it ends.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name is checked again against the device and inode of the locked file, so a different
    // file that has taken the name since it was opened is left alone.
    struct stat named {};
    if (::fstatat(dirFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev)
      ::unlinkat(dirFd.get(), name.c_str(), 0);
  }
}

// Only EINTR is retried. With LOCK_NB a lock held elsewhere returns false with errno EWOULDBLOCK,
// which FileErrorFor reports as "Permission denied".
bool LockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Reads in 64 KiB pieces until read returns 0. On an error, the bytes already appended stay in
// `out`.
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

// A short write drops the bytes written from the view and writes the rest; EINTR is retried.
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
  // At most 40 hops. A chain that is longer gives back the path reached, even though it is still a
  // link.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // symlink_status does not follow the link, so a link whose target is missing still counts as a
    // link here and its target is returned.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)) || ec) return p;
    const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) return p;
    // A relative target is taken from the link's own folder: the link "/etc/x" pointing to "y"
    // gives "/etc/y".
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
    // EWOULDBLOCK comes from a non-blocking lock that another process holds.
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
