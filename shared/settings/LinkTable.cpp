// The table rules shared by the programs and the tools (LinkTable.h).
#include "shared/settings/LinkTable.h"

#include <algorithm>
#include <limits>

#include "shared/platform/AnsiText.h"
#include "shared/platform/ComError.h"
#include "shared/platform/format/AnsiCase.h"

namespace tq {

namespace {

constexpr char kTableTypeSeparator = '\x0b';  // between a table's name and its type
constexpr std::size_t kTableNameWidth = 40;
constexpr std::size_t kTableNamePadBelow = 35;  // names this long or longer are not padded
constexpr std::int16_t kLastIndex = std::numeric_limits<std::int16_t>::max();

// Takes the slot after `last` and grows `records` to five spare slots ahead once the new
// slot is the last allocated one. A table smaller than its counter (none allocated yet) grows
// the same way rather than letting the new record fall outside it.
template <typename Record>
std::optional<std::int16_t> TakeNextSlot(std::vector<Record>& records, std::int16_t& last) {
  if (last >= kLastIndex) return std::nullopt;
  ++last;
  const auto highest = static_cast<std::int64_t>(records.size()) - 1;
  if (last >= highest) records.resize(static_cast<std::size_t>(last) + 6);
  return last;
}

template <typename Record>
Record& Slot(std::vector<Record>& records, std::int16_t index, const std::string& source) {
  if (index < 0 || static_cast<std::size_t>(index) >= records.size())
    throw ComError(9, "Subscript out of range", source);
  return records[static_cast<std::size_t>(index)];
}

}  // namespace

bool IsStoredStatement(std::string_view tableOrQuery) {
  return StartsWithTextNoCase(tableOrQuery, "SELECT");
}

std::string TableItemText(std::string_view name, std::string_view type) {
  std::string item(name);
  if (item.size() < kTableNamePadBelow) item.resize(kTableNameWidth, ' ');
  item += kTableTypeSeparator;
  item += type;
  return item;
}

std::string TableNameOf(std::string_view item) {
  const std::size_t at = item.find(kTableTypeSeparator);
  return TrimBlanks(at == std::string_view::npos || at == 0 ? item : item.substr(0, at));
}

FieldDefinition& LinkAt(SettingsStore& store, std::int16_t index, const std::string& source) {
  return Slot(store.FieldDefinitions, index, source);
}

ConnectionRecord& ConnectionAt(SettingsStore& store, std::int16_t index,
                               const std::string& source) {
  return Slot(store.Connections, index, source);
}

std::optional<std::int16_t> AddLink(SettingsStore& store) {
  return TakeNextSlot(store.FieldDefinitions, store.LastFieldIndex);
}

void GiveBackNewLink(SettingsStore& store) {
  if (store.LastFieldIndex >= 0) --store.LastFieldIndex;
}

bool DeleteLink(SettingsStore& store, std::int16_t index) {
  auto& links = store.FieldDefinitions;
  const auto last =
      std::min<std::int64_t>(store.LastFieldIndex, static_cast<std::int64_t>(links.size()) - 1);
  if (index < 0 || index > last) return false;
  std::move(links.begin() + index + 1, links.begin() + last + 1, links.begin() + index);
  --store.LastFieldIndex;
  // Give back spare records once more than ten stand unused, keeping two ahead.
  const auto highest = static_cast<std::int64_t>(links.size()) - 1;
  if (store.LastFieldIndex < highest - 10)
    links.resize(static_cast<std::size_t>(std::max<std::int64_t>(store.LastFieldIndex, -1) + 3));
  return true;
}

std::optional<std::int16_t> AddConnection(SettingsStore& store, std::string_view name,
                                          std::string_view scrambledConnectString) {
  const auto index = TakeNextSlot(store.Connections, store.LastConnectionIndex);
  if (!index) return std::nullopt;
  ConnectionRecord& record = store.Connections[static_cast<std::size_t>(*index)];
  record.Name = name;
  record.ConnectString = scrambledConnectString;
  return index;
}

}  // namespace tq
