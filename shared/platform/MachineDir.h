// The machine directory holds what Windows kept machine-wide: registry hive files, the root
// of drive C: and the AX stand-in's installation. $TQ_MACHINE_DIR, by default
// $XDG_DATA_HOME/trelawneyquill (~/.local/share/trelawneyquill).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tq {

std::filesystem::path MachineDir();

// A Windows path with a drive letter, "X:\a\b.txt", becomes "<machine dir>/x/a/b.txt".
// Any other path is returned unchanged.
std::string MapWindowsPath(std::string_view path);

// The folder of the running executable (from /proc/self/exe), without a trailing "/".
std::filesystem::path ProgramFolder();

}  // namespace tq
