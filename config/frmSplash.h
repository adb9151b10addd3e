// The splash window shown while the main window loads: the customer's picture
// ("usersplash.jpg", else "usersplash.bmp" beside the program) alone, or the built-in picture
// with the greeting, platform, version, legal warning and a link to the maker's web site.
// A click on it or a typing key closes it at once.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <filesystem>

#include "config/LinkButton.h"
#include "shared/platform/MachineDir.h"

namespace tq {

class frmSplash : public QDialog {
  Q_OBJECT

 public:
  // `programFolder` is where the customer's picture is looked for: the program's own folder.
  explicit frmSplash(QWidget* parent = nullptr,
                     const std::filesystem::path& programFolder = ProgramFolder());

  QLabel* Picture1;
  QFrame* Frame1;
  QLabel* lblGreeting;
  QLabel* lblPlatform;
  QLabel* lblVersion;
  QLabel* lblWarning;
  LinkButton* lnkWebSite;
  // The customer picture file in use, empty for the built-in picture.
  QString PictureFile;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Unload();
};

// The built-in splash picture, drawn here.
QPixmap BuiltInSplashPicture();

}  // namespace tq
