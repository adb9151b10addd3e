// frmMain's ODBC lists: the connections, the tables of the chosen connection, the columns of
// the chosen table or typed query, and the SQL check. Every call opens its own connection and
// drops it at the end; nothing is cached between calls. A routine that fails reports and goes
// on with its next step, except where a failure has a message of its own.
#include <QApplication>

#include "config/ListBox.h"
#include "config/frmMain.h"
#include "config/frmODBCLogon.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/format/ValueText.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/SqlDialect.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

const char* const kTitle = "AX Trelawneyquill";
constexpr char kTableTypeSeparator = '\x0b';  // between a table's name and its type
constexpr std::size_t kTableNameWidth = 40;
constexpr std::size_t kTableNamePadBelow = 35;  // names this long or longer are not padded
constexpr std::int32_t kSubscriptOutOfRange = 9;

// The window is unavailable and the pointer an hourglass until the guard goes, whichever way
// the routine ends.
class BusyWindow {
 public:
  explicit BusyWindow(QWidget* window) : window_(window) {
    window_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~BusyWindow() {
    window_->setEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

 private:
  QWidget* window_;
};

// The table list's item: the name, blanks up to 40 characters when the name is shorter than
// 35, the separator, the type. Texts are ANSI, one byte a character.
std::string TableItemText(const std::string& name, const std::string& type) {
  std::string item = name;
  if (item.size() < kTableNamePadBelow) item.resize(kTableNameWidth, ' ');
  item += kTableTypeSeparator;
  item += type;
  return item;
}

std::string TrimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The table name part of an item: the text before the first separator, or the whole text when
// the separator is missing or stands first; trimmed.
std::string TableNameOf(const std::string& item) {
  const std::size_t at = item.find(kTableTypeSeparator);
  if (at == std::string::npos || at == 0) return TrimBlanks(item);
  return TrimBlanks(item.substr(0, at));
}

std::string FieldText(const RowSet& rows, std::string_view name) {
  return ValueToText(rows.Fields(name).Value(), UserLocale());
}

FieldDefinition& LinkAt(std::int16_t index) {
  auto& links = Store().FieldDefinitions;
  if (index < 0 || static_cast<std::size_t>(index) >= links.size())
    throw ComError(kSubscriptOutOfRange, "Subscript out of range", "frmMain");
  return links[static_cast<std::size_t>(index)];
}

ConnectionRecord& ConnectionAt(std::int16_t index) {
  auto& connections = Store().Connections;
  if (index < 0 || static_cast<std::size_t>(index) >= connections.size())
    throw ComError(kSubscriptOutOfRange, "Subscript out of range", "frmMain");
  return connections[static_cast<std::size_t>(index)];
}

// Runs one step of a routine of the window: a failure that `answer` knows is answered there
// (true: the routine ends here); any other goes to ShowError and the next step runs.
template <typename Step, typename Answer>
bool OdbcStep(frmMain& window, Step&& step, Answer&& answer) {
  try {
    step();
  } catch (const ComError& e) {
    if (answer(e)) return false;
    window.ShowError(e);
  } catch (const std::exception& e) {
    window.ShowError(err::kUnspecified, e.what(), "frmMain");
  }
  return true;
}

bool NoAnswer(const ComError&) { return false; }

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
  ClearOdbcLists(true);
}

void frmMain::ClearOdbcLists(bool tablesToo) {
  if (tablesToo) ListClear(lstODBCTables);
  for (QComboBox* list : {lstODBCFields, lstSearchField, lstAXField_Prefix, lstAxField_Suffix})
    ListClear(list);
}

void frmMain::lstConnections_Click() {
  const BusyWindow busy(this);
  if (lstConnections->currentIndex() < 0) {
    lnkEditConnection->setEnabled(false);
    lstODBCTables->hide();
    lstODBCFields->hide();
    lstSearchField->hide();
    CurrentCommand = -1;
    return;
  }
  lnkEditConnection->setEnabled(true);
  OdbcStep(*this,
      [this] {
        CurrentCommand = static_cast<std::int16_t>(
            ListItemData(lstConnections, lstConnections->currentIndex()));
      },
      NoAnswer);
  optUseTable[0]->show();
  optUseTable[1]->show();
  lstODBCTables->show();
  lstODBCFields->show();
  lstSearchField->show();
  OdbcStep(*this, [this] { RefreshOdbcLists(); }, NoAnswer);
}

void frmMain::lnkNewConnection_Click() {
  const std::optional<std::string> answer =
      CurrentDialogs().Input("What is the name of this connection?", "Create New Connection");
  if (answer && !answer->empty()) {
    frmODBCLogon* dialog = OdbcLogon();
    dialog->ShowModal();
    if (dialog->AdoString.empty()) {
      UnloadOdbcLogon();
      return;
    }
    SettingsStore& store = Store();
    ++store.LastConnectionIndex;
    // Room for five more once the last spare record is taken.
    const auto last = static_cast<std::ptrdiff_t>(store.LastConnectionIndex);
    if (last >= static_cast<std::ptrdiff_t>(store.Connections.size()) - 1)
      store.Connections.resize(static_cast<std::size_t>(last) + 6);
    ConnectionRecord& record = store.Connections[static_cast<std::size_t>(last)];
    record.Name = *answer;  // the fixed fields cut to 64 and 1024 characters
    record.ConnectString = ScrambleText(dialog->AdoString, ConnectStringKey());
    UnloadOdbcLogon();
  }
  RefreshConnectionList();
}

void frmMain::lnkEditConnection_Click() {
  // The dialog is not filled from the chosen connection: it offers what it held last time.
  frmODBCLogon* dialog = OdbcLogon();
  dialog->ShowModal();
  if (!dialog->AdoString.empty()) {
    OdbcStep(*this,
        [this, dialog] {
          ConnectionAt(CurrentCommand).ConnectString =
              ScrambleText(dialog->AdoString, ConnectStringKey());
        },
        NoAnswer);
  }
  RefreshOdbcLists();
}

frmODBCLogon* frmMain::OdbcLogon() {
  if (!odbcLogon_) odbcLogon_ = new frmODBCLogon(this);
  return odbcLogon_;
}

void frmMain::UnloadOdbcLogon() {
  delete odbcLogon_;
  odbcLogon_ = nullptr;
}

void frmMain::RefreshOdbcLists() {
  EnterEvent("RefreshOdbcLists");
  const SettingsStore& store = Store();
  if (store.LastConnectionIndex == -1 || lstConnections->currentIndex() < 0) {
    LeaveEvent();
    return;
  }
  // Opening or listing failing outright is taken for a wrong login; the lists keep what
  // they held.
  const auto wrongLogin = [](const ComError& e) {
    if (e.Number() != err::kUnspecified) return false;
    CurrentDialogs().Message(
        "User Name or Password is Incorrect.  Please check your login to this database.", kTitle,
        DialogButtons::OK);
    return true;
  };
  Connection connection;
  RowSet schema;
  [[maybe_unused]] const bool completed =
      OdbcStep(*this, [&] { connection.Open(PlainConnectString(CurrentCommand)); }, wrongLogin) &&
      OdbcStep(*this, [&] { schema = connection.OpenSchema(kSchemaTables); }, wrongLogin) &&
      OdbcStep(*this, [&] { ClearOdbcLists(true); }, wrongLogin) &&
      OdbcStep(*this,
          [&] {
            for (; !schema.Eof(); schema.MoveNext()) {
              ListAddItem(lstODBCTables,
                          ToQString(TableItemText(FieldText(schema, "table_name"),
                                                  FieldText(schema, "table_TYPE"))),
                          0);
            }
          },
          wrongLogin);
  LeaveEvent();
}

void frmMain::lstODBCTables_Click() {
  if (lstODBCTables->currentIndex() < 0) return;
  OdbcStep(*this,
      [this] {
        LinkAt(CurrentFieldID).TableOrQuery =
            TableNameOf(FromQString(lstODBCTables->currentText()));
      },
      NoAnswer);
  UpdateOdbcFieldList();
}

void frmMain::lnkCheckSql_Click() {
  OdbcStep(*this,
      [this] {
        LinkAt(CurrentFieldID).TableOrQuery = FromQString(txtSQLStatement->toPlainText());
      },
      NoAnswer);
  UpdateOdbcFieldList();
}

void frmMain::UpdateOdbcFieldList() {
  EnterEvent("UpdateOdbcFieldList");
  const BusyWindow busy(this);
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
  Connection connection;
  RowSet result;
  [[maybe_unused]] const bool completed =
      OdbcStep(*this, [&] { connection.Open(PlainConnectString(CurrentCommand)); }, statementError) &&
      OdbcStep(*this,
          [&] {
            // The one-row probe of a table, "select top 1 * from [table]", is rendered in the
            // source's own dialect; a typed statement goes to the driver exactly as typed,
            // less the blanks around it.
            const std::string stored = LinkAt(CurrentFieldID).TableOrQuery.Trimmed();
            result = optUseTable[0]->isChecked() ? RunProbe(connection, stored)
                                                 : connection.Execute(stored);
          },
          statementError) &&
      OdbcStep(*this, [&] { ClearOdbcLists(false); }, statementError) &&
      OdbcStep(*this,
          [&] {
            for (const Field& field : result.Fields()) {
              const QString name = ToQString(field.Name());
              for (QComboBox* list :
                   {lstODBCFields, lstSearchField, lstAXField_Prefix, lstAxField_Suffix})
                ListAddItem(list, name, 0);
            }
          },
          statementError);
  LeaveEvent();
}

}  // namespace tq
