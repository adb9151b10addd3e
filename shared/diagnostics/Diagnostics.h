// The diagnostic state of a running program (one copy, never saved), event tracking, the
// plain error report, the file tests, the step trace and two small utilities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

// The diagnostic state, in its order of declaration.
inline std::string LastEvent;           // the operation current before CurrentEvent
inline bool TraceEnabled = false;       // the step trace writes entries
inline bool ShowErrorMessages = false;  // remembered by the error dialog alone
inline std::string CurrentEvent;        // the operation now running
inline double StepNumber = 0;           // the position inside the current operation
inline std::int32_t EventCount = 0;     // shown on every report; nothing advances it

// Who is running: the program's title (message boxes without a title of their own carry it)
// and its version as "3.00.0009". Each program sets it once at start.
void SetProgramIdentity(std::string title, std::string version);
const std::string& ProgramTitle();

// LastEvent takes CurrentEvent, then CurrentEvent takes name.
void EnterEvent(std::string_view name);
// Exchanges CurrentEvent and LastEvent (an exchange, not a stack).
void LeaveEvent();

// Shows the seven-line report in a "System Error" box through the Dialogs service and
// returns when it is dismissed. Never throws.
void ReportError(double number, const std::string& description, const std::string& source);

// True when the file's length can be read and is above 0. Never throws.
bool FileExists(const std::string& path);
// True when the file can be opened for reading and a shared lock on it can be had (a writer
// holds an exclusive flock). Leaves nothing open. Never throws.
bool CanOpenFile(const std::string& path);

// The step trace. Appends one entry to <program folder>/_DebugTrace-<weekday>.htm when
// TraceEnabled; sets CurrentEvent to "TraceStep()" in any case. Failures go to ReportError.
void TraceStep(const std::string& text, std::int16_t level, std::int32_t colour);
inline std::int16_t LastTraceLevel = 0;

// 1-based position of the last (possibly overlapping) occurrence of find in text; 0 when
// none; -1 when find is longer than text or text is shorter than two characters.
std::int32_t FindLast(std::string_view text, std::string_view find);
// The running program's version as "major.minor.revision" ("3.0.9").
std::string GetVersionString();

}  // namespace tq
