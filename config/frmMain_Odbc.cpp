// frmMain's ODBC lists: the connections, the tables of the chosen connection, the columns of
// the chosen table or typed query, and the SQL check. Every call opens its own connection and
// drops it at the end; nothing is cached between calls. A routine that fails reports and goes
// on with its next step, except where a failure has a message of its own.
#include "config/ListBox.h"
#include "config/frmMain.h"
#include "config/frmODBCLogon.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/lookup/LookupCore.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/platform/odbc/OdbcFault.h"
#include "shared/platform/odbc/SqlDialect.h"
#include "shared/platform/qt/BusyGuard.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/LinkTable.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

const char* const kTitle = "AX Trelawneyquill";

void TellWrongLogin() {
  CurrentDialogs().Message(
      "User Name or Password is Incorrect.  Please check your login to this database.", kTitle,
      DialogButtons::OK);
}

// A connection that could not be opened, told once in the person's terms: a refused login, a
// server out of reach, a data source or driver that is not set up. False for any other fault.
bool TellConnectFault(const ComError& e) {
  switch (ConnectFaultOf(e)) {
    case ConnectFault::kLoginRefused:
      TellWrongLogin();
      return true;
    case ConnectFault::kUnreachable:
      CurrentDialogs().Message(UnreachableMessage(e), kTitle, DialogButtons::OK,
                               DialogIcon::Warning);
      return true;
    case ConnectFault::kNoDataSource:
      CurrentDialogs().Message(NoDataSourceMessage(e), kTitle, DialogButtons::OK,
                               DialogIcon::Warning);
      return true;
    case ConnectFault::kOther:
      break;
  }
  return false;
}

}  // namespace

void frmMain::RefreshConnectionList() {
  ListClear(lstConnections);
  const SettingsStore& store = Store();
  if (store.LastConnectionIndex != -1) {
    for (std::int16_t i = 0; i <= store.LastConnectionIndex; ++i) {
      if (static_cast<std::size_t>(i) >= store.Connections.size()) break;
      ListAddItem(lstConnections, ToQString(store.Connections[i].Name.Trimmed()), i);
    }
  }
  // The refilled list has no connection chosen, so none is in hand and none can be edited.
  CurrentCommand = -1;
  lnkEditConnection->setEnabled(false);
  ClearOdbcLists(true);
}

void frmMain::ClearOdbcLists(bool tablesToo) {
  if (tablesToo) ListClear(lstODBCTables);
  for (QComboBox* list : {lstODBCFields, lstSearchField, lstAXField_Prefix, lstAxField_Suffix})
    ListClear(list);
}

void frmMain::lstConnections_Click() {
  if (showingDraft_) return;
  const BusyGuard busy(this);
  if (lstConnections->currentIndex() < 0) {
    lnkEditConnection->setEnabled(false);
    lstODBCTables->hide();
    lstODBCFields->hide();
    lstSearchField->hide();
    CurrentCommand = -1;
    return;
  }
  lnkEditConnection->setEnabled(true);
  Resume([this] {
    CurrentCommand =
        static_cast<std::int16_t>(ListItemData(lstConnections, lstConnections->currentIndex()));
  });
  optUseTable[0]->show();
  optUseTable[1]->show();
  lstODBCTables->show();
  lstODBCFields->show();
  lstSearchField->show();
  if (draft()) draft()->ChooseConnection(CurrentCommand);
  // A person's choice lists the tables afresh, also of the connection chosen already; the
  // lists never keep another connection's tables.
  ClearOdbcLists(true);
  bool listed = false;
  Resume([this, &listed] { listed = RefreshOdbcLists(); });
  if (draft()) ShowSourceFromDraft(listed);
}

