// The one QApplication of a GoogleTest program that tests widgets: made on first use, shared
// by every test file of the program (a second instance would be destroyed twice at exit).
#pragma once

#include <QApplication>

namespace tq {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "qtplatform_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace tq
