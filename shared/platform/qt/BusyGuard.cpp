// The busy guard (BusyGuard.h).
#include "shared/platform/qt/BusyGuard.h"

#include <QApplication>

namespace tq {

BusyGuard::BusyGuard(QWidget* window) : window_(window) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (window_) {
    wasEnabled_ = window_->isEnabled();
    // The window's own focus child: it holds the focus also while another window is active.
    QWidget* focus = window_->focusWidget();
    if (focus && window_->isAncestorOf(focus)) focus_ = focus;
    window_->setEnabled(false);
  }
}

BusyGuard::~BusyGuard() {
  if (window_) {
    window_->setEnabled(wasEnabled_);
    if (wasEnabled_ && focus_ && focus_->isEnabled() && focus_->isVisible() &&
        focus_->focusPolicy() != Qt::NoFocus)
      focus_->setFocus(Qt::OtherFocusReason);
  }
  QApplication::restoreOverrideCursor();
}

}  // namespace tq
