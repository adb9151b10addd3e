// The registry stand-in on disk: one hive file per root, changed under an exclusive flock and
// replaced by rename, so that readers see either the old file or the new one, whole.
#include "shared/platform/registry/RegistryHive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "shared/platform/MachineDir.h"
#include "shared/platform/PosixFile.h"
#include "shared/platform/registry/HiveFile.h"

namespace tq {
namespace {

const char* RootName(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The last hive read of each root, kept while the file stays the same. Programs read the same
// few values over and over (a run reads a key for every Link), and parsing the whole file each
// time cost more than the lookup itself.
//
// Whether the file is still the one read is told by its identity and times. The file read
// stays open, so its inode cannot be handed to a later file: writers here replace the hive by
// rename, which gives it a new inode. An editor that writes in place changes the size or the
// times, but file times advance in ticks, so a file changed shortly before it was read could
// be changed again within the same tick unseen; such a file is read again each time until it
// has rested long enough (HiveTimesSettled).
struct CachedHive {
  std::string path;
  FileDescriptor fd;
  struct stat identity {};
  bool settled = false;  // last changed well before it was read: its times will tell
  std::shared_ptr<const hive::HiveLookup> hive;
};

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) &&
         Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

// The whole file: as many bytes as its length says straight into the text, then whatever it
// has grown by since.
bool ReadWhole(int fd, std::string& text) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  text.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return done < static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) || ReadAll(fd, text);
}

}  // namespace

bool HiveTimesSettled(const struct timespec& modified, const struct timespec& changed,
                      const struct timespec& readAt) {
  // Fine-grained times tick in milliseconds at most; 100 ms is far more than any such tick.
  constexpr std::int64_t kFineTickNs = 100'000'000;
  // Times without a sub-second part come from a file system that keeps whole seconds (ext4
  // with small inodes, network shares) or two (FAT): a later write within the same tick
  // would leave them as they are.
  constexpr std::int64_t kCoarseTickNs = 2'000'000'000;
  const auto rested = [&](const struct timespec& t) {
    const std::int64_t tick = t.tv_nsec == 0 ? kCoarseTickNs : kFineTickNs;
    return Nanoseconds(t) < Nanoseconds(readAt) - tick;
  };
  return rested(modified) && rested(changed);
}

