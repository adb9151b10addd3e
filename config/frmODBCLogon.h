// "ODBC Logon": the dialog in which one ODBC connection is described, by a configured data
// source or by a driver and server, with user, password and optionally a database. OK leaves
// the connection string in its stored form in AdoString; Cancel leaves AdoString empty. Its
// buttons hide it; whether it is deleted is the caller's choice, and a dialog kept alive
// offers what was entered last time.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <string>

namespace tq {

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
  // Rebuilds the database list from the catalogs of the connection described so far. Runs
  // whenever the database box receives the focus.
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
  void cmdOK_Click();
  void cmdCancel_Click();
  // "Driver=...;Server=...;" when no data source is chosen, otherwise "DSN=...;".
  std::string SourcePart() const;
  bool NoDataSourceChosen() const { return cboDSNList->currentIndex() <= 0; }
};

}  // namespace tq
