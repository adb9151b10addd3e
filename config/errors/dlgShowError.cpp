// The error dialog: its window, the report, printing, submission and help.
#include "config/errors/dlgShowError.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <fstream>
#include <stdexcept>

#include "config/ControlNames.h"
#include "config/MakerSettings.h"
#include "config/errors/ReportPrinter.h"
#include "config/errors/modErrorSubmission.h"
#include "config/frmMain.h"
#include "config/frmPleaseWait.h"
#include "config/modApplicationXtender.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/lookup/LookupCore.h"
#include "shared/platform/ComError.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/PosixFile.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/qt/BusyGuard.h"
#include "shared/platform/qt/QtText.h"

namespace tq {

namespace {

const char* const kProductName = "AX Trelawneyquill";

void Tell(const std::string& text, const std::string& title, DialogIcon icon = DialogIcon::None) {
  CurrentDialogs().Message(text, title, DialogButtons::OK, icon);
}

std::string CrLf(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQString(t);
}

std::string Doubled(std::string line) {
  for (std::size_t at = line.find('\''); at != std::string::npos; at = line.find('\'', at + 2))
    line.insert(at, 1, '\'');
  return line;
}

}  // namespace

std::vector<std::string> VariableDumpLines(const frmMain& form) {
  std::vector<std::string> lines;
  for (const frmMain::ControlEntry& c : form.Controls()) {
    const std::string name = FromQString(ControlName(c.name, c.index));
    if (auto* line = qobject_cast<QLineEdit*>(c.widget)) {
      lines.push_back(name + " - Text: " + FromQString(line->text()));
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(c.widget)) {
      lines.push_back(name + " - Text: " + CrLf(box->toPlainText()));
    } else if (auto* list = qobject_cast<QComboBox*>(c.widget)) {
      lines.push_back(name + " - List Count: " + std::to_string(list->count()));
      lines.push_back(name + " - List Index: " + std::to_string(list->currentIndex()));
    } else if (auto* option = qobject_cast<QRadioButton*>(c.widget)) {
      lines.push_back(name + " - Value: " + (option->isChecked() ? "True" : "False"));
    } else if (auto* check = qobject_cast<QCheckBox*>(c.widget)) {
      // 0 unticked, 1 ticked, 2 greyed: the order Windows check boxes count in.
      const int value = check->checkState() == Qt::Checked            ? 1
                        : check->checkState() == Qt::PartiallyChecked ? 2
                                                                      : 0;
      lines.push_back(name + " - Value: " + std::to_string(value));
    }
  }
  return lines;
}

std::string BuildShowErrorReport(const ShowErrorReportInputs& in) {
  std::string r;
  const auto line = [&r](const std::string& text) { r += text + "\r\n"; };
  const auto heading = [&line](const char* text) {
    line(text);
    line(std::string(60, '-'));
  };
  heading("Error Information:");
  line(in.description);
  line("");
  heading("Misc Info:");
  line("Log File: ");
  line(std::string("Trace Enabled: ") + (in.traceEnabled ? "True" : "False"));
  line("Current Event: " + in.currentEvent);
  line("Last Event: " + in.lastEvent);
  line("Product Name: " + in.productName);
  line("Product Version: " + in.productVersion);
  line("AX Version: " + std::to_string(in.axVersion));
  line("");
  if (in.variableDump) {
    heading("Variable Dump:");
    for (const std::string& l : *in.variableDump) line(l);
    line("");
    line("");
  } else {
    line("Variable dump not available. Main forms not found.");
    line("");
  }
  line("No Log File Available.");
  line("");
  std::ifstream trace;
  if (in.traceFile) trace.open(*in.traceFile, std::ios::binary);
  if (trace.is_open()) {
    heading("Trace Info:");
    std::string l;
    while (std::getline(trace, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      line(Doubled(l));
    }
  } else {
    line("No Trace File Available.");
  }
  line("");
  line("Date and Time of Error: " + ReportDateText(in.moment, in.locale));
  return r;
}

// ---- The window ----

dlgShowError::dlgShowError(const frmMain* mainForm, QWidget* parent)
    : QDialog(parent), mainForm_(mainForm) {
  NameWindow(this, QStringLiteral("dlgShowError"), QStringLiteral("Program Error Occured!!"),
             QStringLiteral("Reports an error of the program."));
  // Fixed border, no minimise or maximise box; a dialog has no task bar entry of its own.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  CreateControls();
  setFixedSize(472, 520);
  optShowErrorMessages->setChecked(ShowErrorMessages);
  connect(OKButton, &QPushButton::clicked, this, &dlgShowError::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, &dlgShowError::CancelButton_Click);
  connect(cmdPrintThis, &QPushButton::clicked, this, &dlgShowError::cmdPrintThis_Click);
  connect(optShowErrorMessages, &QCheckBox::clicked, this,
          &dlgShowError::optShowErrorMessages_Click);
  connect(lnkSubmitError, &LinkButton::clicked, this, &dlgShowError::lnkSubmitError_Click);
  connect(lnkWhatIsSubmitted, &LinkButton::clicked, this, &dlgShowError::lnkWhatIsSubmitted_Click);
  // lnkLookupKB opens its target address by itself.
}

dlgShowError::~dlgShowError() = default;

void dlgShowError::CreateControls() {
  const auto readOnly = [](QLineEdit* box, const QString& name, const QString& label,
                           const QString& help) {
    NameControl(box, name, label, help);
    box->setReadOnly(true);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    box->setPalette(p);
    return box;
  };
  fraDescription = new QGroupBox(QStringLiteral("Error Description:"), this);
  NameControl(fraDescription, QStringLiteral("fraDescription"), fraDescription->title(),
              QStringLiteral("The error's description."));
  fraDescription->setGeometry(8, 6, 456, 250);
  txtDescription = new QPlainTextEdit(fraDescription);
  // Said apart from the frame of the same caption around it.
  NameControl(txtDescription, QStringLiteral("txtDescription"), fraDescription->title(),
              QStringLiteral("What went wrong, as the program reports it."));
  txtDescription->setReadOnly(true);
  txtDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
  txtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  {
    QPalette p = txtDescription->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    txtDescription->setPalette(p);
  }
  txtDescription->setGeometry(8, 20, 440, 222);

  fraDetails = new QGroupBox(QStringLiteral("Error Details:"), this);
  NameControl(fraDetails, QStringLiteral("fraDetails"), fraDetails->title(),
              QStringLiteral("Where in the program the error came about."));
  fraDetails->setGeometry(8, 262, 456, 128);
  const auto labelled = [this, &readOnly](const QString& name, const QString& caption,
                                          const QString& help, int x, int y, int width) {
    auto* label = new QLabel(caption, fraDetails);
    label->setGeometry(x, y, 90, 22);
    auto* box = readOnly(new QLineEdit(fraDetails), name, caption, help);
    box->setGeometry(x + 90, y, width, 22);
    label->setBuddy(box);
    return box;
  };
  txtEvent = labelled(QStringLiteral("txtEvent"), QStringLiteral("Event:"),
                      QStringLiteral("What the program was doing."), 8, 20, 348);
  txtSource =
      labelled(QStringLiteral("txtSource"), QStringLiteral("Source:"),
               QStringLiteral("The part of the program or system that reported it."), 8, 46, 348);
  txtStep = labelled(QStringLiteral("txtStep"), QStringLiteral("Step:"),
                     QStringLiteral("The last step the program had reached."), 8, 72, 120);
  txtNumber = labelled(QStringLiteral("txtNumber"), QStringLiteral("Error Number:"),
                       QStringLiteral("The error's number."), 8, 98, 120);

  const auto link = [this](const QString& caption, const QString& name, const QString& help,
                           int y) {
    auto* l = new LinkButton(caption, this);
    NameControl(l, name, caption, help);
    l->setGeometry(12, y, 300, 20);
    return l;
  };
  lnkSubmitError =
      link(QStringLiteral("Submit this error to Quintavelle"), QStringLiteral("lnkSubmitError"),
           QStringLiteral("Sends this report to the maker."), 396);
  lnkWhatIsSubmitted =
      link(QStringLiteral("What is submitted?"), QStringLiteral("lnkWhatIsSubmitted"),
           QStringLiteral("Shows what a submitted report holds."), 418);
  lnkLookupKB =
      link(QStringLiteral("Find help related to this error"), QStringLiteral("lnkLookupKB"),
           QStringLiteral("Opens the maker's help on this error in the browser."), 440);

  const auto button = [this](const QString& caption, const QString& name, const QString& help,
                             int x) {
    auto* b = new QPushButton(caption, this);
    NameControl(b, name, caption, help);
    b->setGeometry(x, 480, 100, 28);
    return b;
  };
  CancelButton =
      button(QStringLiteral("Cancel"), QStringLiteral("CancelButton"),
             QStringLiteral("Closes this window and cancels what the error stopped."), 148);
  cmdPrintThis = button(QStringLiteral("Print Report"), QStringLiteral("cmdPrintThis"),
                        QStringLiteral("Prints this report."), 254);
  OKButton = button(QStringLiteral("Continue"), QStringLiteral("OKButton"),
                    QStringLiteral("Closes this window and goes on."), 360);
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  CancelButton->setAutoDefault(false);
  cmdPrintThis->setAutoDefault(false);

  optShowErrorMessages = new QCheckBox(QStringLiteral("Show Error Messages"), this);
  NameControl(optShowErrorMessages, QStringLiteral("optShowErrorMessages"),
              optShowErrorMessages->text(),
              QStringLiteral("Kept ticked or cleared for the later error windows of this run."));
  optShowErrorMessages->setLayoutDirection(Qt::RightToLeft);  // caption left of the box
  optShowErrorMessages->setGeometry(316, 440, 148, 22);

  QWidget* order[] = {txtDescription,
                      txtEvent,
                      txtSource,
                      txtStep,
                      txtNumber,
                      lnkSubmitError,
                      lnkWhatIsSubmitted,
                      lnkLookupKB,
                      optShowErrorMessages,
                      CancelButton,
                      cmdPrintThis,
                      OKButton};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

std::tm dlgShowError::Now() const {
  if (clock_) return clock_();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void dlgShowError::ShowErrorMessage(double ErrorNumber, const std::string& ErrorSource,
                                    const std::string& ErrDescription) {
  lnkLookupKB->SetTargetAddress(
      ToQString(HelpLookupAddress(KnowledgeBaseAddress(), ErrDescription)));
  description_ = ErrDescription;
  // Building the report runs routines that set CurrentEvent themselves; the Event box and the
  // report show what was current when the error arrived.
  event_ = CurrentEvent;
  ShowErrorReportInputs in;
  in.description = ErrDescription;
  in.currentEvent = event_;
  in.lastEvent = LastEvent;
  in.traceEnabled = TraceEnabled;
  in.productName = kProductName;
  in.productVersion = GetVersionString();
  in.axVersion = GetAxVersion();
  if (mainForm_) in.variableDump = VariableDumpLines(*mainForm_);
  try {
    const std::filesystem::path trace = TraceFilePath();
    if (FileExists(trace.string())) in.traceFile = trace;
  } catch (const std::exception&) {
    // No local date for the clock: no trace file to name.
  }
  in.moment = Now();
  in.locale = UserLocale();
  report_ = BuildShowErrorReport(in);
  txtDescription->setPlainText(
      ToQString(report_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

  txtNumber->setText(ToQString(FormatGeneralNumber(ErrorNumber, UserLocale())));
  txtStep->setText(ToQString(FormatGeneralNumber(StepNumber, UserLocale())));
  txtEvent->setText(ToQString(event_));
  txtSource->setText(ToQString(ErrorSource));
}

void dlgShowError::OKButton_Click() {
  CancelExport = false;
  hide();
}

void dlgShowError::CancelButton_Click() {
  CancelExport = true;
  hide();
}

void dlgShowError::reject() { CancelButton_Click(); }

void dlgShowError::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) emit Hidden();
}

void dlgShowError::optShowErrorMessages_Click() {
  ShowErrorMessages = optShowErrorMessages->isChecked();
}

void dlgShowError::cmdPrintThis_Click() {
  try {
    char stamp[32];
    const std::tm now = Now();
    std::strftime(stamp, sizeof stamp, "%m.%d.%Y %H.%M.%S", &now);
    const std::filesystem::path pdf =
        outputFolder_.value_or(OwnFilesFolder()) / (std::string("Error Report ") + stamp + ".pdf");
    const auto written = PrintReportText(
        QStringLiteral("Error Occurred in AX Ostlerwick\r\n") + ToQString(report_), pdf);
    // One of the two, never both: the printer took the report, or the report is in the file.
    if (written)
      Tell(
          "No printer is set up on this computer, so the report was not printed. It was saved "
          "as the file:\r\n" +
              written->string(),
          "Error Occured!!");
    else
      Tell("This window should be printing on your default printer.", "Error Occured!!");
  } catch (const std::exception& e) {
    Tell(std::string("The report could not be printed: ") + e.what(), "Error Occured!!",
         DialogIcon::Warning);
  }
}

void dlgShowError::lnkWhatIsSubmitted_Click() {
  Tell(WhatIsSubmittedText(PrivacyStatementAddress()), kProductName);
}

void dlgShowError::SetBusyText(frmPleaseWait* busy, const char* text) {
  busy->Label1->setText(QString::fromLatin1(text));
  emit BusyTextChanged(busy->Label1->text());
  busy->repaint();
  QApplication::processEvents();
}

void dlgShowError::lnkSubmitError_Click() {
  const ErrorReportServers servers = ReadErrorReportServers();
  if (const std::string missing = MissingSubmissionSettings(servers); !missing.empty()) {
    Tell(
        "This error cannot be submitted: the error-report service of Quintavelle is not set "
        "up on this computer, and nothing was sent.\r\n\r\nThese settings under "
        "HKEY_LOCAL_MACHINE\\Software\\Quintavelle\\AX Trelawneyquill are empty:\r\n" +
            missing,
        kProductName, DialogIcon::Information);
    return;
  }

  // The dump file goes first and the row only after the file has arrived: a row never names a
  // file the maker does not have, and a second try after a failure stores no second row.
  std::string failure;
  std::filesystem::path dumpFile;  // once written
  std::string dumpName;
  bool dumpArrived = false;
  {
    const BusyGuard hourglass(this);
    std::unique_ptr<frmPleaseWait> busy = std::make_unique<frmPleaseWait>(this);
    busy->show();
    SetBusyText(busy.get(), "Please wait while we connect to server.");
    std::string step;
    try {
      step = "Writing the dump file";
      const std::tm now = Now();
      dumpName = DumpFileName(now, VolumeSerialNumber());
      const std::filesystem::path target = outputFolder_.value_or(OwnFilesFolder()) / dumpName;
      {
        // Private, and never through a link planted at its name.
        FileDescriptor out(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 || !WriteAll(out.get(), report_ + "\r\n") || out.Close() != 0)
          throw std::runtime_error("The file " + target.string() + " cannot be written.");
      }
      dumpFile = target;

      ErrorReportRow row;
      row.timeStamp = SubmissionTimeStamp(now, UserLocale());
      row.description = description_;
      row.number = FromQString(txtNumber->text());
      row.step = FormatGeneralNumber(StepNumber, UserLocale());
      row.event = FromQString(txtEvent->text());
      row.dumpFileName = dumpName;

      SetBusyText(busy.get(), "Connecting to DUMP file server.");
      step = "Connecting to the DUMP file server";
      {
        DumpFileUpload upload(servers.ftpAddress, servers.ftpUser, servers.ftpPassword,
                              [] { QApplication::processEvents(); });
        upload.Connect();
        step = "Changing to the folder \"dumps\" on the DUMP file server";
        upload.ChangeFolder("dumps");
        SetBusyText(busy.get(), "Transmitting DUMP file to server.");
        step = "Transmitting the DUMP file to the server";
        upload.Put(dumpFile, dumpName);
        upload.Quit();
      }
      dumpArrived = true;

      step = "Connecting to the error-report database";
      Connection database;
      database.Open(ErrorReportConnectString(servers));
      SetBusyText(busy.get(), "Transmitting error information to server - Step 1.");
      step = "Storing the error in the error-report database";
      database.ExecuteWithParameters(ErrorReportInsert(database.Dialect()),
                                     ErrorReportParameters(row));
      database.Close();
    } catch (const ComError& e) {
      failure = step + ":\r\n" + e.Description();
    } catch (const std::exception& e) {
      failure = step + ":\r\n" + e.what();
    }
    busy->hide();
  }
  Tell(SubmissionOutcomeText(SubmissionOutcome{
           dumpName, dumpFile, runner::MaskSecrets(servers.ftpAddress, {}), dumpArrived,
           runner::MaskSecrets(failure, ErrorReportConnectString(servers))}),
       kProductName, failure.empty() ? DialogIcon::Information : DialogIcon::Warning);
}

}  // namespace tq

#include "moc_dlgShowError.cpp"
