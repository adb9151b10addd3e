// Feeds arbitrary bytes to the text handling of the data access layer: stored connection
// strings, error classification and decimal texts from drivers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/platform/odbc/Connection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string driver = tq::DriverConnectString(text);
  // The driver form never grows by more than one ";" per pair, and is stable.
  if (driver.size() > text.size() + text.size() / 2 + 10) __builtin_trap();
  if (tq::DriverConnectString(driver).size() > driver.size() + 1) __builtin_trap();

  std::string_view state = text.substr(0, std::min<std::size_t>(5, text.size()));
  tq::OdbcErrorNumber(state, text.substr(state.size()));

  if (auto digits = tq::CDecimal(text.substr(0, 64))) {
    // C form: optional "-", digits, at most one ".", no trailing zero after it.
    std::size_t i = (*digits)[0] == '-' ? 1 : 0;
    if (i >= digits->size()) __builtin_trap();
    if (digits->find('.') != std::string::npos && digits->back() == '0') __builtin_trap();
  }
  return 0;
}
