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
// One cache slot per hive file the programs read: HKEY_LOCAL_MACHINE of the user layer and of
// the machine layer, HKEY_CURRENT_USER.
enum HiveSlot { kUserMachineHive, kMachineLayerHive, kUserHive, kHiveSlots };

std::shared_ptr<const hive::HiveLookup> ReadHive(const std::string& path, HiveSlot slot) {
  static std::mutex mutex;
  static CachedHive cache[kHiveSlots];
  CachedHive& cached = cache[slot];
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
// `shared` is the machine layer's hive, which every user of the workstation reads. 0 when the
// hive holds the change, else the errno of the failure.
int ChangeHiveFile(const std::string& hivePath, bool shared,
                   const std::function<bool(hive::HiveText&)>& change) {
  const auto failed = [] { return errno != 0 ? errno : EIO; };
  // A hive that is a symbolic link (a registry shared by several machine directories, the
  // machine layer's hive kept under /etc) is replaced where it lies; the link stays.
  const std::filesystem::path path = FollowSymlinks(hivePath);
  // The user's registry holds logins: a folder made for it admits its owner alone, and so
  // does a new hive file. The machine layer's is read by every user, as Windows's
  // HKEY_LOCAL_MACHINE is.
  std::error_code ec;
  if (!std::filesystem::exists(path.parent_path(), ec)) {
    if (shared ? ::mkdir(path.parent_path().c_str(), 0755) != 0 ||
                     ::chmod(path.parent_path().c_str(), 0755) != 0
               : !MakePrivateFolder(path.parent_path()))
      return failed();
  }
  const mode_t newMode = shared ? 0644 : 0600;
  // The lock sits on the file's inode; a writer that got it after another one replaced the
  // file holds the lock of a file no longer in place, and must take the new one's.
  int opened = -1;
  struct stat locked {};
  for (int attempt = 0;; ++attempt) {
    opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, newMode);
    if (opened < 0) return failed();
    struct stat current {};
    if (!LockFile(opened, LOCK_EX) || ::fstat(opened, &locked) != 0) {
      const int error = failed();
      ::close(opened);
      return error;
    }
    if (::stat(path.c_str(), &current) == 0 && current.st_ino == locked.st_ino &&
        current.st_dev == locked.st_dev) {
      break;
    }
    ::close(opened);
    if (attempt > 1000) return EAGAIN;
  }
  FileDescriptor fd(opened);
  std::string text;
  if (!ReadAll(fd.get(), text)) return failed();
  hive::HiveText hive = hive::ParseHive(text);
  if (!change(hive)) return 0;

  // Temporaries of writers killed before their rename ("<hive>.XXXXXX" of older builds,
  // "<hive>.saving-XXXXXX" where the folder has no unnamed files) go now, under the lock.
  RemoveStaleTemporaries(path, ".");
  RemoveStaleTemporaries(path, ".saving-");
  const std::string newText = hive::WriteHive(hive);
  // The machine layer's hive stays readable by all whatever the umask of the writer.
  const mode_t mode = (locked.st_mode & 0777) | (shared ? 0444 : 0);
  TemporaryBeside out(path, ".saving-", mode);
  if (!out.valid() || !WriteAll(out.fd(), newText)) return failed();
  return out.Replace();
}

bool ChangeHive(const std::string& hivePath, bool shared,
                const std::function<bool(hive::HiveText&)>& change) {
  return ChangeHiveFile(hivePath, shared, change) == 0;
}

std::string KeyName(RegRoot root, const std::string& path) {
  return path.empty() ? std::string(RootName(root)) : std::string(RootName(root)) + "\\" + path;
}

// The hive files a root is read from: the user's, and for HKEY_LOCAL_MACHINE the machine
// layer's beneath it when there are two layers.
struct HiveFiles {
  std::string user;
  HiveSlot userSlot;
  std::optional<std::string> machine;
};

