// The command line of the window programs and the making of their QApplication. The programs
// take no arguments besides --help and --version, so that a mistyped option never starts a
// lookup or opens a window; and a machine without a display gets one line and status 1
// instead of Qt's abort.
#pragma once

#include <QApplication>
#include <memory>
#include <optional>

namespace tq {

// Exit statuses shared by both window programs.
inline constexpr int kExitFailure = 1;  // no display, no home folder, or a fault in the run
inline constexpr int kExitUsage = 2;    // an argument the program does not take

// What a program's command line tells it to do: an exit status when the program is to end at
// once (after --help, --version or a refused argument, each already answered), or nothing
// when it is to run.
std::optional<int> ReadCommandLine(int argc, char* argv[], const char* program, const char* version,
                                   const char* usage);

// The QApplication, or nothing when no window can be shown (the one line is then on stderr).
std::unique_ptr<QApplication> MakeApplication(int& argc, char* argv[], const char* program);

}  // namespace tq
