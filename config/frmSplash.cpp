// The splash window.
#include "config/frmSplash.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "config/ControlNames.h"
#include "config/MakerSettings.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/qt/QtText.h"

namespace tq {

namespace {

// 2 points (1/36 inch) at 96 pixels an inch.
constexpr int kPictureMargin = 3;

}  // namespace

QPixmap BuiltInSplashPicture() {
  // Paints the 480x120 built-in picture in layers: a diagonal gradient, three cards each offset 8
  // px right and down (card 2 sits at 40,38), a gold cylinder, then the title and subtitle in
  // white to the right of x=190.
  QPixmap picture(480, 120);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 480, 120);
  sky.setColorAt(0, QColor(0, 0, 64));
  sky.setColorAt(1, QColor(40, 80, 160));
  painter.fillRect(picture.rect(), sky);
  // A stack of index cards beside a cylinder: documents meeting a database.
  for (int i = 0; i < 3; ++i) {
    painter.setPen(QPen(QColor(0, 0, 64), 1));
    painter.setBrush(QColor(250, 250, 240));
    painter.drawRect(24 + i * 8, 22 + i * 8, 56, 72);
    painter.setPen(QColor(150, 150, 170));
    for (int line = 0; line < 5; ++line)
      painter.drawLine(30 + i * 8, 36 + i * 8 + line * 10, 74 + i * 8, 36 + i * 8 + line * 10);
  }
  painter.setPen(QPen(QColor(230, 200, 60), 2));
  painter.setBrush(QColor(200, 160, 40));
  painter.drawRect(120, 34, 50, 54);
  // The ellipses are 16 px tall, centred on the body's top edge (26+8=34) and bottom edge
  // (80+8=88), so the rectangle reads as a cylinder.
  painter.drawEllipse(120, 26, 50, 16);
  painter.drawEllipse(120, 80, 50, 16);
  painter.setPen(Qt::white);
  painter.setFont(WindowsFont(QStringLiteral("Arial"), 20, true));
  painter.drawText(QRect(190, 22, 280, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("AX Trelawneyquill"));
  painter.setFont(WindowsFont(QStringLiteral("Arial"), 11, false));
  painter.drawText(QRect(190, 62, 280, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("ODBC lookup for document indexing"));
  return picture;
}

frmSplash::frmSplash(QWidget* parent, const std::filesystem::path& programFolder)
    : QDialog(parent) {
  UseWindowFonts(this);
  setObjectName(QStringLiteral("frmSplash"));
  // Said apart from the picture of the same name inside it.
  DescribeControl(
      this, QStringLiteral("Shown while the program starts. A typed key or a click closes it."));
  setAccessibleName(QStringLiteral("AX Trelawneyquill"));
  // No title bar, not in the task bar; the owner's child window keeps it off the task bar.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // Closing deletes the dialog, so a pointer to it kept elsewhere goes stale once Unload runs.
  setAttribute(Qt::WA_DeleteOnClose);

  Picture1 = new QLabel(this);
  NameControl(Picture1, QStringLiteral("Picture1"), QStringLiteral("AX Trelawneyquill"),
              QStringLiteral("The program's emblem."));
  Frame1 = new QFrame(this);
  Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  NameControl(Frame1, QStringLiteral("Frame1"), QStringLiteral("About this program"),
              QStringLiteral("The program's version, what it needs, and its copyright notice."));
  lblGreeting =
      new QLabel(QStringLiteral("Thank you for your interest in this application."), Frame1);
  lblPlatform = new QLabel(QStringLiteral("Requires AX 4.5x"), Frame1);
  lblPlatform->setFont(WindowsFont(QStringLiteral("Arial"), 15.75, true));
  lblVersion = new QLabel(QStringLiteral("Version ") + ToQString(GetVersionString()), Frame1);
  lblVersion->setFont(WindowsFont(QStringLiteral("Arial"), 12, true));
  lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblWarning = new QLabel(
      QStringLiteral("Warning: this computer program is protected by copyright law and "
                     "international treaties. Unauthorized reproduction or distribution of "
                     "this program, or any portion of it, may result in severe civil and "
                     "criminal penalties."),
      Frame1);
  lblWarning->setWordWrap(true);
  lnkWebSite = new LinkButton(QStringLiteral("Visit Quintavelle on the web"), Frame1);
  lnkWebSite->SetTargetAddress(ToQString(MakerWebSite()));
  // Each label is named after its text is set, so its accessible name matches what it shows.
  NameControl(lblGreeting, QStringLiteral("lblGreeting"), lblGreeting->text(),
              QStringLiteral("A greeting."));
  NameControl(lblPlatform, QStringLiteral("lblPlatform"), lblPlatform->text(),
              QStringLiteral("The version of AX the program works with."));
  NameControl(lblVersion, QStringLiteral("lblVersion"), lblVersion->text(),
              QStringLiteral("The version of the program."));
  NameControl(lblWarning, QStringLiteral("lblWarning"), lblWarning->text(),
              QStringLiteral("The copyright notice."));
  NameControl(lnkWebSite, QStringLiteral("lnkWebSite"), lnkWebSite->text(),
              QStringLiteral("Opens the maker's web site in the browser."));

  auto* frameLayout = new QVBoxLayout(Frame1);
  frameLayout->addWidget(lblGreeting);
  frameLayout->addWidget(lblPlatform);
  frameLayout->addWidget(lblVersion);
  frameLayout->addWidget(lblWarning);
  frameLayout->addWidget(lnkWebSite);

  // The customer's picture beside the program replaces everything else.
  // An empty file counts as absent; the JPEG wins over the bitmap.
  for (const char* name : {"usersplash.jpg", "usersplash.bmp"}) {
    const std::filesystem::path file = programFolder / name;
    if (FileExists(file.string())) {
      QPixmap picture;
      const QString path = QString::fromLocal8Bit(file.c_str());
      if (picture.load(path)) {
        // PictureFile is set only on a successful load, so the branch below also covers an
        // unreadable file.
        PictureFile = path;
        Picture1->setPixmap(picture);
      }
      break;
    }
  }
  if (!PictureFile.isEmpty()) {
    const QSize size = Picture1->pixmap().size();
    // There is no layout in this case, so geometry is set by hand. kPictureMargin/2 is 1 by
    // integer division: a 400x300 picture sits at (1,1) in a 403x303 window, leaving 1 px above
    // and left and 2 px below and right.
    Picture1->setGeometry(kPictureMargin / 2, kPictureMargin / 2, size.width(), size.height());
    Frame1->hide();
    setFixedSize(size.width() + kPictureMargin, size.height() + kPictureMargin);
  } else {
    Picture1->setPixmap(BuiltInSplashPicture());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Picture1);
    layout->addWidget(Frame1);
    // A fixed-size constraint makes the window take the layout's size hint and keeps it from being
    // resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  // The link button is left out, so clicking it opens the web site instead of closing the splash;
  // every other visible part closes it.
  for (QWidget* w : {static_cast<QWidget*>(Picture1), static_cast<QWidget*>(Frame1),
                     static_cast<QWidget*>(lblGreeting), static_cast<QWidget*>(lblPlatform),
                     static_cast<QWidget*>(lblVersion), static_cast<QWidget*>(lblWarning)})
    w->installEventFilter(this);

  // The size is settled before centring, because rect() must hold the final size for the centre to
  // be right.
  adjustSize();
  // Without a primary screen the window stays where it was placed.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void frmSplash::Unload() { close(); }

void frmSplash::keyPressEvent(QKeyEvent* event) {
  // Any key that types a character closes it; Enter, Esc and Backspace type one too.
  if (!event->text().isEmpty()) {
    Unload();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
  // The splash closes on release rather than press, and returning true keeps the watched widget
  // from seeing the event.
  if (event->type() == QEvent::MouseButtonRelease) {
    Unload();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tq
