// Any text parses without fault, and what the writer makes of it parses back to the same keys
// and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/platform/registry/HiveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tq::hive::HiveText hive = tq::hive::ParseHive(text);
  const tq::hive::HiveText again = tq::hive::ParseHive(tq::hive::WriteHive(hive));
  if (!(again == hive)) std::abort();
  for (const auto& key : hive.keys) {
    if (!hive.KeyOrDescendantExists(key.name)) std::abort();
  }
  return 0;
}
