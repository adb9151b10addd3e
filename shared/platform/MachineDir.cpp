// Locations of machine state.
#include "shared/platform/MachineDir.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "shared/platform/AnsiText.h"

namespace tq {

std::filesystem::path MachineDir() {
  if (const char* dir = std::getenv("TQ_MACHINE_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "trelawneyquill";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/trelawneyquill";
}

std::filesystem::path MapWindowsPath(std::string_view path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return AnsiPath(path);
  }
  std::string rest(path.substr(2));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
  return MachineDir() / std::string(1, drive) / AnsiPath(rest);
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path StateFolder() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    return std::filesystem::path(xdg) / "trelawneyquill";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/state/trelawneyquill";
}

std::filesystem::path OwnFilesFolder(const std::filesystem::path& programFolder) {
  // Adding a file to a folder takes write and search rights on it.
  if (::access(programFolder.c_str(), W_OK | X_OK) == 0) return programFolder;
  std::filesystem::path state = StateFolder();
  std::error_code ec;
  std::filesystem::create_directories(state, ec);
  return state;
}

}  // namespace tq
