// The hourglass pointer, and optionally an unavailable window, for the length of a long step.
// Both are undone on every way out; guards nest (each restores what it found).
#pragma once

#include <QPointer>
#include <QWidget>

namespace tq {

// Twips (1/1440 inch) to pixels at 96 dots per inch, 15 twips a pixel, rounded to the nearest.
constexpr int kTwipsPerPixel = 15;
constexpr int TwipsToPixels(int twips) {
  return (twips >= 0 ? twips + kTwipsPerPixel / 2 : twips - kTwipsPerPixel / 2) / kTwipsPerPixel;
}

class BusyGuard {
 public:
  // The hourglass; with a window, the window is made unavailable too and given back the
  // availability it had (an inner guard thus never makes it available too early). Disabling
  // takes the keyboard focus away; the guard that makes the window available again gives it
  // back to the control that had it, while that control can still take it.
  explicit BusyGuard(QWidget* window = nullptr);
  ~BusyGuard();
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> focus_;  // the control of the window that had the focus
  bool wasEnabled_ = true;
};

}  // namespace tq
