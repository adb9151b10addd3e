// The error of the platform's automation objects: a number, a description and a source, as the
// Windows error object carried them. Core code throws it; callers decide by number.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tq {

class ComError : public std::exception {
 public:
  ComError(std::int32_t number, std::string description, std::string source = {});

  std::int32_t Number() const noexcept { return number_; }
  const std::string& Description() const noexcept { return description_; }
  const std::string& Source() const noexcept { return source_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::int32_t number_;
  std::string description_;  // ANSI code page
  std::string source_;       // ANSI code page
};

// Error numbers that callers tell apart.
namespace err {
inline constexpr std::int32_t kObjectVariableNotSet = 91;  // a needed object is missing
inline constexpr std::int32_t kInvalidPattern = 93;        // "Invalid pattern string"
inline constexpr std::int32_t kObjectRequired = 424;       // value used as object never obtained
inline constexpr std::int32_t kCannotCreateObject = 429;   // automation object unreachable
inline constexpr std::int32_t kMemberNotSupported = 438;   // member not supported
inline constexpr std::int32_t kInvalidArgument = -2147024809;  // E_INVALIDARG, 0x80070057
inline constexpr std::int32_t kLoginFailed = -2147217843;      // 0x80040E4D
inline constexpr std::int32_t kTableMissing = -2147217865;     // 0x80040E37
inline constexpr std::int32_t kCommandError = -2147217900;     // 0x80040E14
inline constexpr std::int32_t kUnspecified = -2147467259;      // E_FAIL, 0x80004005
}  // namespace err

}  // namespace tq
