// The step trace: an HTML file per weekday beside the program (or in the user's state folder
// where the program folder is not writable), only ever appended to.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>
#include <set>
#include <utility>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/ComError.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/PosixFile.h"

namespace tq {

namespace {

struct TraceHooks {
  std::function<std::chrono::system_clock::time_point()> clock;
  std::optional<std::filesystem::path> folder;
  std::optional<LocaleInfo> locale;
};

TraceHooks& Hooks() {
  static TraceHooks hooks;
  return hooks;
}

// The failure of a file operation on the trace file at `path`.
struct TraceFileFailure {
  int error;
  std::filesystem::path path;
};

[[noreturn]] void ThrowFileError(int error, const std::filesystem::path& path) {
  throw TraceFileFailure{error, path};
}

// The folders whose trace file failed in this run: each is reported once, naming it, however
// many entries fail there (a run writes dozens).
std::set<std::filesystem::path>& ReportedFolders() {
  static std::set<std::filesystem::path> folders;
  return folders;
}

// A text as the trace's HTML shows it: a value from a database or a document (a column
// holding "<img src=x onerror=...>") stays text for whoever opens the trace in a browser.
std::string HtmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Hyphens(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

// The lines of one entry (without the "<body>" and "<br>" that may precede it).
std::string EntryLines(const std::string& step, const std::string& rawEvent,
                       const std::string& rawText, std::int16_t level, std::int32_t colour) {
  const std::string event = HtmlText(rawEvent);
  const std::string text = HtmlText(rawText);
  const std::string c = std::to_string(colour);  // general number form of an integer
  if (level == -1) {
    return "<b><FONT color=maroon>" + step + Hyphens(3 * LastTraceLevel + 3) + "-> " + text +
           "</FONT></b><br>\r\n";
  }
  if (level == 0 && !text.empty()) {
    return "<FONT size=+3>" + step + " -> <I>" + event + "</I></font><br>\r\n" +
           "<FONT size=+1>  -> " + text + "</font>\r\n";
  }
  if (level == 0) return "<FONT size=+2>" + step + " -> <I>" + event + "</I></font><br>\r\n";
  if (level == 1) {
    return "<FONT size=+1 color=" + c + "><b>\r\n" + step + Hyphens(3) + "-> " + text +
           "\r\n</b></font><br>\r\n";
  }
  if (level >= 2) {
    return "<b><font color=" + c + ">\r\n" + step + Hyphens(3 * level) + "-> </b><i>" + text +
           "\r\n</i></font><br>\r\n";
  }
  throw ComError(5, "Invalid procedure call or argument", "TraceStep");
}

void AppendEntry(const std::string& event, const std::string& text, std::int16_t level,
                 std::int32_t colour) {
  const LocaleInfo& locale = Hooks().locale ? *Hooks().locale : UserLocale();
  // Everything is built before the file is touched, so a bad entry leaves no partial lines.
  const std::string lines =
      EntryLines(FormatTraceStep(StepNumber, locale), event, text, level, colour);
  const std::filesystem::path path = TraceFilePath();

  // A link planted at the trace's name is not followed into someone else's file.
  FileDescriptor fd(
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (fd.get() < 0) ThrowFileError(errno, path);
  // A trace file that another process holds is not written, as with a file opened without
  // sharing.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) ThrowFileError(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowFileError(errno, path);
  if (!S_ISREG(st.st_mode)) ThrowFileError(EACCES, path);

  std::string entry;
  if (st.st_size == 0) entry += "<body>\r\n";
  if (level < LastTraceLevel) entry += "<br>\r\n";
  entry += lines;
  std::size_t done = 0;
  while (done < entry.size()) {
    const ssize_t n = ::write(fd.get(), entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk: what was written of the entry goes, so the trace never ends in half
      // an entry.
      const int error = n < 0 ? errno : ENOSPC;
      if (::ftruncate(fd.get(), st.st_size) != 0) {
        // Nothing more can be done about it; the failure is reported all the same.
      }
      ThrowFileError(error, path);
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void SetTraceClock(std::function<std::chrono::system_clock::time_point()> clock) {
  Hooks().clock = std::move(clock);
}
void SetTraceFolder(std::optional<std::filesystem::path> folder) {
  Hooks().folder = std::move(folder);
}
void SetTraceLocale(std::optional<LocaleInfo> locale) { Hooks().locale = std::move(locale); }

std::filesystem::path TraceFilePath() {
  const auto now = Hooks().clock ? Hooks().clock() : std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  if (!::localtime_r(&t, &local))
    throw ComError(5, "Invalid procedure call or argument", "TraceStep");
  const LocaleInfo& locale = Hooks().locale ? *Hooks().locale : UserLocale();
  const std::string name =
      "_DebugTrace-" + locale.dayNames[static_cast<std::size_t>(local.tm_wday)] + ".htm";
  return (Hooks().folder ? *Hooks().folder : OwnFilesFolder()) / AnsiPath(name);
}

void TraceStep(const std::string& text, std::int16_t level, std::int32_t colour) {
  if (!TraceEnabled) {
    CurrentEvent = "TraceStep()";
    return;
  }
  // Copies first: callers pass CurrentEvent itself as the text.
  const std::string event = CurrentEvent;
  const std::string entryText = text;
  CurrentEvent = "TraceStep()";
  try {
    AppendEntry(event, entryText, level, colour);
    LastTraceLevel = level;
  } catch (const TraceFileFailure& f) {
    const std::filesystem::path folder = f.path.parent_path();
    if (!ReportedFolders().insert(folder).second) return;
    const FileError e = FileErrorFor(f.error);
    ReportError(e.number,
                std::string(e.description) + ": the step trace cannot be written to " +
                    PathToAnsi(f.path) + " (reported once for this folder)",
                "TraceStep");
  } catch (const ComError& e) {
    ReportError(e.Number(), e.Description(), e.Source());
  } catch (const std::bad_alloc&) {
    ReportError(7, "Out of memory", "TraceStep");
  } catch (const std::exception& e) {
    ReportError(err::kUnspecified, e.what(), "TraceStep");
  }
}

}  // namespace tq
