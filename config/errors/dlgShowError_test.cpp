// The error dialog offscreen: its report, the check box that outlives it, its buttons,
// printing to PDF, help, and the submission against a real SQLite table (through ODBC) and
// the loopback FTP server of ftp_server.py. Dialogs are scripted and logged to a file.
#include "config/errors/dlgShowError.h"

#include <QApplication>
#include <QPrinterInfo>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/MakerSettings.h"
#include "config/errors/modErrorSubmission.h"
#include "config/frmMain.h"
#include "config/frmPleaseWait.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/settings/basRegistry.h"
#include "tests/odbc/OdbcTestEnv.h"

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace fs = std::filesystem;
using nlohmann::json;

namespace tq {
namespace {

fs::path g_dir;        // this run's folder: machine directory, logs, databases
fs::path g_dialogLog;  // TQ_DIALOG_LOG

std::tm FixedMoment() {
  std::tm m{};
  m.tm_year = 2024 - 1900;
  m.tm_mon = 2;
  m.tm_mday = 4;
  m.tm_hour = 13;
  m.tm_min = 14;
  m.tm_sec = 15;
  return m;
}

std::vector<json> DialogLog() {
  std::vector<json> lines;
  std::ifstream in(g_dialogLog);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line));
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  return lines;
}

std::string Report(const dlgShowError& dialog) {
  QString text = dialog.txtDescription->toPlainText();
  return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
}

std::string ReadFile(const fs::path& path) { return test::ReadTextFile(path); }

