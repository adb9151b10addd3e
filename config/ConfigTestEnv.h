// What the window tests of lookupconfig share: an SQLite data source "Customers" behind the
// ODBC driver manager, a fresh machine directory per test with unattended dialogs (answers from
// a script, every dialog in the log), and the AX stand-in administered with the real axsim.
#pragma once

#include <sqlite3.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "config/ListBox.h"
#include "config/frmMain.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"

namespace tq {

class ConfigTestBase : public QObject {
 protected:
  using json = nlohmann::json;

  // Once per test program: the data source, its database made by `sql`. The driver manager
  // reads its files once, at the first ODBC call of the process.
  void SetUpCustomers(const char* sql) {
    QVERIFY(odbc_.isValid());
    WriteText(odbc_.path() + "/odbcinst.ini",
              QStringLiteral("[SQLite3]\nDriver=%1\nDontDLClose=1\n")
                  .arg(QStringLiteral(TQ_SQLITE_ODBC_DRIVER)));
    WriteText(odbc_.path() + "/odbc.ini",
              QStringLiteral("[Customers]\nDriver=SQLite3\nDatabase=%1\n")
                  .arg(odbc_.path() + "/customers.db"));
    qputenv("ODBCSYSINI", odbc_.path().toUtf8());
    qputenv("ODBCINI", (odbc_.path() + "/odbc.ini").toUtf8());
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open((odbc_.path() + "/customers.db").toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // Before each test: a fresh machine directory, unattended so that the error dialog answers
  // from the script as well.
  void StartMachine() {
    machine_ = std::make_unique<QTemporaryDir>();
    QVERIFY(machine_->isValid());
    qputenv("TQ_MACHINE_DIR", machine_->path().toUtf8());
    qputenv("TQ_DIALOG_LOG", DialogLogPath().toUtf8());
    qputenv("TQ_DIALOG_SCRIPT", (machine_->path() + "/answers.txt").toUtf8());
    Answers("");
    InstallDialogs(MakeScriptedDialogs((machine_->path() + "/answers.txt").toStdString()));
  }

  // The window as start-up leaves it on the store: the clerk logged in, Invoices (12) and
  // Orders (3) listed, the connections and the tree listed.
  void OpenWindowOnStore() {
    form_ = std::make_unique<frmMain>();
    form_->UserName = "clerk";
    form_->Password = "secret";
    ListAddItem(form_->lstApps, "Invoices", 12);
    ListAddItem(form_->lstApps, "Orders", 3);
    form_->RefreshConnectionList();
    form_->RefreshTotalList(1);
  }

  QString Ax(const QStringList& args) {
    QProcess axsim;
    axsim.start(QStringLiteral(AXSIM_PATH), args);
    axsim.waitForFinished(30000);
    if (axsim.exitCode() != 0) qWarning() << "axsim" << args << axsim.readAllStandardError();
    return QString::fromUtf8(axsim.readAllStandardOutput());
  }

  // A fresh machine with an AX installation: the clerk and the Invoices application
  // (Id 12: CustNo, Customer, Amount).
  void StartMachineWithInvoices() {
    StartMachine();
    Ax({"init"});
    Ax({"user", "add", "clerk", "secret"});
    Ax({"app", "add", "Invoices", "--id", "12", "CustNo", "Customer", "Amount"});
  }

  static QString Str(const json& value) {
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
  }

  void Answers(const QString& lines) { WriteText(machine_->path() + "/answers.txt", lines); }
  QString DialogLogPath() const { return machine_->path() + "/dialogs.jsonl"; }
  std::vector<json> Dialogs() const {
    std::vector<json> lines;
    std::ifstream in(DialogLogPath().toStdString());
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static void WriteText(const QString& path, const QString& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }
  static QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static QString ReadText(const QString& path) { return QString::fromUtf8(ReadBytes(path)); }

  QTemporaryDir odbc_;
  std::unique_ptr<QTemporaryDir> machine_;
  std::unique_ptr<frmMain> form_;
};

}  // namespace tq
