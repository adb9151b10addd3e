// FindLast against a plain forward search, the number forms against strtod, the history's
// lines read and written again, and the dialog log's JSON against a parser. The first byte
// picks the routine.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/diagnostics/History.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/dialogs/DialogLog.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"

namespace {

// The search as the routine describes it: every match, overlapping ones included.
std::int32_t ForwardSearch(std::string_view text, std::string_view find) {
  if (find.size() > text.size() || text.size() < 2) return -1;
  if (find.empty()) return 0;
  std::int32_t last = 0;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(find, from);
    if (at == std::string_view::npos) return last;
    last = static_cast<std::int32_t>(at + 1);
    from = at + 1;
  }
}

void CheckFindLast(std::string_view data) {
  const std::size_t split = data.empty() ? 0 : static_cast<unsigned char>(data[0]) % (data.size());
  const std::string_view find = data.substr(0, split), text = data.substr(split);
  if (tq::FindLast(text, find) != ForwardSearch(text, find)) std::abort();
  if (tq::CurrentEvent != "FindLast()") std::abort();
}

void CheckNumbers(std::string_view data) {
  double value = 0;
  if (data.size() < sizeof value) return;
  std::memcpy(&value, data.data(), sizeof value);
  const std::string general = tq::FormatGeneralNumber(value, tq::LocaleInfo::EnglishUS());
  const std::string step = tq::FormatTraceStep(value, tq::LocaleInfo::EnglishUS());
  (void)tq::FormatGroupedInteger(static_cast<std::int64_t>(value > 0 ? 1 : -1) *
                                     static_cast<std::int64_t>(data.size()) * 1000003,
                                 tq::LocaleInfo::German());
  if (!std::isfinite(value)) return;
  // 15 significant digits read back within rounding. Read as long double: near the largest
  // double, the rounded text lies beyond what a double holds.
  const long double back = std::strtold(general.c_str(), nullptr);
  if (std::fabs(back - static_cast<long double>(value)) >
      std::fabs(static_cast<long double>(value)) * 1e-14L) {
    std::abort();
  }
  if (general.find(' ') != std::string::npos) std::abort();
  const std::size_t point = step.find('.');
  if (point == std::string::npos || step.size() - point != 5) std::abort();
}

void CheckDialogLine(std::string_view data) {
  const tq::ScriptAnswer answer = tq::ParseScriptLine(std::string(data));
  tq::DialogRecord record;
  record.kind = static_cast<tq::DialogKind>(data.size() % 5);
  record.text = std::string(data);
  record.title = answer.value;
  record.answer = tq::Utf8ToAnsi(answer.value);
  const auto parsed = nlohmann::json::parse(tq::DialogRecordJson(record));
  if (parsed["text"] != tq::AnsiToUtf8(record.text)) std::abort();
}

// The history's lines: any text parses without harm, and an entry read from it reads back the
// same once written again; a field's text in UTF-8, its ANSI form included, crosses unchanged.
void CheckHistory(std::string_view data) {
  for (const tq::ReplacedValue& e : tq::ParseHistory(data)) {
    const std::string line = tq::HistoryLine(e);
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
    const auto again = tq::ParseHistory(line);
    if (again.size() != 1) std::abort();
    // Texts that were not UTF-8 are mended on the way; what was UTF-8 stays.
    if (again[0].document != e.document || again[0].field != e.field || again[0].link != e.link)
      std::abort();
  }
  tq::ReplacedValue e;
  e.oldValue = tq::AnsiToUtf8(std::string(data));
  e.newValue = std::string(data.substr(0, data.size() / 2));
  const auto back = tq::ParseHistory(tq::HistoryLine(e));
  if (back.size() != 1 || back[0].oldValue != e.oldValue) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 4) {
    case 0:
      CheckFindLast(data);
      break;
    case 1:
      CheckNumbers(data);
      break;
    case 2:
      CheckHistory(data);
      break;
    default:
      CheckDialogLine(data);
      break;
  }
  return 0;
}
