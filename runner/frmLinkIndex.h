// The runner's window: a small tool window asking the user to wait while the lookup runs.
// Its start-up finds and loads the settings, performs one run and closes the window.
#pragma once

#include <QLabel>
#include <QWidget>
#include <optional>

#include "runner/modLookup.h"
#include "shared/platform/qt/BusyGuard.h"

namespace tq {

class frmLinkIndex : public QWidget, public RunHost {
  Q_OBJECT

 public:
  explicit frmLinkIndex(QWidget* parent = nullptr);

  // Shows the window, finds the settings file (asking for it on a first start), shows the
  // customer picture, loads the settings, performs the run, and closes the window. Without a
  // settings file nothing is run and the index is not changed.
  RunOutcome StartUp();

  void ProcessPendingMessages() override;
  void SetBusyPointer(bool busy) override;

  QLabel* picBanner;

  // Sizes in twips (1/1440 inch), 15 to a pixel.
  static constexpr int kInnerWidthTwips = 8655;
  static constexpr int kInnerHeightTwips = 1065;
  static constexpr int kBannerHeightTwips = 1155;
  static constexpr int kPictureMarginTwips = 40;

 private:
  void CreateControls();
  void ShowCustomerPicture(const std::string& settingsPath);
  std::optional<BusyGuard> busy_;  // the hourglass while a run says it is busy
};

// The runner's built-in banner picture.
QPixmap BuiltInBanner();

}  // namespace tq