void frmMain::lnkNewConnection_Click() {
  // The edit goes on; a pending keyboard step is made first.
  if (!BeginCommand(EditCommand::kNewConnection)) return;
  const std::optional<std::string> answer =
      CurrentDialogs().Input("What is the name of this connection?", "Create New Connection");
  std::optional<std::int16_t> added;
  if (answer && !answer->empty()) {
    frmODBCLogon* dialog = OdbcLogon();
    dialog->ShowModal();
    if (dialog->AdoString.empty()) {
      UnloadOdbcLogon();
      return;
    }
    // The fixed fields cut the name and the connection string to 64 and 1024 characters.
    added = AddConnection(Store(), *answer, ScrambleText(dialog->AdoString, ConnectStringKey()));
    if (!added)
      CurrentDialogs().Message(
          "No more connections can be added: the settings hold the most "
          "connections they can.",
          kTitle, DialogButtons::OK, DialogIcon::Information);
    UnloadOdbcLogon();
  }
  RefreshConnectionList();
  // The connection just made is the one a person goes on with: chosen as a person's choice
  // chooses it, its tables listed, and the keyboard where the table is chosen. Without one
  // (the dialog cancelled), the list is filled afresh and a Link in the editor shows its own
  // connection and source again.
  if (!added) {
    ShowConnectionFromDraft();
    return;
  }
  ListChooseByData(lstConnections, *added);
  lstConnections_Click();
  QWidget* next = optUseTable[1]->isChecked() ? static_cast<QWidget*>(txtSQLStatement)
                                              : static_cast<QWidget*>(lstODBCTables);
  if (next->isVisibleTo(this)) next->setFocus(Qt::OtherFocusReason);
}

void frmMain::lnkEditConnection_Click() {
  if (!BeginCommand(EditCommand::kEditConnection)) return;
  // Only the connection chosen in the list is edited.
  if (lstConnections->currentIndex() < 0) {
    lnkEditConnection->setEnabled(false);
    return;
  }
  const auto chosen =
      static_cast<std::int16_t>(ListItemData(lstConnections, lstConnections->currentIndex()));
  // The dialog shows what the chosen connection holds, its password only as stored.
  frmODBCLogon* dialog = OdbcLogon();
  if (!Resume([dialog, chosen] { dialog->Fill(PlainConnectString(chosen)); })) return;
  dialog->ShowModal();
  if (!dialog->AdoString.empty()) {
    Resume([this, dialog, chosen] {
      ConnectionAt(Store(), chosen, "frmMain").ConnectString =
          ScrambleText(dialog->AdoString, ConnectStringKey());
    });
  }
  // The tables are listed afresh through the changed connection; a Link in the editor keeps
  // its table or statement and shows its columns again.
  const bool listed = RefreshOdbcLists();
  if (draft()) ShowSourceFromDraft(listed);
}

frmODBCLogon* frmMain::OdbcLogon() {
  if (!odbcLogon_) odbcLogon_ = new frmODBCLogon(this);
  return odbcLogon_;
}

void frmMain::UnloadOdbcLogon() {
  delete odbcLogon_;
  odbcLogon_ = nullptr;
}

bool frmMain::RefreshOdbcLists() {
  EnterEvent("RefreshOdbcLists");
  const pool::Scope action;
  const SettingsStore& store = Store();
  if (store.LastConnectionIndex == -1 || lstConnections->currentIndex() < 0) {
    LeaveEvent();
    return false;
  }
  // A refused login, a server out of reach or a missing data source is told once; any other
  // failure of opening or listing is taken for a wrong login. The lists keep what they held.
  const auto wrongLogin = [](const ComError& e) {
    if (TellConnectFault(e)) return true;
    if (e.Number() != err::kUnspecified) return false;
    TellWrongLogin();
    return true;
  };
  // The tables of the connection's own database; one of another schema is listed with it
  // ("[sales].[orders]"), as it is stored when chosen.
  Connection connection;
  std::vector<ListedTable> tables;
  const bool completed =
      Resume([&] { connection.Open(PlainConnectString(CurrentCommand)); }, wrongLogin) &&
      Resume([&] { tables = connection.Tables(); }, wrongLogin) &&
      Resume([&] { ClearOdbcLists(true); }, wrongLogin) &&
      Resume(
          [&] {
            for (const ListedTable& table : tables) {
              // A name the code page holds is listed from its ANSI form, as it is stored; one
              // it cannot hold as the source names it, to be refused when chosen.
              const bool holds = table.nameUtf8.empty() || AnsiToUtf8(table.name) == table.nameUtf8;
              ListAddItem(lstODBCTables,
                          holds ? ToQString(TableItemText(table.name, table.type))
                                : QString::fromStdString(
                                      TableItemText(table.nameUtf8, AnsiToUtf8(table.type))),
                          0);
            }
          },
          wrongLogin);
  LeaveEvent();
  return completed;
}

