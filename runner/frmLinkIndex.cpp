// The runner's window and its start-up.
#include "runner/frmLinkIndex.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/qt/AccessibleInterfaces.h"
#include "shared/platform/qt/AccessibleText.h"
#include "shared/platform/qt/BusyGuard.h"
#include "shared/platform/qt/QtFonts.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/basRegistry.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

namespace {

constexpr const char* kCaption =
    "Application Trelawneyquill - Please Wait - Updating Your Documents Index";
constexpr const char* kNotConfigured =
    "This workstation is not currently configured with any connections.  Please choose path "
    "for settings information now.";
constexpr const char* kNoFileChosen =
    "Sorry, but you have not selected a file, or the file you selected is not a proper settings "
    "file.";

}  // namespace

QPixmap BuiltInBanner() {
  QPixmap banner(TwipsToPixels(frmLinkIndex::kInnerWidthTwips),
                 TwipsToPixels(frmLinkIndex::kBannerHeightTwips));
  QPainter p(&banner);
  QLinearGradient sky(0, 0, banner.width(), 0);
  sky.setColorAt(0, QColor(0x12, 0x2b, 0x4f));
  sky.setColorAt(1, QColor(0x2f, 0x7f, 0x8f));
  p.fillRect(banner.rect(), sky);
  p.setPen(QColor(0xf4, 0xe9, 0xc8));
  p.setFont(WindowsFont(QStringLiteral("Arial"), 15, true));
  p.drawText(QRect(16, 6, banner.width() - 32, 34), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Application Trelawneyquill"));
  p.setFont(WindowsFont(QStringLiteral("Arial"), 9));
  p.drawText(QRect(16, 38, banner.width() - 32, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Looking up your document's index in the database..."));
  return banner;
}

frmLinkIndex::frmLinkIndex(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  // It appears by itself while the run works: announced when it shows, not read as a filler.
  // Set first: naming a widget already makes its accessible interface.
  SetAccessibleRole(this, QAccessible::AlertMessage);
  UseWindowFonts(this);
  setObjectName(QStringLiteral("frmLinkIndex"));
  setWindowTitle(QString::fromLatin1(kCaption));
  setAccessibleName(QString::fromLatin1(kCaption));
  DescribeControl(this, QStringLiteral("Shown while the Links fill the document's index fields; "
                                       "it closes by itself when they are done."));
  CreateControls();
  setFixedSize(TwipsToPixels(kInnerWidthTwips), TwipsToPixels(kInnerHeightTwips));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void frmLinkIndex::CreateControls() {
  picBanner = new QLabel(this);
  picBanner->setObjectName(QStringLiteral("picBanner"));
  picBanner->setAccessibleName(QStringLiteral("Banner"));
  DescribeControl(picBanner, QStringLiteral("The program's banner."));
  picBanner->setFrameShape(QFrame::NoFrame);
  picBanner->setPixmap(BuiltInBanner());
  picBanner->setGeometry(0, 0, TwipsToPixels(kInnerWidthTwips), TwipsToPixels(kBannerHeightTwips));
}

void frmLinkIndex::ProcessPendingMessages() { QCoreApplication::processEvents(); }

void frmLinkIndex::SetBusyPointer(bool busy) {
  if (busy)
    busy_.emplace();
  else
    busy_.reset();
}

// "usersplash.jpg" before "usersplash.bmp", in the folder of the settings file: the path up
// to and including its last backslash for a Windows path (mapped like every other, so
// "s:\share\lookup.aih" looks in the machine directory's s/share/), its last "/" for a
// native one. A picture that cannot be loaded leaves the banner in place.
void frmLinkIndex::ShowCustomerPicture(const std::string& settingsPath) {
  const std::int32_t slash = std::max(FindLast(settingsPath, "\\"), FindLast(settingsPath, "/"));
  const std::string folder =
      slash > 0 ? settingsPath.substr(0, static_cast<std::size_t>(slash)) : "";
  std::string picture;
  if (FileExists(folder + "usersplash.jpg")) {
    picture = folder + "usersplash.jpg";
  } else if (FileExists(folder + "usersplash.bmp")) {
    picture = folder + "usersplash.bmp";
  } else {
    return;
  }
  QPixmap pixmap;
  if (!pixmap.load(QString::fromStdString(MapWindowsPath(picture).string())) || pixmap.isNull()) {
    return;
  }
  picBanner->setPixmap(pixmap);
  picBanner->setGeometry(0, 0, pixmap.width(), pixmap.height());
  // The window's outer size is the picture's plus 40 twips each way; caption bar and borders
  // count in the outer size.
  const QSize frame = frameGeometry().size() - geometry().size();
  const int margin = TwipsToPixels(kPictureMarginTwips);
  setFixedSize(std::max(1, pixmap.width() + margin - frame.width()),
               std::max(1, pixmap.height() + margin - frame.height()));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

RunOutcome frmLinkIndex::StartUp() {
  show();
  repaint();
  QCoreApplication::processEvents();

  std::string settingsPath = GetRegSetting("Settings", "Location", "", kRegistryApplication);
  if (!settingsPath.empty()) ShowCustomerPicture(settingsPath);
  QCoreApplication::processEvents();

  bool run = true;
  RunOutcome outcome = RunOutcome::kIndexNotChanged;
  if (settingsPath.empty()) {
    CurrentDialogs().Message(kNotConfigured, ProgramTitle());
    const std::string chosen =
        CurrentDialogs().OpenFile("Select Settings Information", "Settings Information|*.aih");
    if (chosen.empty()) {
      CurrentDialogs().Message(kNoFileChosen, ProgramTitle());
      run = false;
    } else {
      SaveRegSetting("Settings", "Location", chosen, kRegistryApplication);
      settingsPath = chosen;
    }
  }
  if (run) {
    // A shared file cut short still gives its whole records; the trace says what was missing,
    // so the Links that were not run are not taken for Links that found nothing.
    SettingsContents contents;
    if (LoadSettings(settingsPath, Store(), CutFile::TakeWholeRecords, &contents) &&
        !contents.Whole()) {
      if (FileExists(kTraceSwitchFile)) TraceEnabled = true;
      CurrentEvent = "Loading Settings";
      TraceStep("Settings file " + settingsPath + " " + contents.Shortage() +
                    "; going on with the whole records read",
                -1, 0);
    }
    outcome = RunLookup(*this);
  }
  close();
  return outcome;
}

}  // namespace tq
