// What a screen reader hears where Qt's own accessible interfaces say too little or too much:
// a drop-down list read as its label and the value it shows (Qt on Linux names a combo box by
// its current text alone, padding and control characters included), a menu command with what
// it does, and a window that appears by itself (a "please wait") announced for what it is.
// Installed once per process, before any window is queried; both programs' windows install it
// through UseWindowFonts, which every window calls first.
#pragma once

#include <QAccessible>
#include <QString>

class QAction;
class QComboBox;
class QWidget;

namespace tq {

// Installs the interfaces below. Idempotent; needs a QApplication.
void InstallAccessibleInterfaces();

// A text as a screen reader should read it: control characters as blanks, and every run of
// blanks one blank, trimmed ("ORDERS" + 34 blanks + "\v" + "TABLE" -> "ORDERS TABLE").
QString SpokenText(const QString& text);

// The value a list shows: its chosen item as read (the item's accessible text, else its text
// made spoken), or the typed text of an editable list; empty while nothing is chosen.
QString SpokenListValue(const QComboBox* list);

// What a list is called with its value: its label (its accessible name) followed by the value
// it shows, "Select Application: Invoices", "Select Table: ORDERS TABLE"; the label alone
// while nothing is chosen.
QString SpokenListName(const QComboBox* list);

// The role a window or control is announced with, where the widget's class says too little
// (a plain window reads as a filler): QAccessible::AlertMessage for a window that appears by
// itself while work runs, so that it is announced when it shows. Call it before the widget is
// named or described: that already makes (and keeps) its interface.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// What a menu command does, read as its accessible description (and shown in the status bar
// as its status tip).
void DescribeAction(QAction* action, const QString& help);

}  // namespace tq
