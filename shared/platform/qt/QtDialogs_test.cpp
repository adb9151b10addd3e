// The Qt side of the Dialogs service: filters and text conversion (the modal dialogs
// themselves are exercised by the programs' end-to-end runs under the scripted service).
#include "shared/platform/qt/QtText.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

TEST(QtFileFilter, WindowsFiltersBecomeQtFilters) {
  struct Case {
    const char* windows;
    const char* qt;
  };
  const Case kCases[] = {
      {"Settings Information|*.aih", "Settings Information (*.aih)"},
      {"Settings|*.aih|All Files|*.*", "Settings (*.aih);;All Files (*.*)"},
      {"Pictures|*.jpg;*.bmp", "Pictures (*.jpg *.bmp)"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(QtFileFilter(c.windows).toStdString(), c.qt) << c.windows;
}

TEST(QtText, AnsiCrossesToQStringAndBack) {
  const std::string ansi = "M\xFCller \x80";
  EXPECT_EQ(ToQString(ansi), QString::fromUtf8("M\xC3\xBCller \xE2\x82\xAC"));
  EXPECT_EQ(FromQString(ToQString(ansi)), ansi);
}

}  // namespace
}  // namespace tq
