// The busy window shown while the error submission talks to the network: "Please Wait", one
// label whose colour drifts every 20 ms so that the window visibly lives.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <array>
#include <cstdint>

#include "config/VbRandom.h"

namespace tq {

class frmPleaseWait : public QDialog {
  Q_OBJECT

 public:
  explicit frmPleaseWait(QWidget* parent = nullptr);

  QLabel* Label1;
  QTimer* Timer1;
  bool UserDoubleClicked = false;

  // The colour channels and their directions (true: up), in the order red, green, blue.
  enum Channel { kRed, kGreen, kBlue };
  std::array<std::int16_t, 3> Value{};
  std::array<bool, 3> Up{};

  // One step of the colour walk; the timer runs it every 20 ms.
  void Timer1_Timer();
  // Seeds for tests in place of the time of day (load and every tick).
  void SetSeedSource(double (*seconds)()) { seedSource_ = seconds; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Form_Load();
  double (*seedSource_)() = &SecondsSinceMidnight;
  VbRandom random_;
};

}  // namespace tq
