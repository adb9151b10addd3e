// The AX generation from the registry, and the settings paths handed to the database object.
#include "config/modApplicationXtender.h"

#include <filesystem>
#include <system_error>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/MachineDir.h"
#include "shared/settings/basRegistry.h"

namespace tq {

namespace {

// The length of a file named by a Windows or native path; 0 when it cannot be read.
std::uintmax_t FileLength(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(MapWindowsPath(path), ec);
  return ec ? 0 : length;
}

}  // namespace

std::int16_t GetAxVersion() {
  EnterEvent("GetAxVersion");
  std::int16_t result = -1;
  std::string componentFolder;
  if (KeyExists(HKEY_LOCAL_MACHINE, R"(Software\XtenderSolutions\AX)")) {
    componentFolder = RegistryDataText(
        ReadRegistryValue(HKEY_LOCAL_MACHINE, R"(Software\OTG)", "CMComponentDir"));
  }
  if (KeyExists(HKEY_LOCAL_MACHINE, R"(SOFTWARE\XtenderSolutions\AX)")) {
    result = 5;
    if (!componentFolder.empty()) {
      // Generation 4.5 installs kept the same key; only the component's length tells them
      // apart.
      const std::string exe = componentFolder + "\\aex32.exe";
      if (FileExists(exe) && FileLength(exe) != kGeneration5ComponentLength) result = 4;
    }
  } else if (KeyExists(HKEY_CURRENT_USER, R"(SOFTWARE\OTG\ApplicationXtender\Database)")) {
    result = 4;
  }
  LeaveEvent();
  return result;
}

void LoadAxSettings(ax::Database& database) {
  EnterEvent("LoadAxSettings");
  const std::int16_t generation = GetAxVersion();
  if (generation == 4) {
    database.RegistryKey(R"(\HKEY_CURRENT_USER\SOFTWARE\OTG\ApplicationXtender\Database)");
    database.LoadDXSettings(
        R"(\HKEY_CURRENT_USER\SOFTWARE\OTG\ApplicationXtender\configuration\DiskExtender)");
  } else {
    database.RegistryKey(
        R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\Database)");
    database.LoadDXSettings(
        R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\configuration\DiskExtender)");
  }
  LeaveEvent();
}

}  // namespace tq