fs::path FreshFolder(const std::string& name) {
  const fs::path folder = g_dir / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string ConfiguredFtpAddress() {
  return "ftp://127.0.0.1:" + std::to_string(TQ_FTP_PORT) + "/";
}

// The maker's servers as the tests set them up; `change` names one setting to replace.
void ConfigureServers(const std::string& section = {}, const std::string& key = {},
                      const std::string& value = {}) {
  const std::string ftp = ConfiguredFtpAddress();
  const std::tuple<const char*, const char*, std::string> settings[] = {
      {"ErrorReport", "Driver", "SQLite3"}, {"ErrorReport", "Server", "127.0.0.1"},
      {"ErrorReport", "UID", "reporter"},   {"ErrorReport", "PWD", "dbsecret"},
      {"DumpServer", "Address", ftp},       {"DumpServer", "UID", "tqftp"},
      {"DumpServer", "PWD", "tqftpsecret"}};
  for (const auto& [s, k, v] : settings)
    SaveRegSetting(s, k, s == section && k == key ? value : v, kRegistryApplication);
}

// The SQLite driver knows no server: given no database it opens the file named by the whole
// connection string, in the working folder. The test puts the ErrReport table into that file,
// so the program's connection string reaches a real table exactly as it is built.
fs::path ErrReportDatabase() {
  return fs::current_path() /
         DriverConnectString(ErrorReportConnectString(ReadErrorReportServers()));
}

void CreateErrReportTable() {
  const fs::path script = g_dir / "errreport.sql";
  std::ofstream(script) << "CREATE TABLE ErrReport (AppId integer, [TimeStamp] varchar(30), "
                           "ErrDesc text, ErrNumber varchar(30), AppStep varchar(30), "
                           "AppEvent varchar(255), [Desc] varchar(255), UserID integer, "
                           "IsMember integer);\n";
  test::CreateSqliteDatabase(ErrReportDatabase(), script);
}

std::vector<std::vector<std::string>> ErrReportRows(const fs::path& file = ErrReportDatabase()) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "select AppId, TimeStamp, ErrDesc, ErrNumber, AppStep, AppEvent, Desc, "
                       "UserID, IsMember from ErrReport",
                       -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < 9; ++i) {
        const auto* t = sqlite3_column_text(st, i);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

// After a submission, whatever its end: the dialog is available again, the busy window is
// gone and the pointer is the normal one.
void CheckRestored(const dlgShowError& dialog) {
  QVERIFY(dialog.isEnabled());
  QVERIFY(dialog.findChildren<frmPleaseWait*>().isEmpty());
  for (QWidget* w : QApplication::topLevelWidgets())
    QVERIFY2(!qobject_cast<frmPleaseWait*>(w) || !w->isVisible(), "a busy window is left");
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

}  // namespace

class ErrorDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    CurrentEvent = "Saving New Login Information";
    LastEvent = "LoadMainForm";
    StepNumber = 15.021;
  }

  // Runs first: ShowErrorMessages is still as the program starts.
  void ShowErrorWaitsAndTheTickOutlivesTheDialog() {
    QVERIFY(!ShowErrorMessages);
    // A person answers here, not the script.
    const std::string script = std::getenv("TQ_DIALOG_SCRIPT");
    unsetenv("TQ_DIALOG_SCRIPT");
    struct Rescript {
      std::string path;
      ~Rescript() { setenv("TQ_DIALOG_SCRIPT", path.c_str(), 1); }
    } rescript{script};
    frmMain main;
    // Whatever happens below, no dialog is left waiting for ever.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [&main] {
      for (auto* d : main.findChildren<dlgShowError*>()) d->hide();
    });
    guard.start(20000);

    struct Seen {
      bool shown = false, ticked = false, modal = true, mainAvailable = false;
    };
    const auto runShowError = [&main](Seen& seen, bool tick, bool escape) {
      QTimer::singleShot(0, &main, [&main, &seen, tick, escape] {
        dlgShowError* d = main.findChild<dlgShowError*>();
        if (!d) return;
        seen.shown = d->isVisible();
        seen.ticked = d->optShowErrorMessages->isChecked();
        seen.modal = d->isModal() || d->windowModality() != Qt::NonModal;
        seen.mainAvailable = main.isEnabled();
        if (tick) d->optShowErrorMessages->click();
        if (escape)
          QTest::keyClick(d, Qt::Key_Escape);
        else
          d->OKButton->click();
      });
      main.ShowError(53, "Bad file name or number", "frmMain");
    };
    Seen first, second, third;
    runShowError(first, true, false);
    QVERIFY(first.shown);
    QVERIFY(!first.ticked);
    QVERIFY(!first.modal);
    QVERIFY(first.mainAvailable);
    QVERIFY(ShowErrorMessages);
    QCOMPARE(main.findChild<dlgShowError*>(), nullptr);  // unloaded after closing
    runShowError(second, false, true);
    QVERIFY(second.shown);
    QVERIFY(second.ticked);
    runShowError(third, true, false);  // untick
    QVERIFY(third.ticked);
    QVERIFY(!ShowErrorMessages);
    QVERIFY(guard.isActive());
  }

  // Unattended, nobody would close the dialog: the script answers it and the log shows it.
  void ShowErrorUnattendedTakesTheScriptsAnswer() {
    frmMain main;
    const std::size_t before = DialogLog().size();
    main.ShowError(53, "Bad file name or number", "frmMain");
    const std::vector<json> log = DialogLog();
    QCOMPARE(log.size(), before + 1);
    QCOMPARE(log.back()["title"].get<std::string>(), std::string("Program Error Occured!!"));
    QCOMPARE(log.back()["buttons"].get<std::string>(), std::string("OKCancel"));
    QVERIFY(log.back()["text"].get<std::string>().rfind("Error Information:\r\n", 0) == 0);
    QCOMPARE(main.findChild<dlgShowError*>(), nullptr);
  }

  void ReportWithoutMainWindow() {
    dlgShowError dialog(nullptr);
    dialog.SetClock(FixedMoment);
    dialog.ShowErrorMessage(-2147217843, "Microsoft OLE DB Provider", "Login failed");
    const std::string dashes(60, '-');
    const std::string expected =
        "Error Information:\r\n" + dashes + "\r\nLogin failed\r\n\r\nMisc Info:\r\n" + dashes +
        "\r\nLog File: \r\nTrace Enabled: False\r\nCurrent Event: Saving New Login "
        "Information\r\nLast Event: LoadMainForm\r\nProduct Name: AX Trelawneyquill\r\nProduct "
        "Version: 3.0.8\r\nAX Version: -1\r\n\r\nVariable dump not available. Main forms not "
        "found.\r\n\r\nNo Log File Available.\r\n\r\nNo Trace File Available.\r\n\r\nDate and "
        "Time of Error: 03/04/2024 13:14:15\r\n";
    QCOMPARE(Report(dialog), expected);
    QCOMPARE(dialog.txtNumber->text(), QStringLiteral("-2147217843"));
    QCOMPARE(dialog.txtStep->text(), QStringLiteral("15.021"));
    QCOMPARE(dialog.txtSource->text(), QStringLiteral("Microsoft OLE DB Provider"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Program Error Occured!!"));
    QVERIFY(dialog.txtDescription->isReadOnly() && dialog.txtEvent->isReadOnly());
  }

  void VariableDumpWalksTheControlsInCreationOrder() {
    frmMain main;
    main.optListType[1]->setChecked(true);
    main.optApplyFormatting->setChecked(true);
    main.txtDataFormat->setText(QStringLiteral("Inv#"));
    main.lstApps->addItem(QStringLiteral("Invoices"));
    main.lstApps->addItem(QStringLiteral("Orders"));
    main.lstApps->setCurrentIndex(1);
    dlgShowError dialog(&main);
    dialog.ShowErrorMessage(5, "frmMain", "Invalid procedure call");
    const std::vector<std::string> lines = Lines(Report(dialog));
    const auto heading = std::find(lines.begin(), lines.end(), "Variable Dump:");
    QVERIFY(heading != lines.end());
    QCOMPARE(*(heading + 1), std::string(60, '-'));
    // The tree's side comes first: its group, tree and links give no lines.
    QCOMPARE(*(heading + 2), std::string("optListType.1 - Value: True"));
    QCOMPARE(*(heading + 3), std::string("optListType.0 - Value: False"));
    QCOMPARE(*(heading + 4), std::string("lstApps - List Count: 2"));
    QCOMPARE(*(heading + 5), std::string("lstApps - List Index: 1"));
    const auto end = std::find(heading, lines.end(), "No Log File Available.");
    QVERIFY(end - heading > 6);
    QCOMPARE(*(end - 1), std::string());
    QCOMPARE(*(end - 2), std::string());
    QCOMPARE(*(end - 3), std::string("txtFieldFormat - Text: "));  // the last control with a line
    const std::vector<std::string> dump(heading + 2, end - 2);
    const auto has = [&dump](const std::string& line) {
      return std::find(dump.begin(), dump.end(), line) != dump.end();
    };
    QVERIFY(has("optApplyFormatting - Value: 1"));
    QVERIFY(has("txtDataFormat - Text: Inv#"));
    QVERIFY(has("optDataFormat.2 - Value: False"));
    QVERIFY(has("txtSQLStatement - Text: "));
    for (const std::string& line : dump)
      for (const char* silent : {"TreeView1", "lnk", "Frame5", "frmProperties", "HelpLabel"})
        QVERIFY2(line.rfind(silent, 0) != 0, line.c_str());
  }

  void TraceBlock_data() {
    QTest::addColumn<QByteArray>("trace");  // empty: no trace file at all
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QByteArray() << QStringLiteral("\r\nNo Trace File Available.\r\n\r\n");
    QTest::newRow("empty file") << QByteArray("", 0)
                                << QStringLiteral("\r\nNo Trace File Available.\r\n\r\n");
    QTest::newRow("apostrophes")
        << QByteArray("<body>\r\n<FONT size=+1>  -> it's 'key'</font>\r\n")
        << QStringLiteral("\r\nTrace Info:\r\n") + QString(60, QLatin1Char('-')) +
               QStringLiteral("\r\n<body>\r\n<FONT size=+1>  -> it''s ''key''</font>\r\n\r\n");
  }
  void TraceBlock() {
    QFETCH(QByteArray, trace);
    QFETCH(QString, expected);
    const fs::path folder = FreshFolder("trace");
    SetTraceFolder(folder);
    if (!trace.isNull()) {
      std::ofstream out(TraceFilePath(), std::ios::binary);
      out.write(trace.constData(), trace.size());
    }
    dlgShowError dialog(nullptr);
    dialog.ShowErrorMessage(1, "s", "d");
    const QString report = QString::fromStdString(Report(dialog));
    SetTraceFolder(std::nullopt);
    QVERIFY2(report.contains(QStringLiteral("No Log File Available.\r\n") + expected +
                             QStringLiteral("Date and Time of Error: ")),
             qPrintable(report));
    QCOMPARE(report.contains(QStringLiteral("Trace Info:")), !trace.isEmpty());
  }

  void EventBoxAndReportShowTheCapturedEvent() {
    CurrentEvent = "Saving New Login Information";
    dlgShowError dialog(nullptr);
    dialog.ShowErrorMessage(91, "AX", "Object variable not set");
    // Building the report ran routines that mark CurrentEvent with their own names.
    QVERIFY(CurrentEvent != "Saving New Login Information");
    QCOMPARE(dialog.txtEvent->text(), QStringLiteral("Saving New Login Information"));
    QVERIFY(Report(dialog).find("\r\nCurrent Event: Saving New Login Information\r\n") !=
            std::string::npos);
  }

  void ButtonsAndCloseBoxSetCancelExport() {
    dlgShowError dialog(nullptr);
    dialog.ShowErrorMessage(1, "s", "d");
    QVERIFY(dialog.OKButton->isDefault());
    struct Step {
      const char* name;
      std::function<void()> press;
      bool cancelled;
    };
    const Step steps[] = {
        {"Cancel", [&] { dialog.CancelButton->click(); }, true},
        {"Continue", [&] { dialog.OKButton->click(); }, false},
        {"Esc", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }, true},
        {"Enter", [&] { QTest::keyClick(&dialog, Qt::Key_Return); }, false},
        {"close box", [&] { dialog.close(); }, true},
    };
    for (const Step& s : steps) {
      dialog.CancelExport = !s.cancelled;
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      s.press();
      QVERIFY2(!dialog.isVisible(), s.name);
      QVERIFY2(dialog.CancelExport == s.cancelled, s.name);
    }
  }

  void PrintReportWithoutPrinterWritesPdf() {
    // Never paper: main() leaves the program no printer to find.
    QVERIFY(QPrinterInfo::defaultPrinter().isNull());
    const fs::path folder = FreshFolder("print");
    dlgShowError dialog(nullptr);
    dialog.SetClock(FixedMoment);
    dialog.SetOutputFolder(folder);
    dialog.ShowErrorMessage(53, "frmMain", "File not found: 'lookup.aih'");
    const std::size_t before = DialogLog().size();
    dialog.cmdPrintThis->click();
    const std::vector<json> log = DialogLog();
    QCOMPARE(log.size(), before + 1);
    QCOMPARE(log.back()["title"].get<std::string>(), std::string("Error Occured!!"));
    QCOMPARE(log.back()["buttons"].get<std::string>(), std::string("OK"));
    const std::string text = log.back()["text"];
    const fs::path pdf = folder / "Error Report 03.04.2024 13.14.15.pdf";
    // What happened, and only that: no word of a printer that printed.
    QCOMPARE(text,
             "No printer is set up on this computer, so the report was not printed. It was "
             "saved as the file:\r\n" +
                 pdf.string());
    QVERIFY(fs::exists(pdf));
    QProcess pdftotext;
    pdftotext.start(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), QString::fromStdString(pdf.string()), QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(30000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    const QStringList want = {QStringLiteral("Error Occurred in AX Ostlerwick"),
                              QStringLiteral("Error Information:"),
                              QStringLiteral("File not found: 'lookup.aih'"),
                              QStringLiteral("Current Event: Saving New Login Information"),
                              QStringLiteral("No Trace File Available."),
                              QStringLiteral("Date and Time of Error: 03/04/2024 13:14:15")};
    qsizetype at = 0;
    for (const QString& line : want) {
      const qsizetype found = printed.indexOf(line, at);
      QVERIFY2(found >= 0, qPrintable(line + QStringLiteral(" in order in:\n") + printed));
      at = found + line.size();
    }
  }

  void HelpLinkAndWhatIsSubmitted() {
    dlgShowError dialog(nullptr);
    dialog.ShowErrorMessage(3021, "ADODB", "Either BOF or EOF is True & it's over");
    const QString address = QStringLiteral(
        "https://www.quintavelle.example/_programsubmit.asp?DocType=KB&FullText=Either BOF or "
        "EOF is True & it's over");
    QCOMPARE(dialog.lnkLookupKB->TargetAddress(), address);
    dialog.lnkLookupKB->click();
    std::vector<json> log = DialogLog();
    QCOMPARE(log.back()["kind"].get<std::string>(), std::string("browse"));
    QCOMPARE(QString::fromStdString(log.back()["text"]), address);

    dialog.lnkWhatIsSubmitted->click();
    log = DialogLog();
    QCOMPARE(log.back()["title"].get<std::string>(), std::string("AX Trelawneyquill"));
    QCOMPARE(log.back()["text"].get<std::string>(),
             WhatIsSubmittedText("https://www.quintavelle.example/privacystatement.htm"));
  }

  void SubmitWithoutServersSendsNothing() {
    ConfigureServers("ErrorReport", "Server", "");
    const fs::path folder = FreshFolder("unset");
    dlgShowError dialog(nullptr);
    dialog.SetOutputFolder(folder);
    dialog.ShowErrorMessage(1, "s", "d");
    QStringList busyTexts;
    connect(&dialog, &dlgShowError::BusyTextChanged, [&](const QString& t) { busyTexts << t; });
    const std::size_t before = DialogLog().size();
    dialog.lnkSubmitError->click();
    const std::vector<json> log = DialogLog();
    QCOMPARE(log.size(), before + 1);
    const std::string text = log.back()["text"];
    QVERIFY2(text.find("nothing was sent") != std::string::npos, text.c_str());
    QVERIFY2(text.find("ErrorReport\\Server") != std::string::npos, text.c_str());
    QVERIFY(busyTexts.isEmpty());
    QVERIFY(fs::is_empty(folder));
    CheckRestored(dialog);
  }

  void SubmitStoresTheRowAndUploadsTheDump() {
    ConfigureServers();
    CreateErrReportTable();
    const fs::path folder = FreshFolder("submit");
    dlgShowError dialog(nullptr);
    dialog.SetClock(FixedMoment);
    dialog.SetOutputFolder(folder);
    CurrentEvent = "Tom's Event";
    dialog.ShowErrorMessage(53, "frmMain", "File can't be found");
    QStringList busyTexts;
    connect(&dialog, &dlgShowError::BusyTextChanged, [&](const QString& t) { busyTexts << t; });
    const std::string name = DumpFileName(FixedMoment(), VolumeSerialNumber());
    const fs::path uploaded = fs::path(TQ_FTP_ROOT) / "dumps" / name;
    fs::remove(uploaded);
    const std::size_t before = DialogLog().size();
    dialog.lnkSubmitError->click();
    const std::vector<json> log = DialogLog();
    QCOMPARE(log.size(), before + 1);
    CheckRestored(dialog);
    // The dump file first: the row names a file the server already holds.
    QCOMPARE(busyTexts,
             QStringList({QStringLiteral("Please wait while we connect to server."),
                          QStringLiteral("Connecting to DUMP file server."),
                          QStringLiteral("Transmitting DUMP file to server."),
                          QStringLiteral("Transmitting error information to server - Step 1.")}));
    const fs::path dump = folder / name;
    const std::string told = log.back()["text"];
    QCOMPARE(log.back()["icon"].get<std::string>(), std::string("information"));
    QCOMPARE(told, SubmissionOutcomeText({name, dump, ConfiguredFtpAddress(), true, ""}));

    QVERIFY(fs::exists(dump));
    QCOMPARE(fs::status(dump).permissions() & fs::perms::all,
             fs::perms::owner_read | fs::perms::owner_write);  // the report is the user's alone
    const std::string content = ReadFile(dump);
    QCOMPARE(content, Report(dialog) + "\r\n");
    QVERIFY(content.find("File can't be found\r\n") != std::string::npos);
    QVERIFY2(fs::exists(uploaded), uploaded.c_str());
    QCOMPARE(ReadFile(uploaded), content);

    const auto rows = ErrReportRows();
    QCOMPARE(rows.size(), std::size_t{1});
    const std::vector<std::string> expected = {"7",
                                               "03/04/2024 01:14:15 PM",
                                               "File can't be found",
                                               "53",
                                               "15.021",
                                               "Tom's Event",
                                               "Dump File: " + name,
                                               "0",
                                               "0"};
    QCOMPARE(rows[0], expected);
  }

  // A failure is told once, saying what arrived; a row is stored only when the dump file has
  // arrived, so no failure leaves one, and trying again after the fault is mended stores one.
  void SubmitFailureIsOneMessage_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("arrived");   // the dump file reached the FTP server
    QTest::addColumn<QString>("shows");  // more the message holds
    QTest::newRow("refused FTP login")
        << "DumpServer"
        << "PWD"
        << "wrong-ftp-secret"
        << "Connecting to the DUMP file server" << false << "ftp://127.0.0.1:";
    // The password's letter stands in the step's words: they stay whole.
    QTest::newRow("refused FTP login, password e")
        << "DumpServer"
        << "PWD"
        << "e"
        << "Connecting to the DUMP file server" << false << "Access denied";
    QTest::newRow("no FTP server, password in the address")
        << "DumpServer"
        << "Address"
        << "ftp://tqftp:e@127.0.0.1:1/"
        << "Connecting to the DUMP file server" << false << "ftp://tqftp:***@127.0.0.1:1/";
    QTest::newRow("unreachable database")
        << "ErrorReport"
        << "Driver"
        << "SQL Server"
        << "Connecting to the error-report database" << true << "Can't open lib 'SQL Server'";
    QTest::newRow("statement fails")
        << "ErrorReport"
        << "Server"
        << "no-table-here"
        << "Storing the error in the error-report database" << true << "ErrReport";
  }
  void SubmitFailureIsOneMessage() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, step);
    QFETCH(bool, arrived);
    QFETCH(QString, shows);
    ConfigureServers();
    CreateErrReportTable();
    const fs::path table = ErrReportDatabase();
    ConfigureServers(section.toStdString(), key.toStdString(), value.toStdString());
    const fs::path folder = FreshFolder("failure");
    const std::string name = DumpFileName(FixedMoment(), VolumeSerialNumber());
    const fs::path uploaded = fs::path(TQ_FTP_ROOT) / "dumps" / name;
    fs::remove(uploaded);
    dlgShowError dialog(nullptr);
    dialog.SetClock(FixedMoment);
    dialog.SetOutputFolder(folder);
    dialog.ShowErrorMessage(53, "frmMain", "File can't be found");
    const std::size_t before = DialogLog().size();
    dialog.lnkSubmitError->click();
    QCOMPARE(ErrReportRows(table).size(), std::size_t{0});
    std::vector<json> log = DialogLog();
    QCOMPARE(log.size(), before + 1);
    const std::string text = log.back()["text"];
    qInfo("%s", text.c_str());
    QCOMPARE(log.back()["icon"].get<std::string>(), std::string("warning"));
    const char* const start = arrived ? "The error was only partly submitted to Quintavelle: "
                                      : "The error could not be submitted to Quintavelle: ";
    QVERIFY2(text.rfind(start, 0) == 0, text.c_str());
    QVERIFY2(text.find(step.toStdString()) != std::string::npos, text.c_str());
    QVERIFY2(text.find(shows.toStdString()) != std::string::npos, text.c_str());
    for (const char* secret : {"dbsecret", "tqftpsecret", "wrong-ftp-secret", ":e@"})
      QVERIFY2(text.find(secret) == std::string::npos, text.c_str());
    CheckRestored(dialog);
    const fs::path dump = folder / name;
    QVERIFY(fs::exists(dump));
    QVERIFY2(text.find(dump.string()) != std::string::npos, text.c_str());
    QCOMPARE(fs::exists(uploaded), arrived);
    if (arrived) QCOMPARE(ReadFile(uploaded), ReadFile(dump));

    ConfigureServers();
    dialog.lnkSubmitError->click();
    log = DialogLog();
    QCOMPARE(log.size(), before + 2);
    QCOMPARE(log.back()["text"].get<std::string>(),
             SubmissionOutcomeText({name, dump, ConfiguredFtpAddress(), true, ""}));
    QCOMPARE(ErrReportRows(table).size(), std::size_t{1});
    QCOMPARE(ReadFile(uploaded), ReadFile(dump));
  }
};

}  // namespace tq

