// The command line of the window programs and the making of their QApplication. The programs
// take no options besides --help and --version, so that a mistyped option never starts a
// lookup or opens a window (lookupconfig alone takes one settings file to open); and a machine
// without a display gets one line and status 1 instead of Qt's abort.
#pragma once

#include <QApplication>
#include <QIcon>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tq {

// Exit statuses shared by both window programs.
inline constexpr int kExitFailure = 1;  // no display, no home folder, or a fault in the run
inline constexpr int kExitUsage = 2;    // an argument the program does not take

// What a program's command line tells it to do: an exit status when the program is to end at
// once (after --help, --version or a refused argument, each already answered), or nothing
// when it is to run.
// With `file`, one argument that is no option is taken as a file and put there (a second one
// is refused); without, every argument but --help and --version is refused.
std::optional<int> ReadCommandLine(int argc, char* argv[], const char* program, const char* version,
                                   const char* usage, std::string* file = nullptr);

// The QApplication, or nothing when no window can be shown (the one line is then on stderr).
// Its windows carry the program's icon, and the desktop knows them by the program's desktop
// file (<program>.desktop).
std::unique_ptr<QApplication> MakeApplication(int& argc, char* argv[], const char* program);

// The program's icon: the one the package installs in the hicolor theme; where no theme has
// it (a program run from an unpacked package), the installed PNGs beside the program folder
// (<prefix>/lib/trelawneyquill -> <prefix>/share/icons/hicolor/<size>/apps). A build tree has
// neither: a null icon.
QIcon ProgramIcon(const char* program, const std::filesystem::path& programFolder);

}  // namespace tq
