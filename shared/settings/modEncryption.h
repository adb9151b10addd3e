// The settings scrambler: a repeating-key exclusive-or over ANSI character codes, its own
// inverse. It hides stored connection strings and the AX login from a casual look; it is not
// encryption.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/settings/modDataStorage.h"

namespace tq {

// Character i (1-based) of the text is paired with key character (i mod L) + 1. An empty key
// means the default key. The result has exactly the text's length. Never fails.
std::string ScrambleText(std::string_view text, std::string_view key);

// The scrambler keys. Each is a registry setting under HKEY_LOCAL_MACHINE, key
// Software\Quintavelle\AX Trelawneyquill\Scrambler, value "ConnectStringKey", "UserNameKey",
// "PasswordKey" or "DefaultKey", falling back to the key the stored files and registry values were
// made with.
std::string ConnectStringKey();
std::string UserNameKey();
std::string PasswordKey();
std::string DefaultScramblerKey();

// The usable connection string of Connections(connection): ConnectString without blanks at
// both ends, unscrambled with the connection-string key. Throws ComError 9 ("Subscript out of
// range") for an index outside the table.
std::string PlainConnectString(std::int16_t connection);
std::string PlainConnectString(const SettingsStore& store, std::int16_t connection);

}  // namespace tq
