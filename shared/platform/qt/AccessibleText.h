// What a screen reader hears of a control beside its name: its accessible description, the
// help text that says what it is for. Automation finds controls by name, and Qt here gives it
// no identifier over AT-SPI but the description: with TQ_ACCESSIBLE_IDS=1 in the environment
// every description is the control's (or window's) object name instead.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace tq {

// Whether descriptions carry control names for automation (TQ_ACCESSIBLE_IDS=1). Read on
// every call: a test process switches it between windows.
inline bool AccessibleIds() { return qgetenv("TQ_ACCESSIBLE_IDS") == QByteArrayLiteral("1"); }

// Sets the control's (or window's) accessible description: its help text, or its name when
// automation asks for names. The one place descriptions are set; the name must be set first.
inline void DescribeControl(QWidget* control, const QString& help) {
  control->setAccessibleDescription(AccessibleIds() ? control->objectName() : help);
}

}  // namespace tq
