// Small helpers over POSIX file descriptors shared by everything that reads and writes its
// own files (registry hives, the settings file, the step trace): a descriptor closed on every
// way out, whole reads and writes, flock, and the file errors as the original file statements
// numbered them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tq {

// Closes the descriptor (and with it any flock) on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.release();
    }
    return *this;
  }
  ~FileDescriptor() { Close(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; the result of close(2), 0 when nothing was open.
  int Close() noexcept;

 private:
  int fd_;
};

// flock(2), retried when a signal interrupts it.
bool LockFile(int fd, int operation);
// Reads from the current position to the end, appending to `out`.
bool ReadAll(int fd, std::string& out);
// Writes every byte, retrying short writes.
bool WriteAll(int fd, std::string_view data);

// The file a path names once symbolic links in its last part are followed (a chain of them
// too, up to 40 as the kernel allows), so that a file replaced by rename is replaced where it
// lies and the link that points at it stays a link. A link whose target is missing gives that
// target. The path itself when it is no link or cannot be read.
std::filesystem::path FollowSymlinks(const std::filesystem::path& path);

// A new file beside `target` that takes the target's place: unnamed (O_TMPFILE) where the
// file system allows, so that a writer killed before Replace leaves nothing behind; else named
// "<target><tag>XXXXXX" and held with an exclusive flock while it lives, so that
// RemoveStaleTemporaries tells a dead writer's file from a living one's. The destructor
// removes a named file that never took the target's place.
class TemporaryBeside {
 public:
  // Made with `mode` (fchmod, whatever the umask). Check valid(); errno tells why not.
  TemporaryBeside(const std::filesystem::path& target, std::string tag, mode_t mode);
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;
  ~TemporaryBeside();

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  bool unnamed() const { return named_.empty(); }
  // Renames the file over the target (an unnamed one is given a fresh "<tag>XXXXXX" name
  // first). 0, or the errno of the failure; the file is then gone.
  int Replace();

 private:
  std::filesystem::path target_;
  std::string tag_;
  std::string named_;  // the name while it has one
  FileDescriptor fd_;
};

// Removes the files "<target><tag>" plus six more characters beside `target` that no process
// holds with a flock: temporaries of writers that were killed. Call it while holding the
// target's own lock. Failures are ignored.
void RemoveStaleTemporaries(const std::filesystem::path& target, const std::string& tag);

// A file error as the original file statements reported it: 76 "Path not found",
// 70 "Permission denied" (also for a file another program holds), 61 "Disk full",
// 75 "Path/File access error" for anything else.
struct FileError {
  std::int32_t number;
  const char* description;
};
FileError FileErrorFor(int errnoValue);

}  // namespace tq
