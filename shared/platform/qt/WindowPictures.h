// Pictures of the windows, for the documentation and for looking at a run afterwards. With
// TQ_WINDOW_PICTURES naming a folder, every named window is pictured there as
// <window name>.png when it appears (a later showing replaces the picture); a modal dialog is
// then cancelled, as Esc would, so that an unattended run goes on.
#pragma once

class QApplication;
class QWidget;

namespace tq {

// Saves a picture of `window` when TQ_WINDOW_PICTURES is set (for windows that an unattended
// run answers without showing them).
void PictureWindow(QWidget& window);

// Watches the application's windows when TQ_WINDOW_PICTURES is set; does nothing otherwise.
void InstallWindowPictures(QApplication& app);

}  // namespace tq
