// frmMain's error report and its one failure rule: every error trapped in the window ends
// here, in a fresh error dialog that the caller waits for, unless the routine that trapped it
// has an answer of its own for it.
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "config/errors/dlgShowError.h"
#include "config/frmMain.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/LinkTable.h"

namespace tq {

void frmMain::ShowError(std::int32_t number, const std::string& description,
                        const std::string& source) {
  QPointer<dlgShowError> dialog = new dlgShowError(this, this);
  dialog->ShowErrorMessage(number, source, description);
  dialog->setCursor(Qt::ArrowCursor);
  // Not modal: the main window stays available while the person reads the report, and the
  // caller goes on only once the dialog is gone.
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
  if (CurrentDialogs().Unattended()) {
    // An unattended run has nobody to close the dialog: the script answers it (OK is Continue,
    // Cancel is Cancel) and the dialog log records it like every other dialog.
    QTimer::singleShot(0, dialog, [d = dialog.data()] {
      const DialogAnswer answer =
          CurrentDialogs().Message(d->ReportText(), FromQString(d->windowTitle()),
                                   DialogButtons::OKCancel, DialogIcon::None);
      if (answer == DialogAnswer::OK)
        d->OKButton_Click();
      else
        d->CancelButton_Click();
    });
  }
  if (dialog->isVisible()) {
    QEventLoop waiting;
    connect(dialog, &dlgShowError::Hidden, &waiting, &QEventLoop::quit);
    connect(dialog, &QObject::destroyed, &waiting, &QEventLoop::quit);
    waiting.exec();
  }
  delete dialog.data();
}

void frmMain::ShowError(const ComError& error) {
  ShowError(error.Number(), error.Description(), error.Source());
}

bool frmMain::Resume(const std::function<void()>& step, const FailureAnswer& answer) {
  try {
    step();
  } catch (const ComError& e) {
    if (answer && answer(e)) return false;
    ShowError(e);
  } catch (const std::exception& e) {
    // Anything else the platform let through (out of memory, a bad conversion) is reported
    // like an error of its own.
    ShowError(err::kUnspecified, e.what(), "frmMain");
  }
  return true;
}

void frmMain::Quietly(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {  // NOLINT(bugprone-empty-catch): passed over by design
  }
}

FieldDefinition& frmMain::LinkInHand() { return LinkAt(Store(), CurrentFieldID, "frmMain"); }

ConnectionRecord& frmMain::ConnectionInHand() {
  return ConnectionAt(Store(), CurrentCommand, "frmMain");
}

}  // namespace tq
