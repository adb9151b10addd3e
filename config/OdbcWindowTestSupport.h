// Test support for the configuration window's ODBC parts: a fresh machine folder, scripted
// dialogs with their log (the connection dialog takes its answers from the script too), and
// the store's connection table. Tests only.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config/frmMain.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace tq::test {

// One dialog as the log has it.
struct LoggedDialog {
  QString kind, title, text, buttons, icon, answer;
};

class DialogScript {
 public:
  DialogScript() {
    qputenv("TQ_MACHINE_DIR", dir_.path().toUtf8());
    qputenv("TQ_DIALOG_LOG", Log().toUtf8());
    Answer({});
  }
  ~DialogScript() { qunsetenv("TQ_DIALOG_LOG"); }

  // Installs a fresh unattended service answering with these lines, in order.
  void Answer(const std::vector<std::string>& lines) {
    const QString script = dir_.path() + "/answers.txt";
    std::ofstream out(script.toStdString(), std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
    out.close();
    QFile::remove(Log());
    InstallDialogs(MakeScriptedDialogs(script.toStdString()));
  }

  std::vector<LoggedDialog> Logged() const {
    std::vector<LoggedDialog> result;
    QFile file(Log());
    if (!file.open(QIODevice::ReadOnly)) return result;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.trimmed().isEmpty()) continue;
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      result.push_back({o["kind"].toString(), o["title"].toString(), o["text"].toString(),
                        o["buttons"].toString(), o["icon"].toString(), o["answer"].toString()});
    }
    return result;
  }

  QString Folder() const { return dir_.path(); }

 private:
  QString Log() const { return dir_.path() + "/dialogs.log"; }
  QTemporaryDir dir_;
};

inline void ChooseText(QComboBox* list, const QString& text) {
  const int at = list->findText(text);
  QVERIFY2(at >= 0, qPrintable(text));
  frmMain::ChooseItem(list, at);
}

// The store as the start-up leaves it without settings, plus connections named and opened by
// the given plain connection strings.
inline void StoreConnections(const std::vector<std::pair<std::string, std::string>>& list,
                             std::size_t records = 6) {
  SettingsStore& store = Store();
  store.Connections.assign(std::max(records, list.size() + 1), ConnectionRecord{});
  store.FieldDefinitions.assign(6, FieldDefinition{});
  store.LastFieldIndex = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    store.Connections[i].Name = list[i].first;
    store.Connections[i].ConnectString = ScrambleText(list[i].second, ConnectStringKey());
  }
  store.LastConnectionIndex = static_cast<std::int16_t>(static_cast<int>(list.size()) - 1);
}

inline QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// The SQL check against statements that would change data: a scratch table SQLCHECK of two
// rows, named without quotes so that every source folds the name its own way, and what a
// person may type at it.
struct ChangingStatement {
  const char* name;
  const char* text;
  bool refused;  // refused before it reaches the source ("SQL Statement Error")
};
inline constexpr ChangingStatement kChangingStatements[] = {
    {"delete", "delete from SQLCHECK", true},
    {"update", "update SQLCHECK set T = 'x'", true},
    {"insert", "insert into SQLCHECK values (3, 'three')", true},
    {"drop table", "drop table SQLCHECK", true},
    {"a query that deletes", "with d as (delete from SQLCHECK returning *) select * from d", true},
    {"a query, then a delete", "select N from SQLCHECK; delete from SQLCHECK", false},
    {"a query, then a drop", "SELECT N FROM SQLCHECK;\ndrop table SQLCHECK", false},
};

// The rows of a data function over kChangingStatements: "statement" and "refused".
inline void AddChangingStatementRows() {
  QTest::addColumn<QString>("statement");
  QTest::addColumn<bool>("refused");
  for (const ChangingStatement& c : kChangingStatements)
    QTest::newRow(c.name) << QString::fromLatin1(c.text) << c.refused;
}

// Makes the scratch table afresh over `connect` (stored form).
inline void MakeSqlCheckTable(const std::string& connect) {
  Connection connection;
  connection.Open(connect);
  for (const char* sql :
       {"drop table if exists SQLCHECK", "create table SQLCHECK (N integer, T varchar(10))",
        "insert into SQLCHECK values (1, 'one')", "insert into SQLCHECK values (2, 'two')"})
    connection.Execute(sql);
}

