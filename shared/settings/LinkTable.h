// The rules of the two tables that both programs and the tools apply to Links and
// connections: whether a Link's TableOrQuery is a stored statement, the table list's item
// text, and adding and deleting records with the tables' growth and shrink rules. No window
// code: the configuration window, the runner, aihtool and the check call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/settings/modDataStorage.h"

namespace tq {

// True when `tableOrQuery` is a stored statement rather than a table name: upper-cased, it
// begins with "SELECT" at its very first character. A leading blank makes it a table name;
// "SELECT" followed by a line break, a tab or anything else still counts as a statement.
bool IsStoredStatement(std::string_view tableOrQuery);

// The table list's item for a table: its name, padded with blanks to 40 characters when the
// name is shorter than 35, the separator (character 11) and the table's type.
std::string TableItemText(std::string_view name, std::string_view type);

// The table name of a table list item: the text before its first separator, trimmed of
// blanks; the whole text, trimmed, when there is no separator or it stands first.
std::string TableNameOf(std::string_view item);

// Link `index` (connection `index`) of the table; an index outside the allocated records
// throws ComError 9 "Subscript out of range" with `source`, as an array did.
FieldDefinition& LinkAt(SettingsStore& store, std::int16_t index, const std::string& source);
ConnectionRecord& ConnectionAt(SettingsStore& store, std::int16_t index, const std::string& source);

// The most Links (and connections) a table can hold: its counter is 16-bit.
inline constexpr std::int32_t kMaxRecords = 32768;

// Takes the record after the last Link for a new Link and returns its index: the counter grows
// by one, and the table grows to five spare records ahead once the new Link takes the last
// allocated one. Returns nothing, changing nothing, when the table is full.
std::optional<std::int16_t> AddLink(SettingsStore& store);

// Gives back the record AddLink took last (the counter shrinks by one; nothing else changes).
void GiveBackNewLink(SettingsStore& store);

// Deletes Link `index`: every later Link moves down by one, the counter shrinks by one, and
// once more than ten allocated records stand unused the table shrinks to two spare records.
// An index outside 0..LastFieldIndex changes nothing and returns false.
bool DeleteLink(SettingsStore& store, std::int16_t index);

// Adds a connection after the last one (name and scrambled connection string cut to their
// widths) and returns its index; the table grows by five spare records as the Links' does.
// Returns nothing, changing nothing, when the table is full.
std::optional<std::int16_t> AddConnection(SettingsStore& store, std::string_view name,
                                          std::string_view scrambledConnectString);

}  // namespace tq