namespace {

// The hive as read for look-ups (HiveLookup): only the keys asked for are parsed, so a run
// that reads a few values of a large hive pays little more than reading its bytes.
std::shared_ptr<const hive::HiveLookup> ReadHive(RegRoot root) {
  static std::mutex mutex;
  static CachedHive cache[2];
  CachedHive& cached = cache[root == RegRoot::LocalMachine ? 0 : 1];
  const std::string path = HivePath(root);
  std::lock_guard lock(mutex);
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return std::make_shared<const hive::HiveLookup>();
  if (cached.hive && cached.settled && cached.path == path && SameFile(cached.identity, now)) {
    return cached.hive;
  }

  struct timespec readAt {};
  ::clock_gettime(CLOCK_REALTIME, &readAt);
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  struct stat identity {};
  // Read under a shared lock, so an editor writing in place is not caught halfway; the lock
  // goes at once, as a writer waits for it.
  if (fd.get() < 0 || !LockFile(fd.get(), LOCK_SH) || !ReadWhole(fd.get(), text) ||
      ::fstat(fd.get(), &identity) != 0) {
    return std::make_shared<const hive::HiveLookup>();
  }
  LockFile(fd.get(), LOCK_UN);
  auto hive = std::make_shared<const hive::HiveLookup>(std::move(text));
  cached.path = path;
  cached.fd = std::move(fd);
  cached.identity = identity;
  cached.settled = HiveTimesSettled(identity.st_mtim, identity.st_ctim, readAt);
  cached.hive = hive;
  return hive;
}

// Reads the hive under an exclusive lock, lets `change` edit it, and when it reports a change
// writes the result to a temporary file in the same folder and renames it over the hive.
bool ChangeHive(RegRoot root, const std::function<bool(hive::HiveText&)>& change) {
  // A hive that is a symbolic link (a registry shared by several machine directories) is
  // replaced where it lies; the link stays.
  const std::filesystem::path path = FollowSymlinks(HivePath(root));
  // The registry holds logins: a folder made for it admits its owner alone, and so does a new
  // hive file.
  std::error_code ec;
  if (!std::filesystem::exists(path.parent_path(), ec) && !MakePrivateFolder(path.parent_path()))
    return false;
  // The lock sits on the file's inode; a writer that got it after another one replaced the
  // file holds the lock of a file no longer in place, and must take the new one's.
  int opened = -1;
  struct stat locked {};
  for (int attempt = 0;; ++attempt) {
    opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (opened < 0) return false;
    struct stat current {};
    if (!LockFile(opened, LOCK_EX) || ::fstat(opened, &locked) != 0) {
      ::close(opened);
      return false;
    }
    if (::stat(path.c_str(), &current) == 0 && current.st_ino == locked.st_ino &&
        current.st_dev == locked.st_dev) {
      break;
    }
    ::close(opened);
    if (attempt > 1000) return false;
  }
  FileDescriptor fd(opened);
  std::string text;
  if (!ReadAll(fd.get(), text)) return false;
  hive::HiveText hive = hive::ParseHive(text);
  if (!change(hive)) return true;

  std::string temp = path.string() + ".XXXXXX";
  FileDescriptor out(::mkstemp(temp.data()));
  if (out.get() < 0) return false;
  const std::string newText = hive::WriteHive(hive);
  if (::fchmod(out.get(), locked.st_mode & 0777) != 0 || !WriteAll(out.get(), newText) ||
      ::close(out.release()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::string KeyName(RegRoot root, const std::string& path) {
  return path.empty() ? std::string(RootName(root)) : std::string(RootName(root)) + "\\" + path;
}

}  // namespace

// Built as plain text: every registry read asks for it.
std::string HivePath(RegRoot root) {
  return MachineDir().native() + "/registry/" + RootName(root) + ".reg";
}

bool HiveKeyExists(RegRoot root, std::string_view path) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return false;
  if (normal.empty()) return true;  // the root itself is always there
  return ReadHive(root)->KeyOrDescendantExists(KeyName(root, normal));
}

bool HiveCreateKey(RegRoot root, std::string_view path) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return false;
  return ChangeHive(root, [&](hive::HiveText& hive) {
    const std::size_t before = hive.keys.size();
    hive.CreateKeyPath(RootName(root), normal);
    return hive.keys.size() != before;
  });
}

bool HiveDeleteKey(RegRoot root, std::string_view path) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  // The root itself cannot be deleted.
  if (!valid || normal.empty()) return false;
  return ChangeHive(
      root, [&](hive::HiveText& hive) { return hive.DeleteKeyTree(KeyName(root, normal)); });
}

bool HiveDeleteValue(RegRoot root, std::string_view path, std::string_view name) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return false;
  return ChangeHive(root, [&](hive::HiveText& hive) {
    hive::Key* key = hive.FindKey(KeyName(root, normal));
    return key && std::erase_if(key->values, [&](const hive::NamedValue& nv) {
                    return !nv.unparsed && hive::NamesEqual(nv.name, name);
                  }) > 0;
  });
}

std::optional<RegValue> HiveReadValue(RegRoot root, std::string_view path, std::string_view name) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return std::nullopt;
  const std::optional<hive::Key> key = ReadHive(root)->FindKey(KeyName(root, normal));
  if (!key) return std::nullopt;
  const hive::NamedValue* nv = hive::FindValue(*key, name);
  if (!nv) return std::nullopt;
  return nv->value;
}

bool HiveWriteValue(RegRoot root, std::string_view path, std::string_view name,
                    const RegValue& value) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  // A line break in a value name could not be written back.
  if (!valid || name.find_first_of("\r\n") != std::string_view::npos) return false;
  return ChangeHive(root, [&](hive::HiveText& hive) {
    hive::Key& key = hive.CreateKeyPath(RootName(root), normal);
    if (hive::NamedValue* nv = hive::FindValue(key, name)) {
      if (nv->value == value) return false;
      nv->value = value;
      nv->line.clear();  // the line read no longer says what the value holds
      return true;
    }
    key.values.push_back(hive::NamedValue{std::string(name), value, {}});
    return true;
  });
}

}  // namespace tq
