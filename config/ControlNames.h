// How the configuration program's windows name their controls for people and tools: the
// control name (with ".index" for members of a control array) as objectName, the visible
// caption or the label beside it as accessible name, and as accessible description the help
// text the help bar shows for the control, so that a screen reader says what it is for (with
// TQ_ACCESSIBLE_IDS=1, the control name: AccessibleText.h).
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QByteArray>
#include <QString>
#include <QWidget>

#include "shared/platform/qt/AccessibleText.h"
#include "shared/platform/qt/QtFonts.h"

namespace tq {

// "optListType" + 1 -> "optListType.1"; a negative index means no array.
inline QString ControlName(const QString& name, int index = -1) {
  return index < 0 ? name : name + QLatin1Char('.') + QString::number(index);
}

// Names the control and says what it is for; `caption` may hold "&" accelerators, which the
// accessible name drops. The main window passes no help here and describes its controls from
// the help bar's texts once they are all made.
inline void NameControl(QWidget* control, const QString& controlName, const QString& caption,
                        const QString& help) {
  control->setObjectName(controlName);
  DescribeControl(control, help);
  control->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
}

// Names a window: its name as objectName, its caption as title and accessible name, and what
// it is for as description. Every window of the program starts with it, so it also gives the
// window the windows' font (UseWindowFonts).
inline void NameWindow(QWidget* window, const QString& windowName, const QString& caption,
                       const QString& help) {
  UseWindowFonts(window);
  window->setObjectName(windowName);
  DescribeControl(window, help);
  window->setWindowTitle(caption);
  window->setAccessibleName(caption);
}

// Makes a group of options one stop of the Tab key, on its checked option, as Windows does:
// Tab and Shift+Tab pass the unchecked ones by (a Space there would change the choice), the
// arrow keys move the choice inside the group, and a click still reaches every option. While
// none is checked, each is a stop.
inline void MakeOneTabStop(QButtonGroup* group) {
  const auto stops = [group] {
    const bool chosen = group->checkedButton() != nullptr;
    for (QAbstractButton* option : group->buttons())
      option->setFocusPolicy(!chosen || option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  };
  stops();
  QObject::connect(group, &QButtonGroup::buttonToggled, group, stops);
}

}  // namespace tq
