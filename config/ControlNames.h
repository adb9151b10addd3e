// How the configuration program's windows name their controls for people and tools: the
// control name (with ".index" for members of a control array) as objectName, the visible
// caption or the label beside it as accessible name, and as accessible description the help
// text the help bar shows for the control, so that a screen reader says what it is for.
// Automation finds controls by name, and Qt here gives it no identifier over AT-SPI but the
// description: with TQ_ACCESSIBLE_IDS=1 in the environment every description is the control
// (or window) name instead.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "shared/platform/qt/QtFonts.h"

namespace tq {

// "optListType" + 1 -> "optListType.1"; a negative index means no array.
inline QString ControlName(const QString& name, int index = -1) {
  return index < 0 ? name : name + QLatin1Char('.') + QString::number(index);
}

// Whether descriptions carry control names for automation (TQ_ACCESSIBLE_IDS=1). Read on
// every call: a test process switches it between windows.
inline bool AccessibleIds() { return qgetenv("TQ_ACCESSIBLE_IDS") == QByteArrayLiteral("1"); }

// Sets the control's (or window's) accessible description: its help text, or its name when
// automation asks for names. The one place descriptions are set; the name must be set first.
inline void DescribeControl(QWidget* control, const QString& help) {
  control->setAccessibleDescription(AccessibleIds() ? control->objectName() : help);
}

// Names the control; `caption` may hold "&" accelerators, which the accessible name drops.
// Without a help text the description stays empty until DescribeControl gives it one.
inline void NameControl(QWidget* control, const QString& controlName, const QString& caption) {
  control->setObjectName(controlName);
  DescribeControl(control, QString());
  control->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
}

// Names a window: its name as objectName, its caption as title and accessible name. Every
// window of the program starts with it, so it also gives the window the windows' font
// (UseWindowFonts).
inline void NameWindow(QWidget* window, const QString& windowName, const QString& caption) {
  UseWindowFonts(window);
  window->setObjectName(windowName);
  DescribeControl(window, QString());
  window->setWindowTitle(caption);
  window->setAccessibleName(caption);
}

}  // namespace tq