// The scratch table's rows, "2 one two" as made; the failure's text when it cannot be read.
inline std::string SqlCheckTableState(const std::string& connect) {
  try {
    Connection connection;
    connection.Open(connect);
    RowSet rows = connection.Execute("select count(*), min(T), max(T) from SQLCHECK");
    std::string state;
    for (const Field& field : rows.Fields()) {
      const Value& value = field.Value();
      if (const auto* number = std::get_if<std::int64_t>(&value)) state += std::to_string(*number);
      if (const auto* text = std::get_if<std::string>(&value)) state += " " + *text;
    }
    return state;
  } catch (const ComError& e) {
    return e.Description();
  }
}

// Types `statement` into the SQL check of a window on the stored connection `name` (over
// `connect`, holding the scratch table) and checks it: the table unchanged, a refused text
// told once as "SQL Statement Error", and the window free again.
inline void CheckSqlLeavesDataAlone(const DialogScript& script, const std::string& connect,
                                    const QString& name, const QString& statement, bool refused) {
  frmMain window;
  window.RefreshConnectionList();
  ChooseText(window.lstConnections, name);
  window.SelectOption(window.optUseTable[1]);
  window.txtSQLStatement->setPlainText(statement);
  window.lnkCheckSql_Click();
  QCOMPARE(SqlCheckTableState(connect), std::string("2 one two"));
  const auto logged = script.Logged();
  if (refused) {
    QCOMPARE(int(logged.size()), 1);
    QCOMPARE(logged[0].title, QStringLiteral("SQL Statement Error"));
  }
  QVERIFY(window.isEnabled());
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

// Load, act, save: a settings file holding the connection `connect` ("Lookup"), one that
// cannot be opened ("Broken"), a Link on `table` (as stored) and a Link on the statement
// `query` is loaded; in the window the connection and the table are chosen, the SQL check
// runs `query`, a text it refuses and a statement the source refuses, and the broken
// connection is chosen. Saved again, the file has the same bytes, and the three messages
// said are the three failures'.
inline void CheckOdbcActsKeepTheFile(const DialogScript& script, const std::string& connect,
                                     const std::string& table, const QString& tableItem,
                                     const std::string& query) {
  StoreConnections({{"Lookup", connect}, {"Broken", "PROVIDER=MSDASQL;DSN=NoSuchSource;"}});
  for (const std::string& source : {table, query}) {
    FieldDefinition link;
    link.AppId = 12;
    link.KeyFieldId = 1;
    link.TargetFieldId = 2;
    link.TableOrQuery = source;
    link.SearchColumn = "CUST_NO";
    link.SourceColumn = "NAME";
    link.ConnectionIndex = 0;
    link.PrefixType = 1;
    link.SuffixType = 1;
    Store().FieldDefinitions[static_cast<std::size_t>(++Store().LastFieldIndex)] = link;
  }
  const QString loaded = script.Folder() + "/loaded.aih";
  QVERIFY(SaveSettings(loaded.toStdString(), Store()));
  const std::string before = ReadTextFile(loaded.toStdString());
  QVERIFY(!before.empty());
  Store() = SettingsStore{};
  QVERIFY(LoadSettings(loaded.toStdString()));
  {
    frmMain window;
    window.RefreshConnectionList();
    ChooseText(window.lstConnections, "Lookup");
    ChooseText(window.lstODBCTables, tableItem);
    QVERIFY(window.lstODBCFields->count() > 0);
    window.SelectOption(window.optUseTable[1]);
    for (const std::string& text : {query, std::string("delete from NO_SUCH_TABLE"),
                                    std::string("select NO_SUCH_COLUMN from NO_SUCH_TABLE")}) {
      window.txtSQLStatement->setPlainText(QString::fromStdString(text));
      window.lnkCheckSql_Click();
    }
    ChooseText(window.lstConnections, "Broken");
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }
  const QString saved = script.Folder() + "/saved.aih";
  QVERIFY(SaveSettings(saved.toStdString()));
  QCOMPARE(ReadTextFile(saved.toStdString()), before);
  const auto logged = script.Logged();
  QCOMPARE(int(logged.size()), 3);
  // The refused text, the source's refusal (of a missing table, "SQL Statement Error!"), the
  // connection that cannot be opened: each told as the failure it is.
  QCOMPARE(logged[0].title, QStringLiteral("SQL Statement Error"));
  QVERIFY2(logged[1].title.startsWith("SQL Statement Error"), qPrintable(logged[1].title));
  QVERIFY2(logged[2].text.startsWith("The data source or driver of this connection is not set up"),
           qPrintable(logged[2].text));
}

}  // namespace tq::test
