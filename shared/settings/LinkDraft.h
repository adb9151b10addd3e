// The Link being edited, as a value: what the link editor shows and what Update stores. The
// window fills its controls from the draft and hands every choice a person makes to it; the
// draft alone decides what a choice clears and whether the Link is complete. No window code.
//
// Every field is loaded (as the record held it, kept byte for byte until someone touches it),
// chosen (set by a person's choice) or cleared (emptied, because it was never chosen or because
// the choice it depended on changed). The dependants of each choice:
//   application   -> key field, target field (the fields of another application)
//   connection    -> table or statement, and the columns below
//   table, or the statement whose columns were listed -> search, source, prefix and suffix
//                    columns (a fixed prefix or suffix text stays)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/settings/modDataStorage.h"

namespace tq {

enum class LinkField : std::uint8_t {
  kApp,
  kKeyField,
  kConnection,
  kTableOrQuery,
  kSearchColumn,
  kSourceColumn,
  kPrefix,  // PrefixType and PrefixValue together
  kSuffix,  // SuffixType and SuffixValue together
  kFieldFormat,
  kTargetField,
  kDataFormat,
  kDataFormatText,
};
inline constexpr std::size_t kLinkFieldCount = 12;

enum class FieldState : std::uint8_t { kLoaded, kChosen, kCleared };

class LinkDraft {
 public:
  // Editing Link `index`: every field loaded from `record`.
  static LinkDraft Edit(std::int16_t index, const FieldDefinition& record);
  // A new Link: every field cleared, the table mode chosen. It takes a record only once stored.
  static LinkDraft New();

  bool IsNew() const { return !index_; }
  // The Link's index in the table; none for a new Link.
  std::optional<std::int16_t> Index() const { return index_; }
  FieldState State(LinkField field) const { return states_[static_cast<std::size_t>(field)]; }

  // The record Update would store: loaded fields as they were read, the others as chosen.
  const FieldDefinition& Link() const { return link_; }
  // Whether the Link reads from a typed statement ("Enter SQL Query") rather than a table.
  bool UsesStatement() const { return usesStatement_; }
  // The table (stored form) or the statement, trimmed: what the column lists were listed for.
  std::string Table() const;
  std::string Statement() const;
  // What the prefix and suffix controls show: the chosen column and the fixed text.
  const std::string& PrefixColumn() const { return prefix_.column; }
  const std::string& PrefixText() const { return prefix_.text; }
  const std::string& SuffixColumn() const { return suffix_.column; }
  const std::string& SuffixText() const { return suffix_.text; }

  // ---- A person's choices. Choosing what is already chosen clears nothing. ----
  void ChooseApp(std::int16_t appId);
  void ChooseKeyField(std::int16_t fieldId);
  void ChooseTargetField(std::int16_t fieldId);
  void ChooseConnection(std::int16_t index);
  // The list's "Select Table" / "Enter SQL Query" options. Another mode clears the table or
  // statement and the columns.
  void UseStatement(bool statement);
  // A table of the table list, by its stored name (StoredTableName).
  void ChooseTable(std::string_view storedName);
  // The statement box as typed (CR LF line breaks). Typing leaves the column choices alone;
  // they follow the statement when its columns are listed.
  void TypeStatement(std::string_view text);
  // "Update Fields" listed the columns of the statement as it stands: when that is another
  // statement than the columns were chosen for, the column choices are cleared.
  void ListStatementColumns();
  void ChooseSearchColumn(std::string_view column);
  void ChooseSourceColumn(std::string_view column);
  // Prefix and suffix: 0 takes a column of the row, 1 a fixed text.
  void ChoosePrefixType(std::int16_t type);
  void ChoosePrefixColumn(std::string_view column);
  void TypePrefixText(std::string_view text);
  void ChooseSuffixType(std::int16_t type);
  void ChooseSuffixColumn(std::string_view column);
  void TypeSuffixText(std::string_view text);
  // "Apply Format:" with its expression; clear stores none.
  void SetFieldFormat(std::string_view format);
  void ChooseDataFormat(std::int16_t option);
  void TypeDataFormatText(std::string_view text);

  // What a complete Link lacks, in the order the editor shows the controls: an application, a
  // key field, a connection, a table or statement, a search column, a source column and a
  // target field. A loaded field is never missing: it is stored as it was read.
  std::vector<LinkField> Missing() const;

 private:
  // A prefix or suffix as its controls hold it.
  struct Affix {
    std::int16_t type = 0;
    std::string column;  // the column list's choice
    std::string text;    // the fixed-text box
  };

  void Set(LinkField field, FieldState state) { states_[static_cast<std::size_t>(field)] = state; }
  bool Touched(LinkField field) const { return State(field) != FieldState::kLoaded; }
  void Clear(LinkField field);
  void ClearColumns();
  // A prefix (kPrefix) or suffix (kSuffix) someone touched: chosen, and written into the record.
  void TouchAffix(LinkField field);
  // Writes an affix that someone touched into the record.
  static void StoreAffix(const Affix& affix, std::int16_t& type, FixedString<64>& value);

  std::optional<std::int16_t> index_;
  FieldDefinition link_;
  std::array<FieldState, kLinkFieldCount> states_{};
  bool usesStatement_ = false;
  // The statement the column choices belong to (trimmed); a table's are its own.
  std::string columnsFor_;
  Affix prefix_;
  Affix suffix_;
};

// Update's storing: a complete draft goes over its Link's record, a new Link into the record
// after the last one (the table grows as AddLink grows it). Returns the index stored; nothing,
// storing nothing, when the draft lacks a field (Missing) or the table is full.
std::optional<std::int16_t> StoreDraft(SettingsStore& store, const LinkDraft& draft);

}  // namespace tq
