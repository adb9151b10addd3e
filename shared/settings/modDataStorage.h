// The settings store: the table of ODBC connections, the table of field definitions (Links)
// and the binary settings file that carries them between workstations.
//
// The file, current layout (integers 16-bit signed little-endian, texts ANSI bytes padded
// with blanks to their width, nothing between fields or records):
//
//     offset  size
//          0    54  SettingsMagic
//         54     2  LastConnectionIndex (-1: none)
//         56     2  LastFieldIndex (-1: none)
//         58  1088  x (LastConnectionIndex + 1) connection records
//      after  1458  x (LastFieldIndex + 1) field definitions
//
// The older layout has no magic: the counters stand at offsets 0 and 2, the connections
// follow from offset 4, and a field definition is 1394 bytes, without FieldFormat. Bytes
// after the last record belong to neither layout and are ignored.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tq {

// A text of fixed width: left-justified, padded with blanks, cut when longer. Any byte may
// stand in it (a scrambled connection string holds NULs and blanks).
template <std::size_t N>
class FixedString {
 public:
  static constexpr std::size_t kWidth = N;

  FixedString() { bytes_.fill(' '); }
  FixedString(std::string_view text) { Assign(text); }    // NOLINT: texts assign as in VB
  FixedString(const std::string& text) { Assign(text); }  // NOLINT
  FixedString(const char* text) { Assign(text); }         // NOLINT

  void Assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    std::copy_n(text.data(), n, bytes_.data());
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(n), bytes_.end(), ' ');
  }
  // All N bytes, padding included.
  std::string_view View() const { return {bytes_.data(), N}; }
  std::string Str() const { return std::string(View()); }
  // Without the blanks at both ends, as every reader of the field uses it.
  std::string Trimmed() const { return std::string(TrimmedView()); }
  // The same, as a view of the field's own bytes.
  std::string_view TrimmedView() const {
    const char* bytes = bytes_.data();
#if defined(__SSE2__)
    if constexpr (N % 16 == 0 && N <= 64) {
      // A narrow field of up to 64 bytes: one bit per byte that is not a blank, sixteen
      // bytes at a time; the text runs from the lowest to the highest.
      const __m128i blanks = _mm_set1_epi8(' ');
      std::uint64_t others = 0;
#pragma GCC unroll 4
      for (std::size_t at = 0; at < N; at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const auto blank =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, blanks)));
        others |= static_cast<std::uint64_t>(~blank & 0xFFFFu) << at;
      }
      if (others == 0) return {bytes, 0};
      const auto first = static_cast<std::size_t>(__builtin_ctzll(others));
      const std::size_t end = 64 - static_cast<std::size_t>(__builtin_clzll(others));
      return {bytes + first, end - first};
    }
#endif
    const std::size_t end = TextEnd();
    std::size_t first = 0;
    while (first < end && bytes[first] == ' ') ++first;
    return {bytes + first, end - first};
  }
  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }

  bool operator==(const FixedString&) const = default;

 private:
  // Where the text ends: after its last byte that is not a blank (0 for a blank field).
  std::size_t TextEnd() const {
    const char* bytes = bytes_.data();
    if constexpr (N >= 256) {
      // A wide field (a table name or statement of 1,024 bytes) mostly holds a few words:
      // each blank is found, and the rest after it compared with blanks, a block at a time.
      static const std::array<char, N> kBlanks = [] {
        std::array<char, N> blanks;
        blanks.fill(' ');
        return blanks;
      }();
      std::size_t at = 0;
      while (at < N) {
        const void* blank = std::memchr(bytes + at, ' ', N - at);
        if (!blank) return N;
        at = static_cast<std::size_t>(static_cast<const char*>(blank) - bytes);
        if (std::memcmp(bytes + at, kBlanks.data(), N - at) == 0) return at;
        ++at;
      }
      return N;
    } else {
      // The blanks at the end are skipped eight at a time.
      std::size_t end = N;
      constexpr std::uint64_t kBlankWord = 0x2020202020202020ULL;
      while (end >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + end - 8, 8);
        if (word != kBlankWord) break;
        end -= 8;
      }
      while (end > 0 && bytes[end - 1] == ' ') --end;
      return end;
    }
  }

  std::array<char, N> bytes_;
};

struct ConnectionRecord {
  FixedString<64> Name;
  FixedString<1024> ConnectString;  // scrambled with the connection-string key
  bool operator==(const ConnectionRecord&) const = default;
};

struct FieldDefinition {
  std::int16_t AppId = 0;
  std::int16_t KeyFieldId = 0;
  std::int16_t TargetFieldId = 0;
  FixedString<1024> TableOrQuery;
  FixedString<64> SearchColumn;
  FixedString<64> SourceColumn;
  std::int16_t ConnectionIndex = 0;
  std::int16_t DataFormat = 0;  // 0 leave alone, 1 parse word after, 2 skip if equals
  FixedString<100> DataFormatText;
  std::int16_t PrefixType = 0;  // 0 from a field, 1 fixed text
  FixedString<64> PrefixValue;
  std::int16_t SuffixType = 0;
  FixedString<64> SuffixValue;
  FixedString<64> FieldFormat;
  bool operator==(const FieldDefinition&) const = default;
};

inline constexpr std::string_view SettingsMagic =
    "^&^^& Quintavelle - Trelawneyquill Settings v1.1 &^^&^";

