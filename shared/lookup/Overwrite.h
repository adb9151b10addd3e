// Whether a Link's value goes into an index field that already holds one: always (the
// default), or only into a field that is empty, so that what a clerk typed stays. A
// workstation's choice, in the registry value Lookup\Overwrite ("Always" or "Empty").
#pragma once

#include <string>
#include <string_view>

namespace tq::runner {

enum class OverwriteMode { kAlways, kEmpty };

inline constexpr const char* kOverwriteSection = "Lookup";
inline constexpr const char* kOverwriteName = "Overwrite";

struct OverwritePreference {
  OverwriteMode mode = OverwriteMode::kAlways;
  std::string stored;  // the registry's text, "" when there is none
  bool known = true;   // false: a text that is neither "Always" nor "Empty", read as "Always"
};

// The preference a stored text gives (case does not matter, blanks around it neither).
OverwritePreference OverwritePreferenceOf(std::string_view stored);
// The workstation's preference, from the registry.
OverwritePreference ReadOverwritePreference();

const char* OverwriteModeName(OverwriteMode mode);

// Whether a field's text holds a value: anything but blanks.
bool HoldsValue(std::string_view fieldText);
// Whether a Link's value stays out of a field that holds `current`.
bool KeepsField(OverwriteMode mode, std::string_view current);
// The step trace's words for a field kept.
std::string KeptTraceText(std::string_view current);
// The step trace's words for a stored preference that is not known.
std::string UnknownPreferenceTraceText(std::string_view stored);

}  // namespace tq::runner
