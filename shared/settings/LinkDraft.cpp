// The link editor's draft (LinkDraft.h).
#include "shared/settings/LinkDraft.h"

#include "shared/platform/AnsiText.h"
#include "shared/settings/LinkTable.h"

namespace tq {

// Every field starts loaded, so the record is kept byte for byte until a choice touches it. The
// mode follows IsStoredStatement on the stored text, which tests whether it begins with SELECT.
LinkDraft LinkDraft::Edit(std::int16_t index, const FieldDefinition& record) {
  LinkDraft draft;
  draft.index_ = index;
  draft.link_ = record;
  draft.states_.fill(FieldState::kLoaded);
  draft.usesStatement_ = IsStoredStatement(record.TableOrQuery.View());
  // The loaded statement counts as the one the loaded columns were chosen for. Listing it again
  // unchanged therefore keeps them.
  if (draft.usesStatement_) draft.columnsFor_ = record.TableOrQuery.Trimmed();
  // The fixed-text box shows the stored value whatever the type; the column list chooses it
  // only for a prefix taken from a column.
  const auto affix = [](std::int16_t type, const FixedString<64>& value) {
    // Worked example from Link 0: type 0 with "TITLE" gives column "TITLE" and text "TITLE". Link
    // 1: type 1 with "Dr" gives column "" and text "Dr".
    return Affix{type, type == 0 ? value.Trimmed() : std::string(), value.Trimmed()};
  };
  draft.prefix_ = affix(record.PrefixType, record.PrefixValue);
  draft.suffix_ = affix(record.SuffixType, record.SuffixValue);
  return draft;
}

// A new draft has no index, so StoreDraft appends it through AddLink. Every field is cleared, so
// Missing names all seven required fields until each is chosen.
LinkDraft LinkDraft::New() {
  LinkDraft draft;
  draft.states_.fill(FieldState::kCleared);
  return draft;
}

// Each accessor returns the trimmed text only in its own mode and "" otherwise. A comparison made
// in the wrong mode can then never match a real name.
std::string LinkDraft::Table() const {
  return usesStatement_ ? std::string() : link_.TableOrQuery.Trimmed();
}

std::string LinkDraft::Statement() const {
  return usesStatement_ ? link_.TableOrQuery.Trimmed() : std::string();
}

// Clearing an affix resets it to type 0 with an empty column. StoreAffix then writes type 0 and an
// empty value into the record.
void LinkDraft::Clear(LinkField field) {
  Set(field, FieldState::kCleared);
  switch (field) {
    case LinkField::kApp:
      link_.AppId = 0;
      break;
    case LinkField::kKeyField:
      link_.KeyFieldId = 0;
      break;
    case LinkField::kConnection:
      link_.ConnectionIndex = 0;
      break;
    case LinkField::kTableOrQuery:
      link_.TableOrQuery = "";
      break;
    case LinkField::kSearchColumn:
      link_.SearchColumn = "";
      break;
    case LinkField::kSourceColumn:
      link_.SourceColumn = "";
      break;
    case LinkField::kPrefix:
      prefix_ = {};
      StoreAffix(prefix_, link_.PrefixType, link_.PrefixValue);
      break;
    case LinkField::kSuffix:
      suffix_ = {};
      StoreAffix(suffix_, link_.SuffixType, link_.SuffixValue);
      break;
    case LinkField::kFieldFormat:
      link_.FieldFormat = "";
      break;
    case LinkField::kTargetField:
      link_.TargetFieldId = 0;
      break;
    case LinkField::kDataFormat:
      link_.DataFormat = 0;
      break;
    case LinkField::kDataFormatText:
      link_.DataFormatText = "";
      break;
  }
}

// Example from Link 0 after a connection change: prefix type 0 "TITLE" becomes cleared with an
// empty value, while suffix type 1 "/X" keeps its loaded state and bytes.
void LinkDraft::ClearColumns() {
  Clear(LinkField::kSearchColumn);
  Clear(LinkField::kSourceColumn);
  // A prefix taken from a column loses its column; a fixed text is no column and stays.
  const auto clearColumn = [this](Affix& affix, LinkField field, std::int16_t& type,
                                  FixedString<64>& value) {
    affix.column.clear();
    // Only a column affix (type 0) is marked cleared and rewritten. Any other type keeps its state
    // and record value; only its hidden column choice is dropped.
    if (affix.type != 0) return;
    Set(field, FieldState::kCleared);
    StoreAffix(affix, type, value);
  };
  clearColumn(prefix_, LinkField::kPrefix, link_.PrefixType, link_.PrefixValue);
  clearColumn(suffix_, LinkField::kSuffix, link_.SuffixType, link_.SuffixValue);
}

void LinkDraft::StoreAffix(const Affix& affix, std::int16_t& type, FixedString<64>& value) {
  type = affix.type;
  // Type 0 stores the column and any other type stores the text. A loaded out-of-range type such
  // as 7 therefore stores the text box once touched.
  value = affix.type == 0 ? affix.column : affix.text;
}

void LinkDraft::TouchAffix(LinkField field) {
  // The whole affix is written even when only its type, column or text changed. Switching the type
  // thus also stores whichever part that type takes.
  Set(field, FieldState::kChosen);
  if (field == LinkField::kPrefix)
    StoreAffix(prefix_, link_.PrefixType, link_.PrefixValue);
  else
    StoreAffix(suffix_, link_.SuffixType, link_.SuffixValue);
}

void LinkDraft::ChooseApp(std::int16_t appId) {
  // An equal value on a loaded or chosen field returns early, so dependants survive. A cleared
  // field is always taken, even when the id equals the 0 that Clear left.
  if (State(LinkField::kApp) != FieldState::kCleared && link_.AppId == appId) return;
  link_.AppId = appId;
  Set(LinkField::kApp, FieldState::kChosen);
  // Key and target name fields of one application, so a new application invalidates both.
  Clear(LinkField::kKeyField);
  Clear(LinkField::kTargetField);
}

void LinkDraft::ChooseKeyField(std::int16_t fieldId) {
  if (State(LinkField::kKeyField) != FieldState::kCleared && link_.KeyFieldId == fieldId) return;
  link_.KeyFieldId = fieldId;
  Set(LinkField::kKeyField, FieldState::kChosen);
}

void LinkDraft::ChooseTargetField(std::int16_t fieldId) {
  if (State(LinkField::kTargetField) != FieldState::kCleared && link_.TargetFieldId == fieldId)
    return;
  link_.TargetFieldId = fieldId;
  Set(LinkField::kTargetField, FieldState::kChosen);
}

void LinkDraft::ChooseConnection(std::int16_t index) {
  if (State(LinkField::kConnection) != FieldState::kCleared && link_.ConnectionIndex == index)
    return;
  link_.ConnectionIndex = index;
  Set(LinkField::kConnection, FieldState::kChosen);
  // The table and the columns belong to one connection. Emptying columnsFor_ makes the next
  // listing of any statement clear the columns again.
  Clear(LinkField::kTableOrQuery);
  ClearColumns();
  columnsFor_.clear();
}

void LinkDraft::UseStatement(bool statement) {
  // Selecting the mode already in use clears nothing.
  if (statement == usesStatement_) return;
  usesStatement_ = statement;
  Clear(LinkField::kTableOrQuery);
  ClearColumns();
  columnsFor_.clear();
}

void LinkDraft::ChooseTable(std::string_view storedName) {
  // Leaving statement mode clears the table state first. The comparison below then always fails
  // and the name is stored as chosen.
  if (usesStatement_) UseStatement(false);
  const std::string name = TrimBlanks(storedName);
  // The name is compared trimmed against Table(). For Link 0, choosing "CUSTOMERS" returns here
  // and leaves the columns alone.
  if (State(LinkField::kTableOrQuery) != FieldState::kCleared && Table() == name) return;
  link_.TableOrQuery = name;
  Set(LinkField::kTableOrQuery, FieldState::kChosen);
  ClearColumns();
}

void LinkDraft::TypeStatement(std::string_view text) {
  if (!usesStatement_) UseStatement(true);
  const FixedString<1024> typed(text);
  // The typed text is compared in the record's own form. Columns stay untouched until
  // ListStatementColumns runs.
  if (State(LinkField::kTableOrQuery) != FieldState::kCleared && typed == link_.TableOrQuery)
    return;
  link_.TableOrQuery = typed;
  Set(LinkField::kTableOrQuery, FieldState::kChosen);
}

void LinkDraft::ListStatementColumns() {
  if (!usesStatement_) return;
  const std::string statement = Statement();
  // Both sides are trimmed, so a listing that differs only by surrounding blanks keeps the column
  // choices.
  if (statement == columnsFor_) return;
  ClearColumns();
  columnsFor_ = statement;
}

void LinkDraft::ChooseSearchColumn(std::string_view column) {
  // There is no early return: every column choice marks the field chosen, even when the value is
  // unchanged.
  link_.SearchColumn = column;
  Set(LinkField::kSearchColumn, FieldState::kChosen);
}

void LinkDraft::ChooseSourceColumn(std::string_view column) {
  link_.SourceColumn = column;
  Set(LinkField::kSourceColumn, FieldState::kChosen);
}

void LinkDraft::ChoosePrefixType(std::int16_t type) {
  prefix_.type = type;
  TouchAffix(LinkField::kPrefix);
}

void LinkDraft::ChoosePrefixColumn(std::string_view column) {
  prefix_.column = column;
  TouchAffix(LinkField::kPrefix);
}

void LinkDraft::TypePrefixText(std::string_view text) {
  prefix_.text = text;
  TouchAffix(LinkField::kPrefix);
}

void LinkDraft::ChooseSuffixType(std::int16_t type) {
  suffix_.type = type;
  TouchAffix(LinkField::kSuffix);
}

void LinkDraft::ChooseSuffixColumn(std::string_view column) {
  suffix_.column = column;
  TouchAffix(LinkField::kSuffix);
}

void LinkDraft::TypeSuffixText(std::string_view text) {
  suffix_.text = text;
  TouchAffix(LinkField::kSuffix);
}

void LinkDraft::SetFieldFormat(std::string_view format) {
  link_.FieldFormat = format;
  Set(LinkField::kFieldFormat, FieldState::kChosen);
}

void LinkDraft::ChooseDataFormat(std::int16_t option) {
  link_.DataFormat = option;
  Set(LinkField::kDataFormat, FieldState::kChosen);
}

void LinkDraft::TypeDataFormatText(std::string_view text) {
  link_.DataFormatText = text;
  Set(LinkField::kDataFormatText, FieldState::kChosen);
}

// Numeric fields are missing only when cleared. Text fields are also missing when chosen but
// blank, so "edit 1; type ; update" lacks only the table. Affixes and formats are never required.
std::vector<LinkField> LinkDraft::Missing() const {
  std::vector<LinkField> missing;
  const auto need = [&](LinkField field, bool empty) {
    if (State(field) == FieldState::kCleared || (State(field) == FieldState::kChosen && empty))
      missing.push_back(field);
  };
  need(LinkField::kApp, false);
  need(LinkField::kKeyField, false);
  need(LinkField::kConnection, false);
  need(LinkField::kTableOrQuery, link_.TableOrQuery.TrimmedView().empty());
  need(LinkField::kSearchColumn, link_.SearchColumn.TrimmedView().empty());
  need(LinkField::kSourceColumn, link_.SourceColumn.TrimmedView().empty());
  need(LinkField::kTargetField, false);
  return missing;
}

std::optional<std::int16_t> StoreDraft(SettingsStore& store, const LinkDraft& draft) {
  // Refusing before AddLink means a refused Update takes no slot and leaves the table unchanged.
  // AddLink returns nothing once LastFieldIndex reaches the int16 maximum.
  if (!draft.Missing().empty()) return std::nullopt;
  std::optional<std::int16_t> index = draft.Index();
  if (!index) index = AddLink(store);
  if (!index) return std::nullopt;
  // LinkAt throws ComError 9 with source "frmMain" when the index lies outside the records.
  LinkAt(store, *index, "frmMain") = draft.Link();
  return index;
}

}  // namespace tq