int main(int argc, char** argv) {
  setenv("LC_ALL", "C", 1);
  std::string pattern = (fs::temp_directory_path() / "tq-errdlg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 2;
  tq::g_dir = pattern;
  tq::g_dialogLog = tq::g_dir / "dialogs.jsonl";
  std::ofstream(tq::g_dir / "script.txt");
  setenv("TQ_MACHINE_DIR", (tq::g_dir / "machine").c_str(), 1);
  setenv("TQ_DIALOG_SCRIPT", (tq::g_dir / "script.txt").c_str(), 1);
  setenv("TQ_DIALOG_LOG", tq::g_dialogLog.c_str(), 1);
  // No printer, whatever this computer has: the print service is asked at a socket nobody
  // listens on, with an empty configuration and no destination named by the environment.
  fs::create_directories(tq::g_dir / "cups");
  setenv("CUPS_SERVER", (tq::g_dir / "cups" / "no-such-socket").c_str(), 1);
  setenv("CUPS_SERVERROOT", (tq::g_dir / "cups").c_str(), 1);
  unsetenv("PRINTER");
  unsetenv("LPDEST");
  tq::test::InstallOdbcIni("");
  fs::create_directories(tq::g_dir / "cwd");
  fs::current_path(tq::g_dir / "cwd");
  tq::SetProgramIdentity("AX Trelawneyquill", "3.00.0008");
  QApplication app(argc, argv);
  tq::ErrorDialogTest test;
  const int failed = QTest::qExec(&test, argc, argv);
  std::error_code ec;
  if (failed == 0) fs::remove_all(tq::g_dir, ec);
  return failed;
}

#include "dlgShowError_test.moc"
