// The link-style button: underlined caption in the link colour, grey when unavailable, a
// focus frame when it has the keyboard focus.
#include "config/LinkButton.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include "shared/platform/DesktopServices.h"
#include "shared/platform/qt/QtText.h"

namespace tq {

// Connecting clicked to OpenTarget means a mouse click, Space or an accessibility press all open
// the target. The caption goes through SetCaption, so the accessible name is set from the start.
LinkButton::LinkButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  SetCaption(caption);
  connect(this, &QAbstractButton::clicked, this, &LinkButton::OpenTarget);
}

void LinkButton::SetCaption(const QString& caption) {
  setText(caption);
  // Every "&" is stripped, so a caption "&Help" is read aloud as "Help".
  setAccessibleName(QString(caption).remove(QLatin1Char('&')));
  updateGeometry();
  update();
}

QSize LinkButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // The caption is measured without its "&". The 6 and 4 pixels match the 3 and 2 pixel insets in
  // paintEvent, so a 40-pixel caption in a 13-pixel font asks for 46 x 17.
  return {metrics.horizontalAdvance(Caption()) + 6, metrics.height() + 4};
}

void LinkButton::OpenTarget() {
  // With no target address, a click does nothing here.
  if (!target_.isEmpty()) CurrentDesktopServices().OpenAddress(FromQString(target_));
}

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QFont f = font();
  f.setUnderline(isEnabled());
  painter.setFont(f);
  painter.setPen(isEnabled() ? QColor(0, 0, 255) : QColor(128, 128, 128));
  // TextShowMnemonic underlines the access-key letter instead of drawing the "&".
  painter.drawText(rect().adjusted(3, 2, -3, -2),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

void LinkButton::mouseMoveEvent(QMouseEvent* event) {
  // Every mouse move emits hovered, not only the entry, so listeners get the signal repeatedly.
  emit hovered();
  QAbstractButton::mouseMoveEvent(event);
}

void LinkButton::enterEvent(QEnterEvent* event) {
  emit hovered();
  QAbstractButton::enterEvent(event);
}

}  // namespace tq
