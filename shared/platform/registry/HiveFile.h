// The text of one REGEDIT4 hive file, parsed into keys and values and written back.
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\Software\Quintavelle\AX Trelawneyquill\Settings]
//     "Location"="/srv/share/lookup.aih"
//     "Count"=dword:00000007
//     "Multi"=hex(7):61,00,62,00,00,00
//
// Strings escape "\" and the double quote with a backslash. "dword:" is a REG_DWORD of eight
// hex digits, "hex(N):" the exact bytes of a value of type N, "hex:" alone type 3 (REG_BINARY);
// a hex list may go on over lines ending in "\". A REG_SZ that is not "text + one NUL" (or
// holds a line break) is written in the hex(1) form, so its bytes come back exactly. "@" is
// the key's unnamed value. Lines starting with ";" are comments; LF and CR LF are read, CR LF
// is written. Lines that fit no form are skipped.
//
// Key and value names match without regard to case in the ANSI code page and keep the case
// they were first written with. Nothing here throws except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/platform/registry/RegistryHive.h"

namespace tq::hive {

struct NamedValue {
  std::string name;  // empty for the key's unnamed value ("@")
  RegValue value;
  bool operator==(const NamedValue&) const = default;
};

struct Key {
  std::string name;  // the whole name as written between the brackets, root included
  std::vector<NamedValue> values;
  bool operator==(const Key&) const = default;
};

// The keys of one file in file order. A key named twice is one key (later values win).
struct HiveText {
  std::vector<Key> keys;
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
std::string WriteHive(const HiveText& hive);

// Case folding of the ANSI code page (Windows-1252 letters: ASCII and Latin-1 with the
// few letters of 0x80-0x9F), for matching names.
bool NamesEqual(std::string_view a, std::string_view b);

// "Software\\Quintavelle\\" -> "Software\Quintavelle"; empty when the path has an empty part
// inside or holds a line break, with `valid` set to false.
std::string NormalizeKeyPath(std::string_view path, bool& valid);

const NamedValue* FindValue(const Key& key, std::string_view name);

}  // namespace tq::hive