std::string HiveIn(const std::filesystem::path& layer, RegRoot root) {
  return layer.native() + "/registry/" + RootName(root) + ".reg";
}

HiveFiles FilesOf(RegRoot root) {
  HiveFiles files{HivePath(root), root == RegRoot::LocalMachine ? kUserMachineHive : kUserHive,
                  std::nullopt};
  if (root == RegRoot::LocalMachine) {
    if (const auto layer = MachineLayerDir()) files.machine = HiveIn(*layer, root);
  }
  return files;
}

// What the user layer says was deleted from the machine layer, in regedit's own deletion
// forms: a key "[-HKEY_LOCAL_MACHINE\...]" hides the machine layer's key with everything
// below it, a line "name"=- in a key hides the machine layer's value of that name.
std::string KeyTombstone(RegRoot root, const std::string& normal) {
  return "-" + KeyName(root, normal);
}

bool IsValueTombstone(const hive::NamedValue& nv, std::string_view name) {
  if (!nv.unparsed) return false;
  std::string_view line = nv.line;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (!line.ends_with('-')) return false;
  line.remove_suffix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (!line.ends_with('=')) return false;
  line.remove_suffix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line == "@") return name.empty();
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return false;
  std::string unquoted;
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] == '\\' && i + 2 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) ++i;
    unquoted += line[i];
  }
  return hive::NamesEqual(unquoted, name);
}

hive::NamedValue ValueTombstone(std::string_view name) {
  std::string line;
  if (name.empty()) {
    line = "@";
  } else {
    line = "\"";
    for (const char c : name) {
      if (c == '\\' || c == '"') line += '\\';
      line += c;
    }
    line += '"';
  }
  line += "=-";
  return hive::NamedValue{{}, {}, std::move(line), true};
}

// Whether the user layer deleted the machine layer's key or a key above it.
bool MachineKeyHidden(const hive::HiveLookup& user, RegRoot root, const std::string& normal) {
  for (std::size_t at = 0; at <= normal.size(); ++at) {
    if (at < normal.size() && normal[at] != '\\') continue;
    if (user.FindKey(KeyTombstone(root, normal.substr(0, at)))) return true;
  }
  return false;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A write the machine layer refuses for lack of rights; any other failure (a full disk, an
// I/O error) is no reason to write elsewhere.
bool RefusedForRights(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A change of the machine layer's HKEY_LOCAL_MACHINE where this process may write it.
enum class MachineChange {
  Written,
  NotHere,  // no machine layer, or no rights to it: the change goes to the user's layer
  Failed,   // the machine layer could not be written though it may be: nothing is written
};
MachineChange ChangeMachineLayerFile(const HiveFiles& files,
                                     const std::function<bool(hive::HiveText&)>& change) {
  if (!files.machine || !MachineLayerWritable(*files.machine)) return MachineChange::NotHere;
  const int error = ChangeHiveFile(*files.machine, true, change);
  if (error == 0) return MachineChange::Written;
  return RefusedForRights(error) ? MachineChange::NotHere : MachineChange::Failed;
}

// A change that goes to the machine layer where it may, else to the user's: false when it
// failed in the machine layer for any reason but rights, or failed in the user's.
bool ChangeEitherLayer(const HiveFiles& files, const std::function<bool(hive::HiveText&)>& change) {
  switch (ChangeMachineLayerFile(files, change)) {
    case MachineChange::Written:
      return true;
    case MachineChange::Failed:
      return false;
    case MachineChange::NotHere:
      break;
  }
  return ChangeHive(files.user, false, change);
}

// After a change of the machine layer: the user layer's own value or deletion no longer stands
// over it, so the next read sees what was written. A user layer with no hive stays without.
bool ClearUserOverride(const HiveFiles& files, const std::function<bool(hive::HiveText&)>& change) {
  return !FileExists(files.user) || ChangeHive(files.user, false, change);
}

bool EraseValue(hive::Key& key, std::string_view name, bool tombstonesToo) {
  return std::erase_if(key.values, [&](const hive::NamedValue& nv) {
           return nv.unparsed ? tombstonesToo && IsValueTombstone(nv, name)
                              : hive::NamesEqual(nv.name, name);
         }) > 0;
}

}  // namespace

// Built as plain text: every registry read asks for it.
std::string HivePath(RegRoot root) { return HiveIn(MachineDir(), root); }

std::optional<std::string> MachineLayerHivePath(RegRoot root) {
  if (root != RegRoot::LocalMachine) return std::nullopt;
  const auto layer = MachineLayerDir();
  if (!layer) return std::nullopt;
  return HiveIn(*layer, root);
}

bool HiveKeyExists(RegRoot root, std::string_view path) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return false;
  if (normal.empty()) return true;  // the root itself is always there
  const HiveFiles files = FilesOf(root);
  const auto user = ReadHive(files.user, files.userSlot);
  if (user->KeyOrDescendantExists(KeyName(root, normal))) return true;
  if (!files.machine || MachineKeyHidden(*user, root, normal)) return false;
  return ReadHive(*files.machine, kMachineLayerHive)->KeyOrDescendantExists(KeyName(root, normal));
}

bool HiveCreateKey(RegRoot root, std::string_view path) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return false;
  const auto change = [&](hive::HiveText& hive) {
    const std::size_t before = hive.keys.size();
    hive.CreateKeyPath(RootName(root), normal);
    return hive.keys.size() != before;
  };
  const HiveFiles files = FilesOf(root);
  return ChangeEitherLayer(files, change);
}

