#include "shared/lookup/Overwrite.h"

#include "shared/platform/AnsiText.h"
#include "shared/platform/format/AnsiCase.h"
#include "shared/settings/basRegistry.h"

namespace tq::runner {

OverwritePreference OverwritePreferenceOf(std::string_view stored) {
  OverwritePreference preference;
  preference.stored = std::string(stored);
  const std::string text = TrimBlanks(stored);
  if (EqualTextNoCase(text, "Empty")) {
    preference.mode = OverwriteMode::kEmpty;
  } else if (!text.empty() && !EqualTextNoCase(text, "Always")) {
    preference.known = false;
  }
  return preference;
}

OverwritePreference ReadOverwritePreference() {
  return OverwritePreferenceOf(
      GetRegSetting(kOverwriteSection, kOverwriteName, "", kRegistryApplication));
}

const char* OverwriteModeName(OverwriteMode mode) {
  return mode == OverwriteMode::kEmpty ? "Empty" : "Always";
}

bool HoldsValue(std::string_view fieldText) { return !TrimBlanks(fieldText).empty(); }

bool KeepsField(OverwriteMode mode, std::string_view current) {
  return mode == OverwriteMode::kEmpty && HoldsValue(current);
}

std::string KeptTraceText(std::string_view current) {
  return "kept: the field holds '" + std::string(current) + "'";
}

std::string UnknownPreferenceTraceText(std::string_view stored) {
  return "Overwrite \"" + std::string(stored) +
         "\" is neither \"Always\" nor \"Empty\": every field is written";
}

}  // namespace tq::runner
