// The history of replaced index values: appended in one write under the file's lock, read
// line by line.
#include "shared/diagnostics/History.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <type_traits>

#include "shared/platform/MachineDir.h"
#include "shared/platform/PosixFile.h"

namespace tq {

namespace {

using nlohmann::json;

// How long an append waits for another run that holds the file: a few lines take it
// moments, so a lock held longer belongs to something stuck.
constexpr auto kLockWait = std::chrono::seconds(2);

bool TakeLock(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (!LockFile(fd, LOCK_EX | LOCK_NB)) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

std::filesystem::path HistoryFilePath() { return StateFolder() / kHistoryFileName; }

std::string HistoryLine(const ReplacedValue& e) {
  const json line = {{"time", e.time},         {"user", e.user},    {"application", e.application},
                     {"document", e.document}, {"field", e.field},  {"fieldName", e.fieldName},
                     {"old", e.oldValue},      {"new", e.newValue}, {"link", e.link}};
  // Texts that are not UTF-8 are mended rather than refused: the line is written either way.
  return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string HistoryTime(std::int64_t secondsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return std::to_string(secondsSinceEpoch);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff / 60;
  char zone[32] = {};
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return std::string(stamp) + zone;
}

std::string LoginName() {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found && found->pw_name && *found->pw_name) return found->pw_name;
  return std::to_string(::geteuid());
}

int AppendHistory(const std::vector<ReplacedValue>& entries, const std::filesystem::path& file) {
  if (entries.empty()) return 0;
  std::string lines;
  try {
    for (const ReplacedValue& e : entries) lines += HistoryLine(e);
  } catch (const std::exception&) {
    return ENOMEM;
  }
  const std::filesystem::path folder = file.parent_path();
  errno = 0;
  if (!MakePrivateFolder(folder)) return errno != 0 && errno != EEXIST ? errno : EACCES;
  // The folder is opened once and the file within it, so that neither can be swapped for a
  // link between the check and the write.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return errno;
  FileDescriptor fd(::openat(
      dir.get(), file.filename().c_str(),
      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (!fd.valid()) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return EACCES;
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return errno;
  if (!TakeLock(fd.get())) return errno != 0 ? errno : EWOULDBLOCK;
  if (::fstat(fd.get(), &st) != 0) return errno;  // its size now that no one else appends
  if (!WriteAll(fd.get(), lines)) {
    const int error = errno != 0 ? errno : ENOSPC;
    // What was written of these lines goes, so the file never ends in half a line.
    if (::ftruncate(fd.get(), st.st_size) != 0) {
      // Nothing more can be done about it; the failure is given all the same.
    }
    return error;
  }
  return 0;
}

std::vector<ReplacedValue> ParseHistory(std::string_view text, std::vector<std::size_t>* badLines) {
  std::vector<ReplacedValue> entries;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const json value = json::parse(line, nullptr, false);
    ReplacedValue e;
    bool whole = value.is_object();
    auto textOf = [&](const char* name, std::string& into) {
      const auto it = whole ? value.find(name) : value.end();
      if (!whole || it == value.end() || !it->is_string()) {
        whole = false;
        return;
      }
      into = it->get<std::string>();
    };
    auto numberOf = [&](const char* name, auto& into) {
      using T = std::remove_reference_t<decltype(into)>;
      const auto it = whole ? value.find(name) : value.end();
      if (!whole || it == value.end() || !it->is_number_integer()) {
        whole = false;
        return;
      }
      if (it->is_number_unsigned() &&
          it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        whole = false;
        return;
      }
      const std::int64_t n = it->get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        whole = false;
        return;
      }
      into = static_cast<T>(n);
    };
    textOf("time", e.time);
    textOf("user", e.user);
    textOf("application", e.application);
    numberOf("document", e.document);
    numberOf("field", e.field);
    textOf("fieldName", e.fieldName);
    textOf("old", e.oldValue);
    textOf("new", e.newValue);
    numberOf("link", e.link);
    if (whole) {
      entries.push_back(std::move(e));
    } else if (badLines) {
      badLines->push_back(number);
    }
  }
  return entries;
}

}  // namespace tq