bool HiveDeleteKey(RegRoot root, std::string_view path) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  // The root itself cannot be deleted.
  if (!valid || normal.empty()) return false;
  const std::string name = KeyName(root, normal);
  const std::string tombstone = KeyTombstone(root, normal);
  const HiveFiles files = FilesOf(root);
  if (!files.machine) {
    return ChangeHive(files.user, false,
                      [&](hive::HiveText& hive) { return hive.DeleteKeyTree(name); });
  }
  // The user's own key goes, and so do deletions below it that the new one covers.
  const auto deleteOwn = [&](hive::HiveText& hive) {
    const bool own = hive.DeleteKeyTree(name);
    return hive.DeleteKeyTree(tombstone) || own;
  };
  const MachineChange machine =
      ChangeMachineLayerFile(files, [&](hive::HiveText& hive) { return hive.DeleteKeyTree(name); });
  if (machine == MachineChange::Written) return ClearUserOverride(files, deleteOwn);
  if (machine == MachineChange::Failed) return false;
  // The machine layer's key cannot go: the user layer records its deletion.
  const bool machineHas = !MachineKeyHidden(*ReadHive(files.user, files.userSlot), root, normal) &&
                          ReadHive(*files.machine, kMachineLayerHive)->KeyOrDescendantExists(name);
  return ChangeHive(files.user, false, [&](hive::HiveText& hive) {
    const bool changed = deleteOwn(hive);
    if (!machineHas) return changed;
    hive.keys.push_back(hive::Key{tombstone, {}});
    return true;
  });
}

