// The busy window and its colour walk.
#include "config/frmPleaseWait.h"

#include <QApplication>
#include <QEvent>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "config/ControlNames.h"
#include "shared/platform/qt/AccessibleInterfaces.h"

namespace tq {

// Milliseconds since the start of the day, divided by 1000: a value from 0 up to 86400 with
// millisecond fractions, e.g. 12:00:00.250 gives 43200.25.
double SecondsSinceMidnight() {
  const QTime now = QTime::currentTime();
  return now.msecsSinceStartOfDay() / 1000.0;
}

namespace {

// The runtime's conversion to a 16-bit integer: nearest, halves to the even neighbour.
std::int16_t RoundHalfEven(double value) {
  // Ties go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4; the values rounded here
  // stay near 0 to 256, well inside 16 bits.
  return static_cast<std::int16_t>(std::nearbyint(value));
}

}  // namespace

frmPleaseWait::frmPleaseWait(QWidget* parent) : QDialog(parent) {
  // It appears by itself while a task runs: announced when it shows. Set first: naming a
  // widget already makes its accessible interface.
  SetAccessibleRole(this, QAccessible::AlertMessage);
  NameWindow(this, QStringLiteral("frmPleaseWait"), QStringLiteral("Please Wait"),
             QStringLiteral("Shown while a task runs; it closes by itself when the task is done."));
  // Fixed single border, no control box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  Label1 = new QLabel(this);
  Label1->setFont(WindowsFont(QStringLiteral("MS Sans Serif"), 12, true));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  Label1->setMinimumSize(360, 60);
  // Read by its text, which says what is being done.
  NameControl(Label1, QStringLiteral("Label1"), QString(),
              QStringLiteral("What the program is doing now."));
  // Lets eventFilter see a double-click on the label.
  Label1->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &QTimer::timeout, this, &frmPleaseWait::Timer1_Timer);
  QPalette p = Label1->palette();
  // Never seen: Form_Load's first Timer1_Timer step replaces it before the window shows.
  p.setColor(QPalette::WindowText, QColor(128, 0, 128));  // starts purple
  Label1->setPalette(p);
  Form_Load();
}

void frmPleaseWait::Form_Load() {
  UserDoubleClicked = false;
  Label1->setText(QStringLiteral("Please Wait For Your Requested Task To Finish."));
  random_.Randomize(seedSource_());
  // Picks one of the five rows below, which sets whether each channel index starts rising (true)
  // or falling.
  const int k = static_cast<int>(random_.Rnd() * 5);
  static constexpr bool kDirections[5][3] = {{true, false, true},
                                             {false, true, false},
                                             {true, true, false},
                                             {true, false, false},
                                             {true, true, true}};
  for (int c = 0; c < 3; ++c) Up[c] = kDirections[k][c];
  Value[kRed] = RoundHalfEven(random_.Rnd() * 200 + 1);
  Value[kBlue] = RoundHalfEven(random_.Rnd() * 200 + 1);
  Value[kGreen] = RoundHalfEven(random_.Rnd() * 200 + 1);
  // About fifty steps a second; the direct call below sets the first colour without waiting for
  // the first tick.
  Timer1->setInterval(20);
  Timer1->start();
  Timer1_Timer();
}

void frmPleaseWait::Timer1_Timer() {
  static constexpr Channel kOrder[3] = {kGreen, kBlue, kRed};
  for (Channel c : kOrder) {
    // Bounces between the limits: 250 or more turns a channel down, 5 or less turns it up.
    if (Value[c] >= 250) Up[c] = false;
    if (Value[c] <= 5) Up[c] = true;
  }
  random_.Randomize(seedSource_());
  for (Channel c : kOrder) {
    const double r = random_.Rnd();
    // Rising adds 1 to 6, falling adds between -4 and 1. E.g. from 100 with r = 0.5: rising gives
    // 103.5, rounded to 104; falling gives 98.5, rounded to 98.
    Value[c] = RoundHalfEven(Up[c] ? Value[c] + r * 5 + 1 : Value[c] - r * 5 + 1);
  }
  // A falling step can still add 1, so a value can pass 255; this keeps QColor in range.
  const auto colour = [this](Channel c) { return std::min<int>(Value[c], 255); };
  QPalette p = Label1->palette();
  p.setColor(QPalette::WindowText, QColor(colour(kRed), colour(kGreen), colour(kBlue)));
  Label1->setPalette(p);
  Label1->repaint();
  repaint();
  // Handles pending events, so the new colour paints and a double-click reaches eventFilter.
  QApplication::processEvents();
}

bool frmPleaseWait::eventFilter(QObject* watched, QEvent* event) {
  // Only set here; Form_Load clears it. The event still goes on to the label.
  if (watched == Label1 && event->type() == QEvent::MouseButtonDblClick) UserDoubleClicked = true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace tq
