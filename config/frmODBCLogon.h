// "ODBC Logon": the dialog in which one ODBC connection is described, by a configured data
// source or by a driver and server, with user, password and optionally a database. OK leaves
// the connection string in its stored form in AdoString; Cancel leaves AdoString empty. OK is
// refused, with a word, while nothing says what to connect to (no data source and no driver,
// or a file database's driver without the file's path). Its buttons hide it; whether it is
// deleted is the caller's choice, and a dialog kept alive offers what was entered last time.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

// The Server box's text as the connection string takes it for `driver`: "Server=" + text + ";"
// (the text in ODBC's own syntax, ConnectStringValue), except that "host:port" or "host,port" ("[v6
// address]:port" too) becomes "Server=host;" and the port in the key the driver reads, for the
// drivers that take the port apart: "Port=" for PostgreSQL, "PORT=" for MariaDB and MySQL. Others
// (SQL Server's drivers read "host,port" themselves) get the text as typed.
std::string ServerPart(std::string_view driver, std::string_view server);

class frmODBCLogon : public QDialog {
  Q_OBJECT

 public:
  explicit frmODBCLogon(QWidget* parent = nullptr);

  // Shows the dialog modally; in an unattended run the script fills its available boxes in
  // their order (DSN, driver, server, UID, password, database) and then presses OK, or
  // cancels (ExecModal). The database list is not fetched then: the name is typed.
  void ShowModal();

  // The dialog's result, ANSI: "PROVIDER=MSDASQL;..." after OK, empty after Cancel.
  std::string AdoString;

  // Fills the DSN and driver lists from the driver manager; run once, when the dialog is made.
  void GetDSNsAndDrivers();
  // Shows a stored (plain) connection string for editing: its data source, or its driver and
  // server (with the port it names), its user and its database. The password is never shown:
  // the box holds a mask that stands for it, and the stored password goes on standing there
  // until it is typed over. OK with nothing changed gives back the stored string byte for
  // byte; with only the password changed, the stored string with only its PWD value changed.
  void Fill(const std::string& stored);
  // Rebuilds the database list from the catalogs of the connection described so far. Runs
  // when the person moves into the database box (Tab, a click, its access key), not when
  // the focus comes back to it with the window, after the dialog's own message say.
  // Nothing is tried without a data source or a driver, nor for a file database (SQLite):
  // it has no catalogs, and its driver makes a file of any name it is given.
  void RefreshDatabaseList();

  QGroupBox* fraConnection;
  QComboBox* cboDSNList;
  QComboBox* cboDrivers;
  QLineEdit* txtServer;
  QLineEdit* txtUID;
  QLineEdit* txtPWD;
  QComboBox* txtDatabase;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  void cboDSNList_Click();
  // Another data source or driver: what was learnt about the last one no longer holds.
  void SourceChanged();
  void cmdOK_Click();
  void cmdCancel_Click();
  // "Driver=...;Server=...;" (ServerPart) when no data source is chosen, otherwise "DSN=...;".
  std::string SourcePart() const;
  // "UID=...;PWD=...;". Every value the dialog writes goes in in ODBC's own syntax
  // (ConnectStringValue): a password holding ";" or braces is one password, never more keys.
  std::string LoginPart() const;
  bool NoDataSourceChosen() const { return cboDSNList->currentIndex() <= 0; }
  // Neither a data source nor a driver: there is nothing to connect to.
  bool NothingToConnectTo() const;
  // The chosen data source or driver is of a file database (SQLite): its "database" is the
  // file, which a data source names itself and which "(None)" takes from the database box.
  bool FileDatabase() const;

  // The password the box stands for: the stored one while the box holds its mask.
  std::string Password() const;
  // What the boxes show, apart from the password.
  struct Shown {
    QString dsn, driver, server, uid, database;
    bool operator==(const Shown&) const = default;
  };
  Shown Showing() const;

  QHash<QString, QString> driverOfSource_;  // data source name -> its driver's name
  // The connection string Fill showed, its password, and what the boxes showed then.
  std::optional<std::string> stored_;
  std::string storedPassword_;
  Shown filled_;
  bool refreshing_ = false;  // the database list is being rebuilt (its messages included)
};

}  // namespace tq
