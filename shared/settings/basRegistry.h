// The registry layer: low-level key and value access over the hive files, and the machine-wide
// preferences under HKEY_LOCAL_MACHINE\Software\Quintavelle\<application>\<section>.
// It reports nothing: a failed read is empty text, a failed write does not happen.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "shared/platform/registry/RegistryHive.h"

namespace tq {

inline constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;

// What a value reads as: text (REG_SZ, and the empty text for anything unreadable), a 32-bit
// integer (REG_DWORD) or the texts of a REG_MULTI_SZ.
using RegistryData = std::variant<std::string, std::int32_t, std::vector<std::string>>;

// The data as one text: the text itself, an integer's decimal digits, the first text of a
// list (every caller wants a single text; an empty list is the empty text).
std::string RegistryDataText(const RegistryData& data);

bool KeyExists(RegRoot root, const std::string& path);
// Creates every missing key along the path.
void CreateKey(RegRoot root, const std::string& path);
// REG_SZ without its one trailing NUL (NULs inside stay), REG_DWORD, REG_MULTI_SZ split at its
// NULs; empty text for a missing key or value and every other type.
RegistryData ReadRegistryValue(RegRoot root, const std::string& path, const std::string& name);
// REG_DWORD when the text reads wholly as a number in the user's locale and, rounded to a
// whole number (half to even), fits 32 bits; REG_SZ (text + NUL) otherwise. Creates the key
// path when needed.
void WriteRegistryValue(RegRoot root, const std::string& path, const std::string& name,
                        const std::string& value);

// "Software\Quintavelle\<application>\<section>"; an empty application stands for the
// running program's title.
std::string PreferenceKeyPath(const std::string& section, const std::string& application = "");

// The preference as text, or `defaultValue` when it reads as empty text.
std::string GetRegSetting(const std::string& section, const std::string& key,
                          const std::string& defaultValue = "",
                          const std::string& application = "");
void SaveRegSetting(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& application = "");
// The same, always as a text value (REG_SZ), for a value that must read back exactly as it
// was written whatever it looks like (a scrambled secret such as "000" is not the number 0).
void SaveRegSettingText(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& application = "");

// SaveRegSettingText, unless the preference already reads as exactly that text (from either
// layer): a value the workstation's preset gives is then not copied into the user's layer,
// where it would stand over every later preset. True when it was written.
bool SaveRegSettingTextWhenChanged(const std::string& section, const std::string& key,
                                   const std::string& value, const std::string& application = "");

// The application name both programs pass.
inline constexpr const char* kRegistryApplication = "AX Trelawneyquill";

}  // namespace tq
