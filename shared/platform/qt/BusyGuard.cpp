// The busy guard (BusyGuard.h).
#include "shared/platform/qt/BusyGuard.h"

#include <QApplication>

namespace tq {

BusyGuard::BusyGuard(QWidget* window) : window_(window) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (window_) {
    wasEnabled_ = window_->isEnabled();
    window_->setEnabled(false);
  }
}

BusyGuard::~BusyGuard() {
  if (window_) window_->setEnabled(wasEnabled_);
  QApplication::restoreOverrideCursor();
}

}  // namespace tq
