// The scrolling help bar.
#include "config/HelpBar.h"

#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

#include "shared/platform/qt/QtFonts.h"

namespace tq {

namespace {
constexpr int kGap = 40;                 // pixels between one pass and the next
constexpr int kRestMilliseconds = 1500;  // the pause before a new text moves
}  // namespace

HelpBar::HelpBar(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(128, 128, 128));
  p.setColor(QPalette::WindowText, QColor(0, 0, 64));
  setPalette(p);
  // "Terminal" is a Windows bitmap font; a fixed-pitch font stands in for it.
  setFont(WindowsFont(QStringLiteral("Terminal"), 13.5));
  setFocusPolicy(Qt::NoFocus);
}

void HelpBar::SetText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  Restart();
}

void HelpBar::SetScrollDelay(double secondsPerCharacter) {
  delay_ = secondsPerCharacter;
  Restart();
}

int HelpBar::TextWidth() const { return fontMetrics().horizontalAdvance(text_); }

void HelpBar::Restart() {
  timer_.stop();
  const int inner = contentsRect().width();
  if (TextWidth() <= inner || !isVisible() || delay_ <= 0) {
    offset_ = 0;
  } else {
    // The text starts readable at the left edge and rests a moment before it moves.
    offset_ = 0;
    const double charWidth = std::max(1, fontMetrics().averageCharWidth());
    const int interval =
        std::clamp(static_cast<int>(std::lround(delay_ * 1000.0 / charWidth)), 10, 1000);
    timer_.start(interval, this);
    restTicks_ = kRestMilliseconds / interval;
  }
  update();
}

void HelpBar::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    QFrame::timerEvent(event);
    return;
  }
  if (restTicks_ > 0) {
    --restTicks_;
    return;
  }
  --offset_;
  if (offset_ < -(TextWidth() + kGap)) offset_ = contentsRect().width();
  update();
}

void HelpBar::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect inner = contentsRect().adjusted(2, 0, -2, 0);
  painter.setClipRect(inner);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(inner.adjusted(offset_, 0, 0, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

void HelpBar::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  Restart();
}

void HelpBar::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  timer_.stop();
}

void HelpBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Restart();
}

}  // namespace tq
