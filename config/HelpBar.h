// The help bar along the bottom of the main window: one line of text that scrolls from right
// to left when it is wider than the bar and stands still when it fits.
//
// A new text shows from the bar's left edge, rests a moment, then moves; each later pass
// enters from the right. Its one numeric setting is the scroll delay: the seconds the text takes to
// move by one average character width (0.15 moves it about 50 pixels a second in the bar's font).
// The text moves a pixel at a time; no timer runs while the text fits or the bar is hidden, so an
// idle bar costs nothing.
#pragma once

#include <QBasicTimer>
#include <QFrame>
#include <QString>

namespace tq {

class HelpBar : public QFrame {
  Q_OBJECT

 public:
  explicit HelpBar(QWidget* parent = nullptr);

  // Sets the text anew and starts it from the right-hand edge, also when it was shown already.
  void SetText(const QString& text);
  QString Text() const { return text_; }
  void SetScrollDelay(double secondsPerCharacter);
  double ScrollDelay() const { return delay_; }
  // True while the text is moving (a timer runs).
  bool IsScrolling() const { return timer_.isActive(); }
  // The text's left edge relative to the bar's inner left edge, in pixels.
  int Offset() const { return offset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Restart();
  int TextWidth() const;
  QString text_;
  double delay_ = 0.15;
  int offset_ = 0;
  int restTicks_ = 0;
  QBasicTimer timer_;
};

}  // namespace tq
