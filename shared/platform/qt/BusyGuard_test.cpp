// The busy guard: nested guards give the window back the availability each found, and the
// pointer is restored on every way out.
#include "shared/platform/qt/BusyGuard.h"

#include <gtest/gtest.h>

#include <QApplication>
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

TEST(TwipsToPixels, RoundsToTheNearestPixel) {
  struct Case {
    int twips, pixels;
  };
  const Case kCases[] = {{0, 0}, {15, 1}, {7, 0}, {8, 1}, {11025, 735}, {80, 5}, {-8, -1}};
  for (const auto& c : kCases) EXPECT_EQ(TwipsToPixels(c.twips), c.pixels) << c.twips;
}

}  // namespace
}  // namespace tq
