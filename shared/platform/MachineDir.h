// The machine directory holds what Windows kept machine-wide: registry hive files, the root
// of drive C: and the AX stand-in's installation. $TQ_MACHINE_DIR, by default
// $XDG_DATA_HOME/trelawneyquill (~/.local/share/trelawneyquill).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tq {

std::filesystem::path MachineDir();

// The file a path held as ANSI text names (from the registry, a settings file, a dialog or
// the programs' own constants); every file operation of the programs goes through it. A
// Windows path with a drive letter, "X:\a\b.txt", becomes "<machine dir>/x/a/b.txt"; any
// other path is the path itself. Only the text is converted from the ANSI code page: the
// machine directory is a file-system path already.
std::filesystem::path MapWindowsPath(std::string_view ansiPath);

// The folder of the running executable (from /proc/self/exe), without a trailing "/".
std::filesystem::path ProgramFolder();

// The user's state folder: $XDG_STATE_HOME/trelawneyquill, by default
// ~/.local/state/trelawneyquill. Not made here.
std::filesystem::path StateFolder();

// Where a program writes the files it keeps beside itself (the step trace, the error dialog's
// printed report and dump file): the program folder when this user may write there, otherwise
// StateFolder(), which is made, parents included, when it does not exist yet. An installed
// program folder (/usr/lib/trelawneyquill) belongs to root. Never throws: a state folder that
// cannot be made is still returned, and writing there fails as writing anywhere would.
std::filesystem::path OwnFilesFolder(const std::filesystem::path& programFolder = ProgramFolder());

}  // namespace tq
