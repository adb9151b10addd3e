// Locations of machine state.
#include "shared/platform/MachineDir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "shared/platform/AnsiText.h"

#ifndef TQ_MACHINE_LAYER_DEFAULT
// Both macros can be supplied by the build with -D; these values apply only when they are not.
#define TQ_MACHINE_LAYER_DEFAULT "/var/lib/trelawneyquill"
#endif
#ifndef TQ_INSTALL_PROGRAMDIR
#define TQ_INSTALL_PROGRAMDIR "lib/trelawneyquill"
#endif

namespace tq {

std::optional<std::filesystem::path> HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // Never a fixed folder that another user could have prepared (/tmp): the password database
  // says where this user's home is.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when it has no limit, in which case a fixed starting size is used.
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The buffer doubles while getpwuid_r reports ERANGE, up to 1 MiB; any other error, or no entry,
  // leaves found null.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // Only an absolute home path is accepted, so an empty or relative pw_dir gives nothing.
  if (!found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

bool RequireHomeFolder(const char* program) {
  if (HomeFolder()) return true;
  std::fprintf(stderr,
               "%s: HOME is not set and the password database names no home folder for user "
               "%u; not run\n",
               program, static_cast<unsigned>(::getuid()));
  return false;
}

// mkdir below a character device fails, so nothing can be created under this path.
std::filesystem::path NowhereFolder() { return "/dev/null/trelawneyquill"; }

bool MakePrivateFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path is seen as a link and then
  // rejected by the S_ISDIR check.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    const std::filesystem::path parent = folder.parent_path();
    // Missing parents are made first, each one 0700 by recursion. The parent != folder test stops
    // the recursion at the root, whose parent is itself.
    if (!parent.empty() && parent != folder && ::lstat(parent.c_str(), &st) != 0) {
      if (!MakePrivateFolder(parent)) return false;
    }
    // EEXIST is tolerated in case another process made the folder in between; the lstat that
    // follows checks whatever is there now.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(folder.c_str(), &st) != 0) return false;
  }
  // The owner is compared with the effective user id, so a folder made by someone else fails even
  // if it is open to this user.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // A folder an earlier version made open to others is closed now.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

std::filesystem::path MachineDir() {
  // TQ_MACHINE_DIR wins over XDG_DATA_HOME, and MachineLayerDir returns nothing in that case, so
  // this one folder serves both layers.
  if (const char* dir = std::getenv("TQ_MACHINE_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "trelawneyquill";
  }
  const auto home = HomeFolder();
  return home ? *home / ".local/share/trelawneyquill" : NowhereFolder();
}

std::optional<std::filesystem::path> MachineLayerDir() {
  if (const char* dir = std::getenv("TQ_MACHINE_DIR"); dir && *dir) return std::nullopt;
  if (const char* layer = std::getenv("TQ_MACHINE_LAYER"); layer && *layer) return layer;
  return std::filesystem::path(TQ_MACHINE_LAYER_DEFAULT);
}

bool MachineLayerWritable(const std::filesystem::path& path) {
  const auto layer = MachineLayerDir();
  if (!layer) return false;
  struct stat st {};
  // stat follows links here, so a layer that is a link to a folder still counts.
  if (::stat(layer->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The effective user decides, as it does for the write itself.
  std::filesystem::path at = path;
  // This walks up to the nearest existing entry. It gives up when it reaches the layer itself, or
  // the root (which has no relative path).
  while (::lstat(at.c_str(), &st) != 0) {
    if (errno != ENOENT || at == *layer || !at.has_relative_path()) return false;
    at = at.parent_path();
  }
  const int wanted = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  // AT_EACCESS checks with the effective ids. A folder needs write and search rights to add a
  // file; an existing file needs only write.
  return ::faccessat(AT_FDCWD, at.c_str(), wanted, AT_EACCESS) == 0;
}

std::filesystem::path LayerPathForWrite(const std::filesystem::path& relative) {
  if (const auto layer = MachineLayerDir()) {
    const std::filesystem::path machine = *layer / relative;
    if (MachineLayerWritable(machine)) return machine;
  }
  return MachineDir() / relative;
}

std::filesystem::path LayerPath(const std::filesystem::path& relative) {
  const std::filesystem::path user = MachineDir() / relative;
  const auto layer = MachineLayerDir();
  if (!layer) return user;
  struct stat st {};
  // lstat means a dangling link in the user layer still hides the machine layer's file.
  if (::lstat(user.c_str(), &st) == 0) return user;
  const std::filesystem::path machine = *layer / relative;
  if (::lstat(machine.c_str(), &st) == 0) {
    // One the user may not read (an AX stand-in root made for itself alone) is no path of
    // theirs: the user's own layer holds theirs.
    const int wanted = S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK;
    if (::faccessat(AT_FDCWD, machine.c_str(), wanted, AT_EACCESS) != 0) return user;
    return machine;
  }
  // When the path exists in neither layer, the result is where a write would put it.
  return LayerPathForWrite(relative);
}

namespace {

// "X:\a\b.txt" -> "x/a/b.txt" below a layer; nothing for a path without a drive letter.
std::optional<std::filesystem::path> DriveRelative(std::string_view path) {
  // For example, "C:\a\b.txt" leaves "\a\b.txt", becomes "/a/b.txt", is stripped to "a/b.txt" and
  // gives "c/a/b.txt". Text such as "1:" has no letter before the colon and gives nothing.
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return std::nullopt;
  }
  std::string rest(path.substr(2));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
  return std::filesystem::path(std::string(1, drive)) / AnsiPath(rest);
}

}  // namespace

std::filesystem::path MapWindowsPath(std::string_view path) {
  const auto relative = DriveRelative(path);
  return relative ? LayerPath(*relative) : AnsiPath(path);
}

std::filesystem::path MapWindowsPathForWrite(std::string_view path) {
  const auto relative = DriveRelative(path);
  return relative ? LayerPathForWrite(*relative) : AnsiPath(path);
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the current folder is used, which is itself empty if that also
  // fails.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path StateFolder() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "trelawneyquill";
  }
  const auto home = HomeFolder();
  return home ? *home / ".local/state/trelawneyquill" : NowhereFolder();
}

bool IsInstalledProgramFolder(const std::filesystem::path& programFolder) {
  // The last parts of the folder are the installed layout's program folder.
  const std::filesystem::path installed = TQ_INSTALL_PROGRAMDIR;
  // "/usr/lib/trelawneyquill/" normalizes with an empty filename and is trimmed to
  // "/usr/lib/trelawneyquill". Its last two parts then match "lib" and "trelawneyquill" when
  // compared from the end.
  auto folder = programFolder.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  std::vector<std::filesystem::path> parts(folder.begin(), folder.end());
  std::vector<std::filesystem::path> wanted(installed.begin(), installed.end());
  return parts.size() >= wanted.size() &&
         std::equal(wanted.rbegin(), wanted.rend(), parts.rbegin());
}

std::filesystem::path OwnFilesFolder(const std::filesystem::path& programFolder) {
  // Adding a file to a folder takes write and search rights on it.
  if (!IsInstalledProgramFolder(programFolder) &&
      ::access(programFolder.c_str(), W_OK | X_OK) == 0) {
    return programFolder;
  }
  const std::filesystem::path state = StateFolder();
  struct stat st {};
  // The state folder is returned when it was made or checked, or when it does not exist at all. If
  // it exists but fails the check, because of a foreign owner or a link, it is not used.
  if (MakePrivateFolder(state) || ::lstat(state.c_str(), &st) != 0) return state;
  return NowhereFolder();  // someone else's folder, or a link: nothing goes there
}

}  // namespace tq
