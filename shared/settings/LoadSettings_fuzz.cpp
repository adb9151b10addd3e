// LoadSettings on any bytes written as a settings file: no read or write outside the tables,
// records 0 to Last always present, and saving what was loaded gives back the records read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shared/settings/modDataStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One scratch file per run of the fuzzer, removed when it ends.
  static const struct Scratch {
    std::string path = "/tmp/tq-fuzz-settings-" + std::to_string(::getpid()) + ".aih";
    ~Scratch() { ::unlink(path.c_str()); }
  } scratch;
  const std::string& path = scratch.path;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tq::SettingsStore store;
  tq::LoadSettings(path, store);
  if (store.LastConnectionIndex < -1 || store.LastFieldIndex < -1) std::abort();
  if (static_cast<long>(store.Connections.size()) < store.LastConnectionIndex + 1 ||
      static_cast<long>(store.FieldDefinitions.size()) < store.LastFieldIndex + 1) {
    std::abort();
  }
  // What was loaded writes out and reads back unchanged (the older layout's definitions come
  // back in the current layout with their blank FieldFormat).
  tq::SettingsStore again;
  tq::ReadSettingsBytes(tq::SettingsFileBytes(store), again);
  if (again.LastConnectionIndex != store.LastConnectionIndex ||
      again.LastFieldIndex != store.LastFieldIndex) {
    std::abort();
  }
  for (int i = 0; i <= store.LastFieldIndex; ++i) {
    if (!(again.FieldDefinitions[static_cast<std::size_t>(i)] ==
          store.FieldDefinitions[static_cast<std::size_t>(i)])) {
      std::abort();
    }
  }
  return 0;
}
