// The settings store and its file.
#include "shared/settings/modDataStorage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/AnsiText.h"

namespace tq {
namespace {

constexpr std::size_t kMagicSize = SettingsMagic.size();
constexpr auto kWaitLimit = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// A failure of the operation with the number and texts ReportError shows.
struct SettingsFailure {
  double number;
  std::string description;
};

// The file errors as the original file statements numbered them.
SettingsFailure FileFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return {76, "Path not found"};
    case EACCES:
    case EPERM:
    case EROFS: return {70, "Permission denied"};
    case ENOSPC:
    case EDQUOT: return {61, "Disk full"};
    default: return {75, "Path/File access error"};
  }
}

void PutInt16(std::string& out, std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  out += static_cast<char>(u & 0xFF);
  out += static_cast<char>(u >> 8);
}

std::int16_t GetInt16(const char* p) {
  const auto lo = static_cast<unsigned char>(p[0]);
  const auto hi = static_cast<unsigned char>(p[1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

template <std::size_t N>
void PutText(std::string& out, const FixedString<N>& text) {
  out.append(text.data(), N);
}

template <std::size_t N>
void GetText(const char*& p, FixedString<N>& text) {
  std::copy_n(p, N, text.data());
  p += N;
}

void GetInt(const char*& p, std::int16_t& value) {
  value = GetInt16(p);
  p += 2;
}

// Records 0 to Last that the table can supply: counters below -1 count as -1.
std::size_t RecordsToWrite(std::int16_t last, std::size_t tableSize) {
  const long wanted = static_cast<long>(last) + 1;
  if (wanted <= 0) return 0;
  return std::min(static_cast<std::size_t>(wanted), tableSize);
}

// Waits while another program holds the file; true when it came free within the limit.
bool WaitForFreeFile(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  while (!CanOpenFile(path)) {
    if (std::chrono::steady_clock::now() - start > kWaitLimit) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  int Close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The save itself; throws SettingsFailure.
void WriteSettingsFile(const std::string& path, const SettingsStore& store) {
  const std::string native = AnsiPath(path).string();
  if (FileExists(path) && !WaitForFreeFile(path)) {
    throw SettingsFailure{-5422, "Failed to open file for output"};
  }
  // Hold the target while the new file is written, so other programs find it held. Another
  // program may have taken it between the wait and here: go on waiting within the limit.
  struct stat before {};
  const bool existed = ::stat(native.c_str(), &before) == 0;
  Descriptor target(::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (target.get() < 0) throw FileFailure(errno);
  const auto start = std::chrono::steady_clock::now();
  while (::flock(target.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) throw FileFailure(errno);
    if (std::chrono::steady_clock::now() - start > kWaitLimit) {
      throw SettingsFailure{-5422, "Failed to open file for output"};
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  struct stat held {};
  ::fstat(target.get(), &held);

  const std::string temp = native + ".saving-" + std::to_string(::getpid());
  Descriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  auto fail = [&](int error) {
    out.Close();
    ::unlink(temp.c_str());
    if (!existed) ::unlink(native.c_str());  // the placeholder made only to be locked
    throw FileFailure(error);
  };
  if (out.get() < 0) fail(errno);
  if (existed) ::fchmod(out.get(), held.st_mode & 07777);
  if (!WriteAll(out.get(), SettingsFileBytes(store))) fail(errno);
  if (out.Close() != 0) fail(errno);
  if (::rename(temp.c_str(), native.c_str()) != 0) fail(errno);
}

void ReadSettingsFile(const std::string& path, SettingsStore& store) {
  store.Connections.assign(6, ConnectionRecord{});
  store.FieldDefinitions.assign(6, FieldDefinition{});
  store.LastConnectionIndex = -1;
  store.LastFieldIndex = -1;
  if (!WaitForFreeFile(path)) throw SettingsFailure{-5423, "Failed to open file for input"};
  Descriptor in(::open(AnsiPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw FileFailure(errno);
  std::string bytes;
  struct stat info {};
  if (::fstat(in.get(), &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileFailure(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ReadSettingsBytes(bytes, store);
}

}  // namespace

SettingsStore& Store() {
  static SettingsStore store;
  return store;
}

std::string SettingsFileBytes(const SettingsStore& store) {
  const std::size_t connections =
      RecordsToWrite(store.LastConnectionIndex, store.Connections.size());
  const std::size_t fields = RecordsToWrite(store.LastFieldIndex, store.FieldDefinitions.size());
  std::string out;
  out.reserve(kMagicSize + 4 + connections * kConnectionRecordSize +
              fields * kFieldDefinitionSize);
  out += SettingsMagic;
  PutInt16(out, static_cast<std::int16_t>(static_cast<long>(connections) - 1));
  PutInt16(out, static_cast<std::int16_t>(static_cast<long>(fields) - 1));
  for (std::size_t i = 0; i < connections; ++i) {
    const ConnectionRecord& c = store.Connections[i];
    PutText(out, c.Name);
    PutText(out, c.ConnectString);
  }
  for (std::size_t i = 0; i < fields; ++i) {
    const FieldDefinition& f = store.FieldDefinitions[i];
    PutInt16(out, f.AppId);
    PutInt16(out, f.KeyFieldId);
    PutInt16(out, f.TargetFieldId);
    PutText(out, f.TableOrQuery);
    PutText(out, f.SearchColumn);
    PutText(out, f.SourceColumn);
    PutInt16(out, f.ConnectionIndex);
    PutInt16(out, f.DataFormat);
    PutText(out, f.DataFormatText);
    PutInt16(out, f.PrefixType);
    PutText(out, f.PrefixValue);
    PutInt16(out, f.SuffixType);
    PutText(out, f.SuffixValue);
    PutText(out, f.FieldFormat);
  }
  return out;
}

SettingsLayout DetectSettingsLayout(std::string_view bytes) {
  return bytes.substr(0, kMagicSize) == SettingsMagic ? SettingsLayout::Current
                                                      : SettingsLayout::Older;
}

void ReadSettingsBytes(std::string_view bytes, SettingsStore& store) {
  const bool current = DetectSettingsLayout(bytes) == SettingsLayout::Current;
  std::size_t pos = current ? kMagicSize : 0;
  const std::size_t fieldSize = current ? kFieldDefinitionSize : kOlderFieldDefinitionSize;
  long lastConnection = -1;
  long lastField = -1;
  if (bytes.size() >= pos + 4) {
    lastConnection = std::max<long>(-1, GetInt16(bytes.data() + pos));
    lastField = std::max<long>(-1, GetInt16(bytes.data() + pos + 2));
    pos += 4;
  }
  // Lower each counter to the whole records the bytes hold; definitions follow only the
  // connections the counter announced, so a short connection table leaves none.
  const std::size_t connectionsAnnounced = static_cast<std::size_t>(lastConnection + 1);
  const std::size_t connectionsPresent =
      std::min(connectionsAnnounced, (bytes.size() - std::min(bytes.size(), pos)) / kConnectionRecordSize);
  std::size_t fieldsPresent = 0;
  if (connectionsPresent == connectionsAnnounced) {
    const std::size_t fieldStart = pos + connectionsAnnounced * kConnectionRecordSize;
    fieldsPresent = std::min(static_cast<std::size_t>(lastField + 1),
                             (bytes.size() - std::min(bytes.size(), fieldStart)) / fieldSize);
  }
  store.LastConnectionIndex = static_cast<std::int16_t>(static_cast<long>(connectionsPresent) - 1);
  store.LastFieldIndex = static_cast<std::int16_t>(static_cast<long>(fieldsPresent) - 1);
  store.Connections.assign(connectionsPresent + 2, ConnectionRecord{});
  store.FieldDefinitions.assign(fieldsPresent + 2, FieldDefinition{});

  const char* p = bytes.data() + pos;
  for (std::size_t i = 0; i < connectionsPresent; ++i) {
    ConnectionRecord& c = store.Connections[i];
    GetText(p, c.Name);
    GetText(p, c.ConnectString);
  }
  for (std::size_t i = 0; i < fieldsPresent; ++i) {
    FieldDefinition& f = store.FieldDefinitions[i];
    GetInt(p, f.AppId);
    GetInt(p, f.KeyFieldId);
    GetInt(p, f.TargetFieldId);
    GetText(p, f.TableOrQuery);
    GetText(p, f.SearchColumn);
    GetText(p, f.SourceColumn);
    GetInt(p, f.ConnectionIndex);
    GetInt(p, f.DataFormat);
    GetText(p, f.DataFormatText);
    GetInt(p, f.PrefixType);
    GetText(p, f.PrefixValue);
    GetInt(p, f.SuffixType);
    GetText(p, f.SuffixValue);
    if (current) GetText(p, f.FieldFormat);  // the older layout leaves it blank
  }
}

void SaveSettings(const std::string& path, const SettingsStore& store) {
  try {
    WriteSettingsFile(path, store);
  } catch (const SettingsFailure& failure) {
    ReportError(failure.number, failure.description, "Saving Settings");
  } catch (const std::exception& e) {
    ReportError(7, e.what(), "Saving Settings");
  }
}

void LoadSettings(const std::string& path, SettingsStore& store) {
  if (!FileExists(path)) return;
  try {
    ReadSettingsFile(path, store);
  } catch (const SettingsFailure& failure) {
    ReportError(failure.number, failure.description, "Loading Settings");
  } catch (const std::exception& e) {
    ReportError(7, e.what(), "Loading Settings");
  }
}

void SaveSettings(const std::string& path) { SaveSettings(path, Store()); }
void LoadSettings(const std::string& path) { LoadSettings(path, Store()); }

}  // namespace tq
