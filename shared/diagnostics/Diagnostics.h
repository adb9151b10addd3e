// The diagnostic state of a running program (one copy, never saved), event tracking, the
// plain error report, the file tests, the step trace and two small utilities.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/platform/Locale.h"

namespace tq {

// The diagnostic state, in its order of declaration.
inline std::string LastEvent;           // the operation current before CurrentEvent
inline bool TraceEnabled = false;       // the step trace writes entries
inline bool ShowErrorMessages = false;  // remembered by the error dialog alone
inline std::string CurrentEvent;        // the operation now running
inline double StepNumber = 0;           // the position inside the current operation
inline std::int32_t EventCount = 0;     // shown on every report; nothing advances it

// Who is running: the program's title (message boxes without a title of their own carry it)
// and its version as "3.0.9". Each program sets it once at start; the build defines the
// versions as TQ_LOOKUPCONFIG_VERSION and TQ_LOOKUPRUNNER_VERSION for every user of
// tq::diagnostics.
void SetProgramIdentity(std::string title, std::string version);
const std::string& ProgramTitle();
const std::string& ProgramVersion();

// LastEvent takes CurrentEvent, then CurrentEvent takes name.
void EnterEvent(std::string_view name);
// Exchanges CurrentEvent and LastEvent (an exchange, not a stack).
void LeaveEvent();

// Shows the seven-line report in a "System Error" box through the Dialogs service and
// returns when it is dismissed. Never throws.
void ReportError(double number, const std::string& description, const std::string& source);

// The report's text: seven lines, each ended by CR LF. Uses UserLocale() for the numbers.
std::string BuildErrorReport(double number, const std::string& description,
                             const std::string& source);

// True when the file's length can be read and is above 0. Never throws.
// Paths are ANSI text; a Windows path with a drive letter ("c:\tql-debug.txt") is taken as
// the machine directory's stand-in (MapWindowsPath). A path with a NUL byte is false.
bool FileExists(const std::string& path);
// True when the file can be opened for reading and a shared lock on it can be had (a writer
// holds an exclusive flock). Leaves nothing open. Never throws. A folder is false.
bool CanOpenFile(const std::string& path);

// The step trace. Appends one entry to _DebugTrace-<weekday>.htm in OwnFilesFolder() (the
// program folder, or the user's state folder where that is not writable) when TraceEnabled;
// sets CurrentEvent to "TraceStep()" in any case. Failures (folder not writable, a file
// another process holds with a flock, a level below -1) go to ReportError, leave
// LastTraceLevel as it was and write nothing of the entry.
void TraceStep(const std::string& text, std::int16_t level, std::int32_t colour);
inline std::int16_t LastTraceLevel = 0;

// Test hooks for the step trace. The clock gives the time whose local weekday names the
// file (default: system_clock::now); the folder replaces OwnFilesFolder(); the locale
// replaces UserLocale() for the weekday names and the step's decimal separator. Passing an
// empty value restores the default.
void SetTraceClock(std::function<std::chrono::system_clock::time_point()> clock);
void SetTraceFolder(std::optional<std::filesystem::path> folder);
void SetTraceLocale(std::optional<LocaleInfo> locale);
// The trace file an entry written now would go to. Throws ComError when the clock's time has
// no local date.
std::filesystem::path TraceFilePath();

// 1-based position of the last (possibly overlapping) occurrence of find in text, compared
// exactly; 0 when none (and for an empty find); -1 when find is longer than text or text is
// shorter than two characters. Sets CurrentEvent to "FindLast()".
std::int32_t FindLast(std::string_view text, std::string_view find);
// The running program's version as "major.minor.revision" ("3.0.9"). Sets CurrentEvent to
// "GetVersionString()". A version that is not three numbers goes to ReportError and gives "".
// Before SetProgramIdentity the version is "0.00.0000".
std::string GetVersionString();

// Number forms of the report and the trace, in the given locale's separators.
// General number form: up to 15 significant digits, no trailing zeros, no leading blank;
// exponent form ("1E+15", "1.5E-05") from 1E15 up and below 0.0001.
std::string FormatGeneralNumber(double value, const LocaleInfo& locale);
// "#,##0": whole number, thousands grouped.
std::string FormatGroupedInteger(std::int64_t value, const LocaleInfo& locale);
// "0000.0000": at least four integer digits, exactly four decimals, rounded.
std::string FormatTraceStep(double value, const LocaleInfo& locale);

}  // namespace tq
