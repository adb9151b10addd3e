// dlgShowError, "Program Error Occured!!": the window that shows an error trapped in the main
// window together with a report of the program's state, and from which the report is
// printed, submitted to the maker, or looked up in the maker's knowledge base.
//
// The report lists the main window's controls; with no main window it says so instead.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/LinkButton.h"
#include "shared/platform/Locale.h"

namespace tq {

class frmMain;
class frmPleaseWait;

// The variable dump of a main window: its controls in creation order, array members as
// name.index; text boxes, lists, options and check boxes give lines, other kinds none.
std::vector<std::string> VariableDumpLines(const frmMain& form);

// What the report is built from, captured when the dialog is filled.
struct ShowErrorReportInputs {
  std::string description;
  std::string currentEvent;
  std::string lastEvent;
  bool traceEnabled = false;
  std::string productName;
  std::string productVersion;
  std::int16_t axVersion = -1;
  std::optional<std::vector<std::string>> variableDump;  // nothing: no main window
  std::optional<std::filesystem::path> traceFile;        // nothing: no trace file today
  std::tm moment{};
  LocaleInfo locale;
};
// The report, every line ended by CR LF. The trace file's lines are read here, each "'"
// doubled; a trace file that cannot be read counts as none.
std::string BuildShowErrorReport(const ShowErrorReportInputs& inputs);

class dlgShowError : public QDialog {
  Q_OBJECT

 public:
  // `mainForm` is the window whose controls the report lists; null when there is none. The
  // dialog is owned by `parent` (the main window in the program).
  explicit dlgShowError(const frmMain* mainForm, QWidget* parent = nullptr);
  ~dlgShowError() override;

  // Fills the dialog for one error.
  void ShowErrorMessage(double ErrorNumber, const std::string& ErrorSource,
                        const std::string& ErrDescription);

  // The report as shown, lines ended by CR LF.
  const std::string& ReportText() const { return report_; }

  // True after Cancel (or the close box), false after Continue.
  bool CancelExport = false;

  // The moment used for the report, the dump file and the row (local time); the present by
  // default. Tests fix it.
  void SetClock(std::function<std::tm()> clock) { clock_ = std::move(clock); }
  // Where the dump file and, without a printer, the printed report go: by default
  // OwnFilesFolder(), the program folder or, where that is not writable, the user's state folder.
  void SetOutputFolder(std::filesystem::path folder) { outputFolder_ = std::move(folder); }

  QGroupBox* fraDescription;
  QPlainTextEdit* txtDescription;
  QGroupBox* fraDetails;
  QLineEdit* txtEvent;
  QLineEdit* txtSource;
  QLineEdit* txtStep;
  QLineEdit* txtNumber;
  LinkButton* lnkSubmitError;
  LinkButton* lnkWhatIsSubmitted;
  LinkButton* lnkLookupKB;
  QPushButton* CancelButton;
  QPushButton* cmdPrintThis;
  QPushButton* OKButton;
  QCheckBox* optShowErrorMessages;

  void OKButton_Click();
  void CancelButton_Click();
  void cmdPrintThis_Click();
  void optShowErrorMessages_Click();
  void lnkSubmitError_Click();
  void lnkWhatIsSubmitted_Click();

 signals:
  // The dialog has been hidden (Continue, Cancel, close box): ShowError stops waiting.
  void Hidden();
  // A submission changed the busy window's text.
  void BusyTextChanged(const QString& text);

 protected:
  void hideEvent(QHideEvent* event) override;
  // Esc and the close box answer as Cancel does.
  void reject() override;

 private:
  void CreateControls();
  std::tm Now() const;
  void SetBusyText(frmPleaseWait* busy, const char* text);

  const frmMain* mainForm_;
  std::string description_;  // as received, for the submission and the help address
  std::string event_;        // the CurrentEvent captured when the dialog was filled
  std::string report_;       // the report as built, lines ended by CR LF
  std::function<std::tm()> clock_;
  std::optional<std::filesystem::path> outputFolder_;
};

}  // namespace tq
