// The settings store and its file.
#include "shared/settings/modDataStorage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <type_traits>
#include <utility>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/PosixFile.h"

namespace tq {
namespace {

constexpr std::size_t kMagicSize = SettingsMagic.size();
// How long a held file is waited for (SetHeldFileWait).
std::chrono::milliseconds g_heldFileWait = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// On a little-endian machine the records in memory have the file's shape, byte for byte, and
// are copied whole.
constexpr bool kRecordsFileShaped =
    std::endian::native == std::endian::little && std::is_trivially_copyable_v<FieldDefinition> &&
    std::is_standard_layout_v<FieldDefinition> && sizeof(FieldDefinition) == kFieldDefinitionSize &&
    offsetof(FieldDefinition, TableOrQuery) == 6 &&
    offsetof(FieldDefinition, SearchColumn) == 1030 &&
    offsetof(FieldDefinition, SourceColumn) == 1094 &&
    offsetof(FieldDefinition, ConnectionIndex) == 1158 &&
    offsetof(FieldDefinition, DataFormat) == 1160 &&
    offsetof(FieldDefinition, DataFormatText) == 1162 &&
    offsetof(FieldDefinition, PrefixType) == 1262 &&
    offsetof(FieldDefinition, PrefixValue) == 1264 &&
    offsetof(FieldDefinition, SuffixType) == 1328 &&
    offsetof(FieldDefinition, SuffixValue) == 1330 &&
    offsetof(FieldDefinition, FieldFormat) == 1394 &&
    std::is_trivially_copyable_v<ConnectionRecord> &&
    sizeof(ConnectionRecord) == kConnectionRecordSize;

// A failure of the operation with the number and texts ReportError shows.
struct SettingsFailure {
  double number;
  std::string description;
};

// The file errors as the original file statements numbered them.
SettingsFailure FileFailure(int error) {
  const FileError e = FileErrorFor(error);
  return {static_cast<double>(e.number), e.description};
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
    if (std::chrono::steady_clock::now() - start > g_heldFileWait) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// The magic and the two counters.
std::string SettingsHeader(std::size_t connections, std::size_t fields) {
  std::string out(SettingsMagic);
  PutInt16(out, static_cast<std::int16_t>(static_cast<long>(connections) - 1));
  PutInt16(out, static_cast<std::int16_t>(static_cast<long>(fields) - 1));
  return out;
}

// Writes the file's bytes; the records go from the tables straight to the file when they
// have the file's shape.
bool WriteStore(int fd, const SettingsStore& store) {
  if constexpr (!kRecordsFileShaped) return WriteAll(fd, SettingsFileBytes(store));
  const std::size_t connections =
      RecordsToWrite(store.LastConnectionIndex, store.Connections.size());
  const std::size_t fields = RecordsToWrite(store.LastFieldIndex, store.FieldDefinitions.size());
  return WriteAll(fd, SettingsHeader(connections, fields)) &&
         WriteAll(fd, std::string_view(reinterpret_cast<const char*>(store.Connections.data()),
                                       connections * kConnectionRecordSize)) &&
         WriteAll(fd, std::string_view(reinterpret_cast<const char*>(store.FieldDefinitions.data()),
                                       fields * kFieldDefinitionSize));
}

std::function<void(std::string_view)> g_saveStepHook;

void SaveStepReached(std::string_view step) {
  if (g_saveStepHook) g_saveStepHook(step);
}

// The settings file opened and locked exclusively, the one at its path when the lock was had.
struct LockedTarget {
  FileDescriptor fd;
  struct stat held {};
  bool created = false;  // made here, empty, only to be locked
};

// Opens the file (making it when there is none, with the mode the umask gives a new file, so
// that whatever becomes of this save it has that mode) and takes its exclusive lock, waiting
// within the limit for other programs. The lock sits on the file's inode: one taken after
// another save renamed a new file into place is let go, and the new file's taken.
LockedTarget LockTarget(const std::string& native) {
  const auto start = std::chrono::steady_clock::now();
  const auto timedOut = [&] { return std::chrono::steady_clock::now() - start > g_heldFileWait; };
  for (;;) {
    LockedTarget t;
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    t.fd = FileDescriptor(::open(native.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
    t.created = t.fd.valid();
    if (!t.created && errno == EEXIST) t.fd = FileDescriptor(::open(native.c_str(), kFlags));
    if (!t.fd.valid()) throw FileFailure(errno);
    while (::flock(t.fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) throw FileFailure(errno);
      if (timedOut()) throw SettingsFailure{-5422, "Failed to open file for output"};
      std::this_thread::sleep_for(kPollInterval);
    }
    if (::fstat(t.fd.get(), &t.held) != 0) throw FileFailure(errno);
    if (!S_ISREG(t.held.st_mode)) throw FileFailure(EACCES);
    struct stat now {};
    if (::stat(native.c_str(), &now) == 0 && now.st_ino == t.held.st_ino &&
        now.st_dev == t.held.st_dev)
      return t;
    if (timedOut()) throw SettingsFailure{-5422, "Failed to open file for output"};
  }
}

// Removes the file made only to be locked, when it is still that file.
void DropPlaceholder(const std::string& native, LockedTarget& t) {
  struct stat now {};
  if (t.created && ::stat(native.c_str(), &now) == 0 && now.st_ino == t.held.st_ino &&
      now.st_dev == t.held.st_dev && now.st_size == 0)
    ::unlink(native.c_str());
  t.fd.Close();
}

// The save itself; throws SettingsFailure.
SaveResult WriteSettingsFile(const std::string& path, const SaveDecider& decide, bool readCurrent) {
  // Through a symbolic link the file it points at is replaced, not the link: the link is how
  // this workstation reaches the file every other one reads.
  const std::string native = FollowSymlinks(MapWindowsPathForWrite(path)).string();
  for (;;) {
    if (FileExists(path) && !WaitForFreeFile(path)) {
      throw SettingsFailure{-5422, "Failed to open file for output"};
    }
    // Held while the file is read, the new one decided and written, so other programs find
    // it held and no other save comes between.
    LockedTarget target = LockTarget(native);
    SaveStepReached("locked");
    std::string current;
    if (readCurrent && !ReadAll(target.fd.get(), current)) throw FileFailure(errno);
    SaveStep step = decide(current);
    if (step.kind == SaveStep::Kind::Stop) {
      DropPlaceholder(native, target);
      return SaveResult::Stopped;
    }
    if (step.kind == SaveStep::Kind::AskFirst) {
      // Nobody waits on a person: the lock is let go while the question is open.
      DropPlaceholder(native, target);
      if (!step.ask || !step.ask()) return SaveResult::Stopped;
      continue;
    }
    auto fail = [&](int error) {
      DropPlaceholder(native, target);
      throw FileFailure(error);
    };
    RemoveStaleTemporaries(native, ".saving-");
    // The file others read keeps its mode; a new one has the umask's from its making.
    TemporaryBeside out(native, ".saving-", target.held.st_mode & 07777);
    if (!out.valid()) fail(errno);
    SaveStepReached("writing");
    if (!step.store || !WriteStore(out.fd(), *step.store)) fail(errno);
    SaveStepReached("written");
    if (const int error = out.Replace(); error != 0) fail(error);
    return SaveResult::Saved;
  }
}

constexpr std::size_t kHeadSize = kMagicSize + 4;

// What a file holds, from its first bytes and its length: the layout, where the records
// start, and how many whole records of each table are there. Counters below -1 count as -1;
// counters announcing more than the file holds are lowered to what it holds, and definitions
// follow only a connection table that is there whole.
struct SettingsPlan {
  bool current = false;
  std::size_t recordsStart = 0;
  std::size_t connections = 0;
  std::size_t fields = 0;
  SettingsContents contents;
};

SettingsPlan PlanSettings(std::string_view head, std::size_t size) {
  SettingsPlan plan;
  plan.current = DetectSettingsLayout(head) == SettingsLayout::Current;
  plan.contents.layout = plan.current ? SettingsLayout::Current : SettingsLayout::Older;
  std::size_t pos = plan.current ? kMagicSize : 0;
  long lastConnection = -1;
  long lastField = -1;
  if (size >= pos + 4 && head.size() >= pos + 4) {
    plan.contents.countersRead = true;
    plan.contents.connectionsAnnounced = GetInt16(head.data() + pos) + 1L;
    plan.contents.fieldsAnnounced = GetInt16(head.data() + pos + 2) + 1L;
    lastConnection = std::max<long>(-1, plan.contents.connectionsAnnounced - 1);
    lastField = std::max<long>(-1, plan.contents.fieldsAnnounced - 1);
    pos += 4;
  }
  plan.recordsStart = std::min(pos, size);
  const auto announced = static_cast<std::size_t>(lastConnection + 1);
  plan.connections = std::min(announced, (size - plan.recordsStart) / kConnectionRecordSize);
  if (plan.connections == announced) {
    const std::size_t fieldStart = plan.recordsStart + announced * kConnectionRecordSize;
    const std::size_t fieldSize = plan.current ? kFieldDefinitionSize : kOlderFieldDefinitionSize;
    plan.fields = std::min(static_cast<std::size_t>(lastField + 1),
                           (size - std::min(size, fieldStart)) / fieldSize);
  }
  plan.contents.connections = plan.connections;
  plan.contents.fields = plan.fields;
  return plan;
}

// Sets the counters and makes the tables slots 0 to Last + 2, all blank: nothing of what
// they held before stays (an older-layout record has no FieldFormat of its own to overwrite).
void PrepareTables(const SettingsPlan& plan, SettingsStore& store) {
  store.LastConnectionIndex = static_cast<std::int16_t>(static_cast<long>(plan.connections) - 1);
  store.LastFieldIndex = static_cast<std::int16_t>(static_cast<long>(plan.fields) - 1);
  store.Connections.assign(plan.connections + 2, ConnectionRecord{});
  store.FieldDefinitions.assign(plan.fields + 2, FieldDefinition{});
}

// Fills records 0 to Last from the bytes that follow the counters.
void DecodeRecords(const SettingsPlan& plan, const char* p, SettingsStore& store) {
  const std::size_t connectionsPresent = plan.connections;
  const std::size_t fieldsPresent = plan.fields;
  const bool current = plan.current;
  for (std::size_t i = 0; i < connectionsPresent; ++i) {
    ConnectionRecord& c = store.Connections[i];
    GetText(p, c.Name);
    GetText(p, c.ConnectString);
  }
  if (kRecordsFileShaped && current) {
    std::memcpy(static_cast<void*>(store.FieldDefinitions.data()), p,
                fieldsPresent * kFieldDefinitionSize);
    return;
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

// Reads exactly `size` bytes at `offset`; false when the file ends before.
bool ReadAt(int fd, void* buffer, std::size_t size, std::size_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileFailure(errno);
    if (n == 0) return false;
    p += n;
    offset += static_cast<std::size_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void EmptyTables(SettingsStore& store) {
  store.LastConnectionIndex = -1;
  store.LastFieldIndex = -1;
  store.Connections.assign(6, ConnectionRecord{});
  store.FieldDefinitions.assign(6, FieldDefinition{});
}

// A file refused for what it lacks: the store stays as it was.
struct RefusedFile {
  SettingsFailure failure;
};

SettingsFailure NotWhole(const std::string& path, const SettingsContents& contents) {
  // Counters that name no table say the file is no settings file; anything else lacks bytes.
  if (contents.countersRead &&
      (contents.connectionsAnnounced < 0 || contents.fieldsAnnounced < 0)) {
    return {321, "Invalid file format: " + path + " " + contents.Shortage()};
  }
  return {62, "Input past end of file: " + path + " " + contents.Shortage()};
}

void ReadSettingsFile(const std::string& path, SettingsStore& store, CutFile cut,
                      SettingsContents* contents) {
  // A file that is not read at all leaves the tables empty: no failure may leave records of
  // the previous contents behind counters that say there are none.
  if (!WaitForFreeFile(path)) {
    EmptyTables(store);
    throw SettingsFailure{-5423, "Failed to open file for input"};
  }
  try {
    // O_NONBLOCK: something swapped in for the file since the wait (a FIFO) must not hang.
    FileDescriptor in(
        ::open(MapWindowsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) throw FileFailure(errno);
    if (!S_ISREG(info.st_mode)) throw FileFailure(EACCES);
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    // A save replaces the file by rename, so what is open here keeps its length.
    std::string head(std::min(size, kHeadSize), '\0');
    if (!ReadAt(in.get(), head.data(), head.size(), 0))
      throw SettingsFailure{62, "Input past end of file"};
    const SettingsPlan plan = PlanSettings(head, size);
    if (contents) *contents = plan.contents;
    if (cut == CutFile::Refuse && !plan.contents.Whole())
      throw RefusedFile{NotWhole(path, plan.contents)};
    SettingsStore loaded;
    PrepareTables(plan, loaded);
    if (kRecordsFileShaped && plan.current) {
      // The records go straight from the file into the tables.
      if (!ReadAt(in.get(), loaded.Connections.data(), plan.connections * kConnectionRecordSize,
                  plan.recordsStart) ||
          !ReadAt(in.get(), loaded.FieldDefinitions.data(), plan.fields * kFieldDefinitionSize,
                  plan.recordsStart + plan.connections * kConnectionRecordSize)) {
        throw SettingsFailure{62, "Input past end of file"};
      }
    } else {
      // Only the records the counters announce: a wrong file may be of any size, and no
      // settings file is longer than 32,768 records of each kind.
      const std::size_t fieldSize = plan.current ? kFieldDefinitionSize : kOlderFieldDefinitionSize;
      std::string records(plan.connections * kConnectionRecordSize + plan.fields * fieldSize, '\0');
      if (!ReadAt(in.get(), records.data(), records.size(), plan.recordsStart)) {
        throw SettingsFailure{62, "Input past end of file"};
      }
      DecodeRecords(plan, records.data(), loaded);
    }
    store = std::move(loaded);
  } catch (const RefusedFile&) {
    throw;
  } catch (...) {
    // Records half read are not settings: leave both tables empty.
    EmptyTables(store);
    throw;
  }
}

std::string Count(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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
  std::string out = SettingsHeader(connections, fields);
  out.reserve(kHeadSize + connections * kConnectionRecordSize + fields * kFieldDefinitionSize);
  if constexpr (kRecordsFileShaped) {
    out.append(reinterpret_cast<const char*>(store.Connections.data()),
               connections * kConnectionRecordSize);
    out.append(reinterpret_cast<const char*>(store.FieldDefinitions.data()),
               fields * kFieldDefinitionSize);
    return out;
  }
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

SettingsContents ReadSettingsBytes(std::string_view bytes, SettingsStore& store) {
  const SettingsPlan plan = PlanSettings(bytes.substr(0, kHeadSize), bytes.size());
  PrepareTables(plan, store);
  DecodeRecords(plan, bytes.data() + plan.recordsStart, store);
  return plan.contents;
}

bool SettingsContents::Whole() const {
  return countersRead && connectionsAnnounced >= 0 && fieldsAnnounced >= 0 &&
         connections == static_cast<std::size_t>(connectionsAnnounced) &&
         fields == static_cast<std::size_t>(fieldsAnnounced);
}

std::string SettingsContents::Shortage() const {
  if (!countersRead) return "ends before its counters";
  if (connectionsAnnounced < 0 || fieldsAnnounced < 0) {
    return "has counters below -1 (" + std::to_string(connectionsAnnounced - 1) + " and " +
           std::to_string(fieldsAnnounced - 1) + ")";
  }
  return "ends before its records: it announces " +
         Count(connectionsAnnounced, "connection", "connections") + " and " +
         Count(fieldsAnnounced, "Link", "Links") + ", and holds " +
         Count(static_cast<long>(connections), "connection", "connections") + " and " +
         Count(static_cast<long>(fields), "Link", "Links") + " whole";
}

SaveResult SaveSettingsWith(const std::string& path, const SaveDecider& decide, bool readCurrent) {
  try {
    return WriteSettingsFile(path, decide, readCurrent);
  } catch (const SettingsFailure& failure) {
    ReportError(failure.number, failure.description, "Saving Settings");
  } catch (const std::exception& e) {
    ReportError(7, e.what(), "Saving Settings");
  }
  return SaveResult::Failed;
}

bool SaveSettings(const std::string& path, const SettingsStore& store) {
  // Written over whatever the file holds: no need to read it.
  return SaveSettingsWith(
             path,
             [&store](std::string_view) {
               return SaveStep{SaveStep::Kind::Write, &store, {}};
             },
             false) == SaveResult::Saved;
}

void SetSaveStepHook(std::function<void(std::string_view)> hook) {
  g_saveStepHook = std::move(hook);
}

bool LoadSettings(const std::string& path, SettingsStore& store, CutFile cut,
                  SettingsContents* contents) {
  if (!FileExists(path)) return false;
  try {
    ReadSettingsFile(path, store, cut, contents);
    return true;
  } catch (const RefusedFile& refused) {
    ReportError(refused.failure.number, refused.failure.description, "Loading Settings");
  } catch (const SettingsFailure& failure) {
    ReportError(failure.number, failure.description, "Loading Settings");
  } catch (const std::exception& e) {
    ReportError(7, e.what(), "Loading Settings");
  }
  return false;
}

bool SaveSettings(const std::string& path) { return SaveSettings(path, Store()); }
bool LoadSettings(const std::string& path) { return LoadSettings(path, Store()); }

std::chrono::milliseconds SetHeldFileWait(std::chrono::milliseconds wait) {
  return std::exchange(g_heldFileWait, wait);
}

}  // namespace tq