// The chosen table or the checked statement goes to the draft and its columns are listed
// afresh; it reaches the record on Update, so an abandoned edit leaves the Link as it was.
void frmMain::lstODBCTables_Click() {
  if (showingDraft_ || lstODBCTables->currentIndex() < 0) return;
  if (RefuseUnstorableTable()) return;
  if (draft()) draft()->ChooseTable(TableNameOf(FromQString(lstODBCTables->currentText())));
  UpdateOdbcFieldList();
  ShowColumnChoices();
}

void frmMain::lnkCheckSql_Click() {
  if (draft()) {
    draft()->TypeStatement(StatementFromBox());
    draft()->ListStatementColumns();
  }
  UpdateOdbcFieldList();
  ShowColumnChoices();
}

void frmMain::UpdateOdbcFieldList() {
  EnterEvent("UpdateOdbcFieldList");
  const pool::Scope action;
  const BusyGuard busy(this);
  const SettingsStore& store = Store();
  if (store.LastConnectionIndex == -1 || lstConnections->currentIndex() < 0) {
    LeaveEvent();
    return;
  }
  // The two faults of the statement itself have messages of their own and end the routine.
  const auto statementError = [](const ComError& e) {
    if (e.Number() == err::kCommandError) {
      CurrentDialogs().Message(
          "There was an error in your SQL statement.  The error description is:\r\n" +
              e.Description(),
          "SQL Statement Error", DialogButtons::OK);
      return true;
    }
    if (e.Number() == err::kTableMissing) {
      CurrentDialogs().Message(e.Description(), "SQL Statement Error!", DialogButtons::OK,
                               DialogIcon::Information);
      return true;
    }
    return false;
  };
  // A connection that cannot be opened is told once and ends the routine.
  const auto openError = [&](const ComError& e) {
    return TellConnectFault(e) || statementError(e);
  };
  // The columns come from the one-row probe of the table, or from describing the typed
  // statement: a check never runs what a person typed. Only a query (by the runner's rule,
  // less the blanks around it) is described, inside a transaction that is rolled back.
  // The lists show the columns of what is chosen now, or none: never another source's.
  ClearOdbcLists(false);
  const std::string listed = TrimBlanks(
      optUseTable[0]->isChecked() ? (lstODBCTables->currentIndex() < 0
                                         ? std::string()
                                         : TableNameOf(FromQString(lstODBCTables->currentText())))
                                  : StatementFromBox());
  if (listed.empty()) {
    LeaveEvent();
    return;
  }
  Connection connection;
  std::vector<std::string> columns;  // as the source names them, UTF-8
  [[maybe_unused]] const bool completed =
      Resume([&] { connection.Open(PlainConnectString(CurrentCommand)); }, openError) &&
      Resume(
          [&] {
            if (optUseTable[0]->isChecked()) {
              const RowSet probe = RunProbe(connection, listed);
              for (const Field& field : probe.Fields()) columns.push_back(field.NameUtf8());
            } else if (!IsStoredStatement(listed)) {
              throw ComError(err::kCommandError,
                             "Only a query, a statement that begins with SELECT, can list its "
                             "columns. The statement was not run.",
                             kTitle);
            } else {
              // As the lookup will run it: inside its sub-select, with its one parameter,
              // so a statement the lookup would refuse is refused here too.
              const std::string search = draft() ? draft()->Link().SearchColumn.Trimmed()
                                                 : FromQString(ListText(lstSearchField));
              DescribeStoredStatement(connection, listed, search, TextOrigin::kTyped, &columns);
            }
          },
          statementError) &&
      Resume([&] { ClearOdbcLists(false); }, statementError) &&
      Resume(
          [&] {
            // Listed as the source names them: a name the settings file cannot hold is shown
            // as it is, and refused when chosen.
            for (const std::string& column : columns) {
              const QString name = QString::fromUtf8(column);
              for (QComboBox* list :
                   {lstODBCFields, lstSearchField, lstAXField_Prefix, lstAxField_Suffix})
                ListAddItem(list, name, 0);
            }
          },
          statementError);
  LeaveEvent();
}

}  // namespace tq
