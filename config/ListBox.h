// The drop-down lists of the configuration window behave like the Windows list they stand
// for: items sorted without regard to case, each carrying a 32-bit item data, no item chosen
// until one is chosen, and a change of the chosen item (by a person or by code) running the
// list's handler. QComboBox chooses the first item added to an empty list and announces
// clearing; these helpers keep both quiet.
#pragma once

#include <QComboBox>
#include <QSignalBlocker>
#include <QString>
#include <cstdint>

namespace tq {

// Adds an item at its sorted place; the chosen item stays what it was (none stays none).
inline void ListAddItem(QComboBox* list, const QString& text, std::int32_t itemData) {
  const QSignalBlocker quiet(list);
  const int chosen = list->currentIndex();
  int at = 0;
  while (at < list->count() && QString::compare(list->itemText(at), text, Qt::CaseInsensitive) <= 0)
    ++at;
  list->insertItem(at, text, QVariant::fromValue<std::int32_t>(itemData));
  // Read out as it is shown: a table item's padding and the control character before its
  // type are blanks on the screen, one pause for a screen reader.
  if (const QString shown = text.simplified(); shown != text)
    list->setItemData(at, shown, Qt::AccessibleTextRole);
  list->setCurrentIndex(chosen < 0 ? -1 : (chosen >= at ? chosen + 1 : chosen));
}

// Empties the list without running its handler.
inline void ListClear(QComboBox* list) {
  const QSignalBlocker quiet(list);
  list->clear();
  list->setCurrentIndex(-1);
}

inline std::int32_t ListItemData(const QComboBox* list, int index) {
  return list->itemData(index).value<std::int32_t>();
}

// The text of the chosen item, or empty when none is chosen.
inline QString ListText(const QComboBox* list) {
  return list->currentIndex() < 0 ? QString() : list->currentText();
}

// Walks the whole list and chooses every item whose item data matches, so with equal items
// the last one stays chosen; when none matches the choice stays as it was. A change runs the
// list's handler.
inline void ListChooseByData(QComboBox* list, std::int32_t itemData) {
  int found = -1;
  for (int i = 0; i < list->count(); ++i)
    if (ListItemData(list, i) == itemData) found = i;
  if (found >= 0) list->setCurrentIndex(found);
}

// The same, matching the item's text exactly.
inline void ListChooseByText(QComboBox* list, const QString& text) {
  int found = -1;
  for (int i = 0; i < list->count(); ++i)
    if (list->itemText(i) == text) found = i;
  if (found >= 0) list->setCurrentIndex(found);
}

}  // namespace tq
