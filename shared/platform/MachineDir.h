// What Windows kept machine-wide (registry hive files, the root of drive C:, the AX stand-in's
// installation) lies in two layers, each holding registry/, c/ and ax/:
//
// - the machine layer, one folder for the whole workstation, readable by every user and
//   written by root: /var/lib/trelawneyquill, or $TQ_MACHINE_LAYER (a test's or a staged
//   installation's own folder);
// - the user layer, $XDG_DATA_HOME/trelawneyquill (~/.local/share/trelawneyquill), private.
//
// Reads see the user's files over the machine's; a write goes to the machine layer where the
// process may write there, otherwise to the user's. $TQ_MACHINE_DIR, when set, is the one
// folder for both, and there is no machine layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

// The user layer: $TQ_MACHINE_DIR when set, else $XDG_DATA_HOME/trelawneyquill.
std::filesystem::path MachineDir();
// The machine layer, or nothing when $TQ_MACHINE_DIR makes one folder of both layers.
std::optional<std::filesystem::path> MachineLayerDir();
// Whether this process may write the machine layer at `path` (a path inside it): the file
// where it exists, else the nearest folder above it that exists, inside the layer. A layer
// whose folder does not exist is never written: that is no installed workstation.
bool MachineLayerWritable(const std::filesystem::path& path);
// A path below the layers ("ax", "c/tql-debug.txt"): the user layer's where it exists there,
// else the machine layer's where it exists there and this process may read it (the user
// layer's where it may not), else where a write would make it (LayerPathForWrite).
std::filesystem::path LayerPath(const std::filesystem::path& relative);
// Where a write of that path goes: the machine layer's where this process may write it
// there, else the user layer's.
std::filesystem::path LayerPathForWrite(const std::filesystem::path& relative);

// The home folder of the user running: $HOME, or where it is unset or empty (a service, cron,
// env -i) the user's entry in the password database. Nothing when neither names one; the
// programs then refuse to run (RequireHomeFolder), and the folders below that would lie in it
// are NowhereFolder(), where nothing can be read or made.
std::optional<std::filesystem::path> HomeFolder();
// For a program's main: true when the home folder is known; otherwise writes one line naming
// the program to stderr and returns false.
bool RequireHomeFolder(const char* program);
// A folder below a character device (/dev/null): no file can be made there, not even by root.
std::filesystem::path NowhereFolder();

// Makes the folder with the parents it lacks, each new one 0700, and checks that it is a
// folder (not a link to one) of the user running, whom alone it admits (0700). False when it
// cannot be made or belongs to someone else.
bool MakePrivateFolder(const std::filesystem::path& folder);

// The file a path held as ANSI text names (from the registry, a settings file, a dialog or
// the programs' own constants); every file operation of the programs goes through it. A
// Windows path with a drive letter, "X:\a\b.txt", becomes "<layer>/x/a/b.txt" (LayerPath:
// the user's file over the machine's); any other path is the path itself. Only the text is
// converted from the ANSI code page: the layers are file-system paths already.
std::filesystem::path MapWindowsPath(std::string_view ansiPath);
// The same for a file about to be written: its drive paths map as LayerPathForWrite does.
std::filesystem::path MapWindowsPathForWrite(std::string_view ansiPath);

// The folder of the running executable (from /proc/self/exe), without a trailing "/".
std::filesystem::path ProgramFolder();

// The user's state folder: $XDG_STATE_HOME/trelawneyquill, by default
// ~/.local/state/trelawneyquill. Not made here.
std::filesystem::path StateFolder();

// Whether a program folder is an installed one (<prefix>/lib/trelawneyquill): the installed
// programs never write beside themselves, whoever runs them.
bool IsInstalledProgramFolder(const std::filesystem::path& programFolder);

// Where a program writes the files it keeps beside itself (the step trace, the error dialog's
// printed report and dump file): a build tree's program folder when this user may write there,
// otherwise StateFolder(), made 0700 (MakePrivateFolder) when it does not exist yet. An
// installed program folder is never written, by root neither. Never throws: a state folder
// that cannot be made is still returned, and writing there fails as writing anywhere would;
// one that belongs to someone else gives NowhereFolder().
std::filesystem::path OwnFilesFolder(const std::filesystem::path& programFolder = ProgramFolder());

}  // namespace tq
