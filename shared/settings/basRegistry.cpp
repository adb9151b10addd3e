// The registry layer over the hive files.
#include "shared/settings/basRegistry.h"

#include <cmath>
#include <limits>
#include <optional>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Locale.h"

namespace tq {

// The alternatives are checked in order: text, then integer, then list. For example, -2 gives
// "-2", and {"a","bc"} gives "a".
std::string RegistryDataText(const RegistryData& data) {
  if (const auto* text = std::get_if<std::string>(&data)) return *text;
  if (const auto* number = std::get_if<std::int32_t>(&data)) return std::to_string(*number);
  const auto& list = std::get<std::vector<std::string>>(data);
  return list.empty() ? std::string() : list.front();
}

bool KeyExists(RegRoot root, const std::string& path) { return HiveKeyExists(root, path); }

void CreateKey(RegRoot root, const std::string& path) { HiveCreateKey(root, path); }

RegistryData ReadRegistryValue(RegRoot root, const std::string& path, const std::string& name) {
  const std::optional<RegValue> value = HiveReadValue(root, path, name);
  // A missing key or value reads as empty text, the same as an unreadable type. Callers cannot
  // tell the two apart.
  if (!value) return std::string();
  const std::string& data = value->data;
  switch (value->type) {
    case kRegSz:
      // Only one trailing NUL is dropped. "ab\0\0" reads as "ab\0", and text stored without a NUL
      // comes back as it is.
      if (!data.empty() && data.back() == '\0') return data.substr(0, data.size() - 1);
      return data;
    case kRegMultiSz: {
      // Texts up to the empty text that ends the list (or the end of the bytes).
      std::vector<std::string> texts;
      std::size_t pos = 0;
      // Trace of "a\0bc\0\0": "a" ends at 1, "bc" ends at 4, and at 5 the NUL starts an empty
      // text, which stops the loop. For "a\0b" the last find fails, so "b" runs to the end of the
      // bytes.
      while (pos < data.size()) {
        const std::size_t nul = data.find('\0', pos);
        const std::size_t end = nul == std::string::npos ? data.size() : nul;
        if (end == pos) break;
        texts.push_back(data.substr(pos, end - pos));
        pos = end + 1;
      }
      return texts;
    }
    case kRegDword: {
      // A query into four bytes: more data fails, less leaves the high bytes zero.
      if (data.size() > 4) return std::string();
      std::uint32_t n = 0;
      for (std::size_t i = 0; i < data.size(); ++i) {
        // The bytes are little-endian: byte i shifts by 8*i. fe ff ff ff gives 0xFFFFFFFE, which
        // is -2 as a signed value, and a lone 05 gives 5.
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
      }
      return static_cast<std::int32_t>(n);
    }
    default:
      return std::string();
  }
}

void WriteRegistryValue(RegRoot root, const std::string& path, const std::string& name,
                        const std::string& value) {
  if (const auto number = ParseLocaleNumber(value, UserLocale())) {
    // With the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
    const double whole = std::nearbyint(*number);  // the default rounding is half to even
    // The range check comes before the cast, because casting an out-of-range double to int32 is
    // undefined. "4294967296" fails the check and is stored as text.
    if (whole >= std::numeric_limits<std::int32_t>::min() &&
        whole <= std::numeric_limits<std::int32_t>::max()) {
      const auto n = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole));
      std::string bytes;
      // The four bytes are written low first, the same order ReadRegistryValue reassembles.
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
      HiveWriteValue(root, path, name, RegValue{kRegDword, bytes});
      return;
    }
    // Too large for four bytes: kept as the text it is rather than cut.
  }
  // The appended NUL is the one ReadRegistryValue strips. Any NULs inside the text, or one already
  // at its end, therefore come back whole.
  HiveWriteValue(root, path, name, RegValue{kRegSz, value + '\0'});
}

std::string PreferenceKeyPath(const std::string& section, const std::string& application) {
  const std::string& app = application.empty() ? ProgramTitle() : application;
  return "Software\\" + std::string("Quintavelle") + "\\" + app + "\\" + section;
}

// Reads only the machine root. An empty stored text gives the default, just as a missing value
// does, but a DWORD 0 reads as "0".
std::string GetRegSetting(const std::string& section, const std::string& key,
                          const std::string& defaultValue, const std::string& application) {
  const std::string text = RegistryDataText(
      ReadRegistryValue(HKEY_LOCAL_MACHINE, PreferenceKeyPath(section, application), key));
  return text.empty() ? defaultValue : text;
}

void SaveRegSetting(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& application) {
  const std::string path = PreferenceKeyPath(section, application);
  // The key is created before the write, so the first save under a new section also makes the key
  // path.
  if (!KeyExists(HKEY_LOCAL_MACHINE, path)) CreateKey(HKEY_LOCAL_MACHINE, path);
  WriteRegistryValue(HKEY_LOCAL_MACHINE, path, key, value);
}

void SaveRegSettingText(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& application) {
  const std::string path = PreferenceKeyPath(section, application);
  if (!KeyExists(HKEY_LOCAL_MACHINE, path)) CreateKey(HKEY_LOCAL_MACHINE, path);
  // The value skips WriteRegistryValue, so "000" stays the text "000" instead of becoming DWORD 0.
  HiveWriteValue(HKEY_LOCAL_MACHINE, path, key, RegValue{kRegSz, value + '\0'});
}

bool SaveRegSettingTextWhenChanged(const std::string& section, const std::string& key,
                                   const std::string& value, const std::string& application) {
  const std::optional<RegValue> now =
      HiveReadValue(HKEY_LOCAL_MACHINE, PreferenceKeyPath(section, application), key);
  // The comparison is on type and bytes together. A stored DWORD 7 differs from the text "7", so
  // it gets rewritten as text.
  if (now && *now == RegValue{kRegSz, value + '\0'}) return false;
  SaveRegSettingText(section, key, value, application);
  return true;
}

}  // namespace tq
