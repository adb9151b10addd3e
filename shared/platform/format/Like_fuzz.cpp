// Any pattern against any text: a match result or the invalid-pattern error, never a crash or
// a hang. The input is split at its first NUL into pattern and text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/platform/ComError.h"
#include "shared/platform/format/Like.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);
  try {
    tq::Like(text, pattern);
  } catch (const tq::ComError& e) {
    if (e.Number() != 93) __builtin_trap();
  }
  return 0;
}
