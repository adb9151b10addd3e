// FindLast and GetVersionString, the two small shared utilities.
#include <charconv>
#include <cstdint>
#include <new>
#include <vector>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/ComError.h"

namespace tq {

std::int32_t FindLast(std::string_view text, std::string_view find) {
  // CurrentEvent is set before anything else, so the early returns below also leave it marked and
  // any report raised here names this routine.
  CurrentEvent = "FindLast()";
  // The length checks come before the empty-search check, so a text shorter than two characters
  // gives -1 whatever is sought: "a" in "a" is -1, not 1.
  if (find.size() > text.size() || text.size() < 2) return -1;
  if (find.empty()) return 0;
  // Searching forward from one past each match's first character visits overlapping matches
  // too; the last one found is the rightmost start, which is what rfind finds.
  const std::size_t at = text.rfind(find);
  if (at == std::string_view::npos) return 0;
  // The result is at + 1 and must fit in an int32, so a start this far in is reported as Overflow
  // (error 6) and gives 0.
  if (at >= static_cast<std::size_t>(INT32_MAX)) {
    ReportError(6, "Overflow", "FindLast");
    return 0;
  }
  // Positions count from 1, leaving 0 free to mean no match: "abcabc" with "abc" has rfind 3 and
  // gives 4.
  return static_cast<std::int32_t>(at + 1);
}

std::string GetVersionString() {
  CurrentEvent = "GetVersionString()";
  try {
    const std::string& version = ProgramVersion();
    std::vector<unsigned> parts;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = version.find('.', start);
      const std::string_view part = std::string_view(version).substr(
          start, dot == std::string::npos ? std::string::npos : dot - start);
      unsigned n = 0;
      const auto res = std::from_chars(part.data(), part.data() + part.size(), n);
      // Each dot-separated part must be decimal digits from end to end. An empty part ("3..1",
      // ""), a sign ("-1"), a letter ("3.x.1") or a number too large for unsigned all throw Type
      // mismatch.
      if (part.empty() || res.ec != std::errc() || res.ptr != part.data() + part.size()) {
        throw ComError(13, "Type mismatch", "GetVersionString");
      }
      parts.push_back(n);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (parts.size() != 3) throw ComError(13, "Type mismatch", "GetVersionString");
    // Rebuilding from the parsed numbers drops leading zeros: "3.00.0009" parses to 3, 0, 9 and
    // becomes "3.0.9".
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]);
  } catch (const ComError& e) {
    // Both kinds of failure are reported here and fall through to an empty text, so the caller
    // never sees an exception.
    ReportError(e.Number(), e.Description(), e.Source());
  } catch (const std::bad_alloc&) {
    ReportError(7, "Out of memory", "GetVersionString");
  }
  return {};
}

}  // namespace tq
