// The text of one hive file, parsed into keys and values and written back.
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\Software\Quintavelle\AX Trelawneyquill\Settings]
//     "Location"="/srv/share/lookup.aih"
//     "Count"=dword:00000007
//     "Multi"=hex(7):61,00,62,00,00,00
//
// Strings escape "\" and the double quote with a backslash. "dword:" is a REG_DWORD of eight
// hex digits, "qword:" a REG_QWORD of up to sixteen, "hex(N):" the exact bytes of a value of
// type N, "hex:" alone type 3 (REG_BINARY); a hex list may end in a comma and go on over lines
// ending in "\". Blanks may stand around "=". A REG_SZ that is not "text + one NUL" (or holds a
// line break) is written in the hex(1) form, so its bytes come back exactly. "@" is the key's
// unnamed value. LF and CR LF are read, CR LF is written.
//
// The files regedit exports by default are read too: UTF-16LE with a byte-order mark and the
// header "Windows Registry Editor Version 5.00", whose hex(1), hex(2) and hex(7) lists hold
// UTF-16 text. Texts are taken into the ANSI code page ("?" for what it cannot hold), and such
// a file is written back in its own form.
//
// A write changes only what it changes: a value keeps the very line it was read from until it
// is set anew, and every line that fits no form (comments, forms this reader does not know) is
// kept verbatim in its place.
//
// Key and value names match without regard to case in the ANSI code page and keep the case
// they were first written with. Nothing here throws except std::bad_alloc.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform/registry/RegistryHive.h"

namespace tq::hive {

struct NamedValue {
  std::string name;  // empty for the key's unnamed value ("@")
  RegValue value;
  // The line (lines, joined by CR LF) the value was read from, written back as it stands
  // while the value is unchanged; empty for a value set since.
  std::string line{};
  // A line that fits no form: only `line` counts, and no lookup finds it.
  bool unparsed = false;
  // Values are equal by name and contents; the form of a parsed line does not count.
  bool operator==(const NamedValue& o) const {
    return unparsed == o.unparsed &&
           (unparsed ? line == o.line : name == o.name && value == o.value);
  }
};

struct Key {
  std::string name;  // the whole name as written between the brackets, root included
  std::vector<NamedValue> values;
  bool operator==(const Key&) const = default;
};

// The keys of one file in file order. A key named twice is one key (later values win).
struct HiveText {
  std::vector<Key> keys;
  std::vector<std::string> preamble;  // lines that fit no form before the first key
  bool version5 = false;              // "Windows Registry Editor Version 5.00"
  bool utf16 = false;                 // UTF-16LE with a byte-order mark
  bool operator==(const HiveText&) const = default;

  // The key of that exact name (case aside), or nullptr.
  Key* FindKey(std::string_view name);
  const Key* FindKey(std::string_view name) const;
  // True when the key is written or some key below it is.
  bool KeyOrDescendantExists(std::string_view name) const;
  // Adds each missing key from the root down; returns the last one.
  Key& CreateKeyPath(std::string_view rootName, std::string_view path);
  // Removes the key and every key below it; false when there was none.
  bool DeleteKeyTree(std::string_view name);
};

HiveText ParseHive(std::string_view text);

// A hive read for look-ups: where each key's lines lie, found in one pass over the text, and
// a key's values parsed only when it is asked for. It finds exactly the keys and values that
// ParseHive finds, without building them all: a hive of many keys reads in little more than
// the time its bytes take to read.
class HiveLookup {
 public:
  HiveLookup() = default;
  explicit HiveLookup(std::string fileBytes);
  // The key of that name (case aside) as ParseHive gives it, or nothing.
  std::optional<Key> FindKey(std::string_view name) const;
  // True when the key is written or some key below it is.
  bool KeyOrDescendantExists(std::string_view name) const;

  // Look-ups made by going through every key line before the index by name is built: a run
  // that reads a value or two of a hive pays nothing for an index it would not use.
  static constexpr unsigned kLookupsBeforeIndex = 4;

 private:
  struct Section {
    std::size_t nameAt, nameSize;  // the name between the brackets
    std::size_t begin, end;        // the key's line and the lines that belong to it
  };
  struct Slot {
    std::uint64_t hash;
    std::size_t section;
  };
  // Whether the key line of `section` names `name` (case aside).
  bool Names(const Section& section, std::string_view name) const;
  std::uint64_t Hash(std::string_view name) const;
  void BuildIndex() const;

  std::string text_;
  bool version5_ = false;
  bool asciiFolding_ = false;  // the code page folds A-Z as ASCII does, and nothing else below 0x80
  std::array<unsigned char, 256> lower_{};
  std::vector<Section> sections_;
  // Built once, by the look-up that finds enough made before it; look-ups may come from
  // several threads.
  mutable std::atomic<unsigned> lookups_{0};
  mutable std::once_flag indexed_;
  // The sections by the top `bits_` bits of their names' hashes: bucket b holds slots_
  // bucketStart_[b] to bucketStart_[b + 1] - 1, in file order.
  mutable unsigned bits_ = 4;
  mutable std::vector<std::size_t> bucketStart_;
  mutable std::vector<Slot> slots_;
};
std::string WriteHive(const HiveText& hive);

// Case folding of the ANSI code page (Windows-1252 letters: ASCII and Latin-1 with the
// few letters of 0x80-0x9F), for matching names.
bool NamesEqual(std::string_view a, std::string_view b);

// "Software\\Quintavelle\\" -> "Software\Quintavelle"; empty when the path has an empty part
// inside or holds a line break, with `valid` set to false.
std::string NormalizeKeyPath(std::string_view path, bool& valid);

// The value of that name (case aside), never a line that fits no form; or nullptr.
NamedValue* FindValue(Key& key, std::string_view name);
const NamedValue* FindValue(const Key& key, std::string_view name);

}  // namespace tq::hive
