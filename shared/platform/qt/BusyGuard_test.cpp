// The busy guard: nested guards give the window back the availability each found, and the
// pointer is restored on every way out.
#include "shared/platform/qt/BusyGuard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <stdexcept>

#include "shared/platform/qt/TestApplication.h"

namespace tq {
namespace {

QApplication& App() { return TestApplication(); }

TEST(BusyGuard, NestedGuardsRestoreWhatTheyFound) {
  App();
  QWidget window;
  {
    const BusyGuard outer(&window);
    EXPECT_FALSE(window.isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    {
      const BusyGuard inner(&window);
      EXPECT_FALSE(window.isEnabled());
    }
    EXPECT_FALSE(window.isEnabled()) << "the inner guard made the window available too early";
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_TRUE(window.isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BusyGuard, RestoresOnAnExceptionAndOutlivesItsWindow) {
  App();
  auto* window = new QWidget;
  try {
    const BusyGuard busy(window);
    delete window;  // the window may go while the step runs
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Disabling the window takes the focus from its control; the window made available again
// gives it back there, not to the first control of the tab order.
TEST(BusyGuard, GivesTheFocusBackToTheControlThatHadIt) {
  App();
  QWidget window;
  auto* first = new QLineEdit(&window);
  auto* chosen = new QLineEdit(&window);
  auto* hidden = new QLineEdit(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (QWidget* had : {static_cast<QWidget*>(chosen), static_cast<QWidget*>(hidden)}) {
    had->setFocus();
    ASSERT_EQ(window.focusWidget(), had);
    {
      const BusyGuard outer(&window);
      const BusyGuard inner(&window);
      EXPECT_NE(window.focusWidget(), had);
      if (had == hidden) hidden->hide();  // a step may hide the control that had it
    }
    if (had == chosen) EXPECT_EQ(window.focusWidget(), chosen);
    if (had == hidden) EXPECT_NE(window.focusWidget(), hidden);
  }
  (void)first;
}

TEST(TwipsToPixels, RoundsToTheNearestPixel) {
  struct Case {
    int twips, pixels;
  };
  const Case kCases[] = {{0, 0}, {15, 1}, {7, 0}, {8, 1}, {11025, 735}, {80, 5}, {-8, -1}};
  for (const auto& c : kCases) EXPECT_EQ(TwipsToPixels(c.twips), c.pixels) << c.twips;
}

}  // namespace
}  // namespace tq
