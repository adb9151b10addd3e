// Any text parses without fault, and what the writer makes of it parses back to the same keys
// and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/platform/registry/HiveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tq::hive::HiveText hive = tq::hive::ParseHive(text);
  const tq::hive::HiveText again = tq::hive::ParseHive(tq::hive::WriteHive(hive));
  if (!(again == hive)) std::abort();
  // A look-up through the index finds each key with the values parsing the whole text gave.
  const tq::hive::HiveLookup lookup{std::string(text)};
  for (const auto& key : hive.keys) {
    if (!hive.KeyOrDescendantExists(key.name)) std::abort();
    const auto found = lookup.FindKey(key.name);
    if (!found) std::abort();
    for (const auto& value : key.values) {
      if (value.unparsed) continue;
      const auto* same = tq::hive::FindValue(*found, value.name);
      if (!same || !(same->value == value.value)) std::abort();
    }
  }
  return 0;
}
