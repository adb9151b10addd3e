// The settings scrambler.
#include "shared/settings/modEncryption.h"

#include "shared/platform/ComError.h"
#include "shared/settings/basRegistry.h"

namespace tq {
namespace {

// All four keys live under the "Scrambler" section; builtIn is the fallback passed to
// GetRegSetting.
std::string ScramblerKey(const char* value, const char* builtIn) {
  return GetRegSetting("Scrambler", value, builtIn, kRegistryApplication);
}

}  // namespace

std::string ConnectStringKey() { return ScramblerKey("ConnectStringKey", "walnutharborquietlyx"); }
std::string UserNameKey() { return ScramblerKey("UserNameKey", "copperfennel"); }
std::string PasswordKey() { return ScramblerKey("PasswordKey", "quartzlantern"); }
std::string DefaultScramblerKey() { return ScramblerKey("DefaultKey", "pwoeiruthgkza"); }

std::string ScrambleText(std::string_view text, std::string_view key) {
  std::string defaultKey;
  // The default key is kept in a local string so that key, a view, still points at live storage
  // after the assignment.
  if (key.empty()) {
    defaultKey = DefaultScramblerKey();
    key = defaultKey;
  }
  std::string result(text);
  const std::size_t length = key.size();
  // The 1-based index pairs text character i with key[i % length]: with "xyz", positions 1, 2, 3
  // and 4 use 'y', 'z', 'x' and 'y'. XORing twice with the same byte restores it, so scrambling
  // also unscrambles.
  for (std::size_t i = 1; i <= result.size(); ++i) {
    // Both operands go through unsigned char so codes above 127 are XORed as plain bytes.
    result[i - 1] = static_cast<char>(static_cast<unsigned char>(result[i - 1]) ^
                                      static_cast<unsigned char>(key[i % length]));
  }
  return result;
}

std::string PlainConnectString(const SettingsStore& store, std::int16_t connection) {
  if (connection < 0 || static_cast<std::size_t>(connection) >= store.Connections.size()) {
    throw ComError(9, "Subscript out of range");
  }
  // Trimming is done on the stored, still scrambled text, so a character that scrambles to a blank
  // at either end is lost.
  return ScrambleText(
      store.Connections[static_cast<std::size_t>(connection)].ConnectString.Trimmed(),
      ConnectStringKey());
}

std::string PlainConnectString(std::int16_t connection) {
  return PlainConnectString(Store(), connection);
}

}  // namespace tq
