// The row choice shown as a real window and worked by keyboard alone: it opens with the table
// focused on the first row; the arrow keys move, Enter takes the row, Escape takes none. Every
// control of it has an accessible name and says what it is for.
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "shared/platform/qt/QtDialogs.h"

namespace tq {

class QtDialogsChooseTest : public QObject {
  Q_OBJECT

 private slots:
  void KeyboardChoosesARowOrNone_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("chosen");  // -1: none
    QTest::newRow("enter") << QList<int>{Qt::Key_Return} << 0;
    QTest::newRow("down twice, enter")
        << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << 2;
    QTest::newRow("down, escape") << QList<int>{Qt::Key_Down, Qt::Key_Escape} << -1;
  }

  void KeyboardChoosesARowOrNone() {
    QFETCH(QList<int>, keys);
    QFETCH(int, chosen);
    const std::vector<std::string> columns = {"name", "city"};
    const std::vector<std::vector<std::string>> rows = {
        {"first", "Alpha"}, {"second", "Beta"}, {"third", "Gamma"}};
    QString focused;
    QString accessibleName;
    QStringList unsaid;  // named controls with no accessible name or no description
    QTimer::singleShot(0, [&] {
      QWidget* window = QApplication::activeModalWidget();
      QWidget* focus = window ? window->focusWidget() : nullptr;
      if (!focus) return;  // the check below fails; nothing closes the window but the timeout
      focused = focus->objectName();
      accessibleName = focus->accessibleName();
      QList<QWidget*> named{window};
      for (QWidget* w : window->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
          named << w;
      for (QWidget* w : named) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (!face || face->text(QAccessible::Name).isEmpty() ||
            face->text(QAccessible::Description).isEmpty())
          unsaid << w->objectName();
      }
      for (int key : keys) QTest::keyClick(window->focusWidget(), Qt::Key(key));
    });
    // A window nobody answers is closed after a while, so that the test fails instead of
    // waiting for good.
    QTimer::singleShot(10000, [] {
      if (QWidget* window = QApplication::activeModalWidget()) window->close();
    });
    QtDialogs dialogs;
    const std::optional<std::size_t> result =
        dialogs.ChooseRow("lookuprunner", "Choose a row.", columns, rows);
    QCOMPARE(result ? static_cast<int>(*result) : -1, chosen);
    QCOMPARE(focused, QString("grdRows"));
    QCOMPARE(accessibleName, QString("Matching rows"));
    QVERIFY2(unsaid.isEmpty(), qPrintable(unsaid.join(QLatin1String(", "))));
  }

  // The input box ("Create New Connection") read as a screen reader reads it: the box typed
  // in has the keyboard and is named by the question; the window and its buttons say what
  // they are for; typed text and Enter answer it.
  void InputBoxIsReadAndTyped() {
    QString focused, focusName, windowDescription;
    QStringList unsaid;
    QTimer::singleShot(0, [&] {
      QWidget* window = QApplication::activeModalWidget();
      QWidget* focus = window ? window->focusWidget() : nullptr;
      if (!focus) return;
      focused = focus->objectName();
      focusName = QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name);
      windowDescription =
          QAccessible::queryAccessibleInterface(window)->text(QAccessible::Description);
      for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus || w->isHidden()) continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (!face || face->text(QAccessible::Name).isEmpty() ||
            face->text(QAccessible::Description).isEmpty())
          unsaid << w->objectName() + "/" + w->metaObject()->className();
      }
      QTest::keyClicks(focus, "Sales");
      QTest::keyClick(focus, Qt::Key_Return);
    });
    QTimer::singleShot(10000, [] {
      if (QWidget* window = QApplication::activeModalWidget()) window->close();
    });
    QtDialogs dialogs;
    const std::optional<std::string> typed =
        dialogs.Input("What is the name of this connection?", "Create New Connection", "");
    QCOMPARE(typed.value_or("(none)"), std::string("Sales"));
    QCOMPARE(focused, QString("txtInput"));
    QCOMPARE(focusName, QString("What is the name of this connection?"));
    QCOMPARE(windowDescription, QString("What is the name of this connection?"));
    QVERIFY2(unsaid.isEmpty(), qPrintable(unsaid.join(QLatin1String(", "))));
  }
};

}  // namespace tq

QTEST_MAIN(tq::QtDialogsChooseTest)
#include "QtDialogs_choose_test.moc"