bool HiveDeleteValue(RegRoot root, std::string_view path, std::string_view name) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return false;
  const std::string keyName = KeyName(root, normal);
  const HiveFiles files = FilesOf(root);
  if (!files.machine) {
    return ChangeHive(files.user, false, [&](hive::HiveText& hive) {
      hive::Key* key = hive.FindKey(keyName);
      return key && EraseValue(*key, name, false);
    });
  }
  const auto deleteOwn = [&](hive::HiveText& hive) {
    hive::Key* key = hive.FindKey(keyName);
    return key && EraseValue(*key, name, true);
  };
  const MachineChange machine = ChangeMachineLayerFile(files, [&](hive::HiveText& hive) {
    hive::Key* key = hive.FindKey(keyName);
    return key && EraseValue(*key, name, false);
  });
  if (machine == MachineChange::Written) return ClearUserOverride(files, deleteOwn);
  if (machine == MachineChange::Failed) return false;
  // The machine layer's value cannot go: the user layer records its deletion.
  bool machineHas = false;
  if (!MachineKeyHidden(*ReadHive(files.user, files.userSlot), root, normal)) {
    const auto key = ReadHive(*files.machine, kMachineLayerHive)->FindKey(keyName);
    machineHas = key && hive::FindValue(*key, name);
  }
  return ChangeHive(files.user, false, [&](hive::HiveText& hive) {
    const bool changed = deleteOwn(hive);
    if (!machineHas) return changed;
    hive.CreateKeyPath(RootName(root), normal).values.push_back(ValueTombstone(name));
    return true;
  });
}

std::optional<RegValue> HiveReadValue(RegRoot root, std::string_view path, std::string_view name) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  if (!valid) return std::nullopt;
  const std::string keyName = KeyName(root, normal);
  const HiveFiles files = FilesOf(root);
  const auto user = ReadHive(files.user, files.userSlot);
  const std::optional<hive::Key> key = user->FindKey(keyName);
  if (key) {
    if (const hive::NamedValue* nv = hive::FindValue(*key, name)) return nv->value;
  }
  if (!files.machine) return std::nullopt;
  if (key && std::any_of(key->values.begin(), key->values.end(),
                         [&](const hive::NamedValue& nv) { return IsValueTombstone(nv, name); }))
    return std::nullopt;
  if (MachineKeyHidden(*user, root, normal)) return std::nullopt;
  const std::optional<hive::Key> machineKey =
      ReadHive(*files.machine, kMachineLayerHive)->FindKey(keyName);
  if (!machineKey) return std::nullopt;
  const hive::NamedValue* nv = hive::FindValue(*machineKey, name);
  if (!nv) return std::nullopt;
  return nv->value;
}

std::optional<RegValue> HiveReadMachineValue(RegRoot root, std::string_view path,
                                             std::string_view name) {
  bool valid = false;
  const std::string normal = hive::NormalizeKeyPath(path, valid);
  const HiveFiles files = FilesOf(root);
  if (!valid || !files.machine) return std::nullopt;
  const std::optional<hive::Key> key =
      ReadHive(*files.machine, kMachineLayerHive)->FindKey(KeyName(root, normal));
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
  const auto write = [&](hive::HiveText& hive, bool tombstonesToo) {
    hive::Key& key = hive.CreateKeyPath(RootName(root), normal);
    // A deletion the user layer recorded is undone by the write.
    const bool undeleted = tombstonesToo && std::erase_if(key.values, [&](const auto& nv) {
                                              return IsValueTombstone(nv, name);
                                            }) > 0;
    if (hive::NamedValue* nv = hive::FindValue(key, name)) {
      if (nv->value == value) return undeleted;
      nv->value = value;
      nv->line.clear();  // the line read no longer says what the value holds
      return true;
    }
    key.values.push_back(hive::NamedValue{std::string(name), value, {}});
    return true;
  };
  const HiveFiles files = FilesOf(root);
  if (!files.machine) {
    return ChangeHive(files.user, false, [&](hive::HiveText& hive) { return write(hive, false); });
  }
  const MachineChange machine =
      ChangeMachineLayerFile(files, [&](hive::HiveText& hive) { return write(hive, false); });
  if (machine == MachineChange::Written) {
    return ClearUserOverride(files, [&](hive::HiveText& hive) {
      hive::Key* key = hive.FindKey(KeyName(root, normal));
      return key && EraseValue(*key, name, true);
    });
  }
  if (machine == MachineChange::Failed) return false;
  return ChangeHive(files.user, false, [&](hive::HiveText& hive) { return write(hive, true); });
}

}  // namespace tq