// Record sizes in the file.
inline constexpr std::size_t kConnectionRecordSize = 1088;
inline constexpr std::size_t kFieldDefinitionSize = 1458;
inline constexpr std::size_t kOlderFieldDefinitionSize = 1394;

// The two layouts of the file.
enum class SettingsLayout { Current, Older };

// Records 0 to Last are in use; slots beyond Last are spare and never written.
struct SettingsStore {
  std::vector<ConnectionRecord> Connections;
  std::vector<FieldDefinition> FieldDefinitions;
  std::int16_t LastConnectionIndex = -1;
  std::int16_t LastFieldIndex = -1;
};

// The program's one store; empty (both counters -1) at start.
SettingsStore& Store();

// Writes the store to `path` (ANSI text; a drive-letter path lies in the machine directory,
// see MapWindowsPath) in the current layout: to a temporary file made anew beside it (a name
// nobody could have planted a link at), renamed over it, while an exclusive flock on the old
// file tells other programs that it is held. The file keeps the mode it had; a new one takes
// the umask's, also when the save is killed or races another (the file is made with that
// mode before it is locked). The new file is unnamed until it is complete where the file
// system allows; a named one left by a killed save is removed by the next save. Through a
// symbolic link the file it points at is replaced and the link stays.
// Waits up to 10 seconds for a file another program holds. Failures, the time-out (-5422)
// included, go to ReportError; the old file then stays as it was. Never throws. True when the
// file was written, false after a failure.
bool SaveSettings(const std::string& path);
bool SaveSettings(const std::string& path, const SettingsStore& store);

// A save decided under the file's exclusive lock, from the bytes the file holds then.
struct SaveStep {
  enum class Kind {
    Write,     // `store` is written
    Stop,      // nothing is written
    AskFirst,  // `ask` runs with the lock let go; it returns true to decide again, false to stop
  } kind = Kind::Write;
  const SettingsStore* store = nullptr;  // kept alive by the decider
  std::function<bool()> ask;
};
using SaveDecider = std::function<SaveStep(std::string_view current)>;

enum class SaveResult { Saved, Stopped, Failed };

// SaveSettings with what is written decided by `decide`, called under the lock with the
// file's bytes (empty for a new or empty file; always empty when `readCurrent` is false). A
// save that is stopped writes nothing and reports nothing; a failure is reported as
// SaveSettings reports it. Never throws.
SaveResult SaveSettingsWith(const std::string& path, const SaveDecider& decide,
                            bool readCurrent = true);

// Tests only: called at each step of a save: "locked", "writing", "written".
void SetSaveStepHook(std::function<void(std::string_view step)> hook);

// What a settings file holds against what its counters announce.
struct SettingsContents {
  SettingsLayout layout = SettingsLayout::Current;
  bool countersRead = false;      // the file reaches past its two counters
  long connectionsAnnounced = 0;  // LastConnectionIndex + 1 as the file says
  long fieldsAnnounced = 0;       // LastFieldIndex + 1 as the file says
  std::size_t connections = 0;    // whole connection records present, up to the counter
  std::size_t fields = 0;         // whole definitions present after all the connections
  // Every record the counters announce is there, and the counters name tables (-1 or more).
  bool Whole() const;
  // What is wrong with a file that is not whole, for a message: "ends before ...".
  std::string Shortage() const;
};

// What to do with a file that is not whole (cut short, a foreign file, counters below -1).
enum class CutFile {
  Refuse,            // a failed load: reported, the store left as it was
  TakeWholeRecords,  // the whole records are taken, the rest counts as not there
};

// Replaces the store with the file at `path`, current or older layout. A missing or empty
// file leaves the store as it is. Waits up to 10 seconds for a held file; on time-out (-5423,
// through ReportError) both tables are left empty. A file that is not whole is refused by
// default: one report naming the file and what it lacks, and the store stays as it was, so a
// later save cannot write a shorter file over it unasked. Never throws. True when the file was
// read (under TakeWholeRecords also when only its whole records were); false when there was
// nothing to read or the read failed (and was reported). `contents`, when given, receives what
// the file held.
bool LoadSettings(const std::string& path);
bool LoadSettings(const std::string& path, SettingsStore& store, CutFile cut = CutFile::Refuse,
                  SettingsContents* contents = nullptr);

// How long the two operations wait for a file another program holds: 10 seconds, unless a
// test shortens the wait. Returns the wait it replaces.
std::chrono::milliseconds SetHeldFileWait(std::chrono::milliseconds wait);

// The bytes SaveSettings writes. Counters below -1 count as -1, and a counter beyond its
// table counts as the table's last slot, so the file always holds what its counters say.
std::string SettingsFileBytes(const SettingsStore& store);

// Which layout LoadSettings finds in these bytes.
SettingsLayout DetectSettingsLayout(std::string_view bytes);

// Fills the store from file bytes with the whole records they hold, as LoadSettings does
// under CutFile::TakeWholeRecords. Counters below -1 count as -1; counters announcing more
// whole records than the bytes hold are lowered to the records present (a cut-off last record
// is dropped), so records 0 to Last are always what the file held. Each table ends with two
// spare blank slots. Returns what the bytes held against their counters.
SettingsContents ReadSettingsBytes(std::string_view bytes, SettingsStore& store);

}  // namespace tq
