// The diagnostic state's routines, the plain error report and the file tests.
#include "shared/diagnostics/Diagnostics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <utility>

#include "shared/platform/ComError.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/MachineDir.h"

namespace tq {

namespace {

// Holds the program's title and version. Until SetProgramIdentity runs, ProgramVersion reads
// "0.00.0000" and ProgramTitle reads empty.
struct ProgramIdentity {
  std::string title;
  std::string version = "0.00.0000";
};

// A function-local static is built on first use, so SetProgramIdentity and the two readers share
// one copy whatever order the files' static objects are initialised in.
ProgramIdentity& Identity() {
  static ProgramIdentity identity;
  return identity;
}

// The file-system path of an ANSI path text, or nothing when it cannot name a file.
std::optional<std::filesystem::path> FilePath(const std::string& path) {
  // An empty text, or one with an embedded NUL, cannot reach the C file calls intact. Both give no
  // path, so both file tests return false.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  return MapWindowsPath(path);
}

}  // namespace

void SetProgramIdentity(std::string title, std::string version) {
  Identity().title = std::move(title);
  Identity().version = std::move(version);
}

const std::string& ProgramTitle() { return Identity().title; }

const std::string& ProgramVersion() { return Identity().version; }

// The order matters: LastEvent must take the old CurrentEvent before it is overwritten. With
// CurrentEvent "X", EnterEvent("A") gives LastEvent "X" and CurrentEvent "A".
void EnterEvent(std::string_view name) {
  LastEvent = CurrentEvent;
  CurrentEvent = name;
}

// A swap, not a pop. After EnterEvent("A") from "X", this gives CurrentEvent "X" and LastEvent
// "A", and whatever LastEvent held before the enter is gone.
void LeaveEvent() { std::swap(CurrentEvent, LastEvent); }

std::string BuildErrorReport(double number, const std::string& description,
                             const std::string& source) {
  const LocaleInfo& locale = UserLocale();
  std::string text;
  text += "---------- Error on processing ---------\r\n";
  // EventCount is grouped ("1,234,567" in en-US), while the step and the error number use the
  // general form ("15.0502").
  text += "Count       : " + FormatGroupedInteger(EventCount, locale) + "\r\n";
  text += "Step        : " + FormatGeneralNumber(StepNumber, locale) + "\r\n";
  text += "Event       : " + CurrentEvent + "\r\n";
  text += "Err Number  : " + FormatGeneralNumber(number, locale) + "\r\n";
  text += "Description : " + description + "\r\n";
  text += "Source      : " + source + "\r\n";
  return text;
}

void ReportError(double number, const std::string& description, const std::string& source) {
  // Only ComError and bad_alloc supply a number for the fallback box; other faults leave this
  // value in its title.
  double failedNumber = err::kUnspecified;
  std::string failedDescription;
  try {
    CurrentDialogs().Message(BuildErrorReport(number, description, source), "System Error",
                             DialogButtons::OK, DialogIcon::None);
    // Returning here means the fallback box appears only when the report box itself threw.
    return;
  } catch (const ComError& e) {
    failedNumber = e.Number();
    failedDescription = e.Description();
  } catch (const std::bad_alloc&) {
    failedNumber = 7;
    failedDescription = "Out of memory";
  } catch (const std::exception& e) {
    failedDescription = e.what();
  } catch (...) {
    failedDescription = "Unknown error";
  }
  // The fallback box shows why the report could not be shown, with a title such as "Display Error:
  // 70". Its own failure is swallowed, so ReportError never throws.
  try {
    CurrentDialogs().Message(failedDescription,
                             "Display Error: " + FormatGeneralNumber(failedNumber, UserLocale()),
                             DialogButtons::OK, DialogIcon::None);
  } catch (...) {
    // Nothing is left to show it with; the caller goes on.
  }
}

bool FileExists(const std::string& path) {
  try {
    const auto p = FilePath(path);
    if (!p) return false;
    std::error_code ec;
    // The error_code overload sets ec instead of throwing for a missing file or a folder. A length
    // of 0 counts as absent, so an empty switch file turns nothing on.
    const auto size = std::filesystem::file_size(*p, ec);
    return !ec && size > 0;
  } catch (...) {
    return false;
  }
}

bool CanOpenFile(const std::string& path) {
  try {
    const auto p = FilePath(path);
    if (!p) return false;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    // The && short-circuits, so flock is tried only on a regular file. LOCK_NB makes the test fail
    // at once, rather than wait, while another process holds an exclusive flock.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    // Closing the descriptor drops the shared lock with it.
    if (::close(fd) != 0) ok = false;
    return ok;
  } catch (...) {
    return false;
  }
}

}  // namespace tq
