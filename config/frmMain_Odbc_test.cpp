// The connection dialog and the configuration window's ODBC lists against the SQLite ODBC
// driver. The test's odbc.ini names three data sources over two drivers: Sales (SQLite, a
// database file the test fills), Archive and Warehouse (a driver named "SQL Server" that is
// never loaded: the lists only read its name).
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "config/OdbcWindowTestSupport.h"
#include "config/frmMain.h"
#include "config/frmODBCLogon.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {

namespace {

const std::string kSales = "PROVIDER=MSDASQL;DSN=Sales;UID=;PWD=;";
const std::string kLongName = "ARCHIVED_CUSTOMER_ORDERS_FROM_1999X";  // 35 characters

QString Item(const std::string& text) { return QString::fromLatin1(text); }

}  // namespace

class frmMainOdbcTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const std::filesystem::path folder = data_.path().toStdString();
    const std::filesystem::path script = folder / "sales.sql";
    std::ofstream(script) << test::ReadTextFile(TQ_ODBC_TEST_DATA "/sqlite.sql") << "CREATE TABLE "
                          << kLongName << " (ID INTEGER);\n";
    test::CreateSqliteDatabase(folder / "sales.db", script);
    test::InstallOdbcIni(test::SqliteDataSource("Sales", folder / "sales.db") +
                         "[Warehouse]\nDriver=SQL Server\nServer=DB1\n\n"
                         "[Archive]\nDriver=SQL Server\nServer=DB2\n\n");
  }

  void init() {
    script_ = std::make_unique<test::DialogScript>();
    test::StoreConnections({{"Sales", kSales}});
  }
  void cleanup() { script_.reset(); }

  // ---- The connection dialog ----

  void logonLooksAsDesigned() {
    frmODBCLogon dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ODBC Logon"));
    QCOMPARE(dialog.fraConnection->title(), QStringLiteral("Connection Values"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
    const std::pair<QWidget*, const char*> kNames[] = {
        {dialog.cboDSNList, "DSN:"},   {dialog.cboDrivers, "Driver:"},
        {dialog.txtServer, "Server:"}, {dialog.txtUID, "UID:"},
        {dialog.txtPWD, "Password:"},  {dialog.txtDatabase, "Database:"},
        {dialog.cmdOK, "OK"},          {dialog.cmdCancel, "Cancel"}};
    for (const auto& [control, name] : kNames) {
      QCOMPARE(control->accessibleName(), QString::fromLatin1(name));
      QCOMPARE(control->accessibleDescription(), control->objectName());
    }
    QCOMPARE(dialog.cmdOK->text(), QStringLiteral("&OK"));
    QVERIFY(!dialog.cmdOK->isDefault() && !dialog.cmdOK->autoDefault());
    QVERIFY(!dialog.cmdCancel->isDefault() && !dialog.cmdCancel->autoDefault());
    // What is typed as password is not shown.
    QCOMPARE(dialog.txtPWD->echoMode(), QLineEdit::Password);
    QVERIFY(dialog.txtUID->text().isEmpty() && dialog.txtPWD->text().isEmpty());
  }

  void logonListsDataSourcesAndEachDriverOnce() {
    frmODBCLogon dialog;
    QCOMPARE(test::Items(dialog.cboDSNList),
             QStringList({"(None)", "Archive", "Sales", "Warehouse"}));
    QCOMPARE(test::Items(dialog.cboDrivers), QStringList({"SQL Server", "SQLite3"}));
    QCOMPARE(dialog.cboDSNList->currentIndex(), 0);
    QVERIFY(dialog.cboDrivers->isEnabled() && dialog.txtServer->isEnabled());
  }

  void logonDataSourceDisablesDriverAndServer() {
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDrivers, "SQL Server");
    dialog.txtServer->setText("DB1");
    test::ChooseText(dialog.cboDSNList, "Sales");
    QVERIFY(!dialog.cboDrivers->isEnabled() && !dialog.txtServer->isEnabled());
    QCOMPARE(dialog.cboDrivers->currentText(), QStringLiteral("SQL Server"));  // kept
    QCOMPARE(dialog.txtServer->text(), QStringLiteral("DB1"));
    test::ChooseText(dialog.cboDSNList, "(None)");
    QVERIFY(dialog.cboDrivers->isEnabled() && dialog.txtServer->isEnabled());
  }

  void logonBuildsAdoString_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<QString>("driver");  // "" chooses none
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("data source with database")
        << "Sales"
        << ""
        << ""
        << "sa"
        << ""
        << "Orders" << QByteArray("PROVIDER=MSDASQL;DSN=Sales;UID=sa;PWD=;Initial Catalog=Orders;");
    QTest::newRow("driver and server")
        << "(None)"
        << "SQL Server"
        << "DB1"
        << "sa"
        << ""
        << "" << QByteArray("PROVIDER=MSDASQL;Driver=SQL Server;Server=DB1;UID=sa;PWD=;");
    QTest::newRow("data source ignores earlier driver and server")
        << "Sales"
        << "SQL Server"
        << "DB1"
        << "u"
        << "p"
        << "" << QByteArray("PROVIDER=MSDASQL;DSN=Sales;UID=u;PWD=p;");
    QTest::newRow("values go in as typed")
        << "(None)"
        << "SQLite3"
        << " srv "
        << " sa "
        << "a b"
        << " db "
        << QByteArray(
               "PROVIDER=MSDASQL;Driver=SQLite3;Server= srv ;UID= sa ;PWD=a b;"
               "Initial Catalog= db ;");
    QTest::newRow("nothing chosen or typed")
        << "(None)"
        << ""
        << ""
        << ""
        << ""
        << "" << QByteArray("PROVIDER=MSDASQL;Driver=;Server=;UID=;PWD=;");
  }

  void logonBuildsAdoString() {
    QFETCH(QString, dsn);
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, uid);
    QFETCH(QString, pwd);
    QFETCH(QString, database);
    QFETCH(QByteArray, expected);
    frmODBCLogon dialog;
    if (!driver.isEmpty()) test::ChooseText(dialog.cboDrivers, driver);
    dialog.txtServer->setText(server);
    test::ChooseText(dialog.cboDSNList, dsn);
    dialog.txtUID->setText(uid);
    dialog.txtPWD->setText(pwd);
    dialog.txtDatabase->setEditText(database);
    dialog.cmdOK->click();
    QCOMPARE(QByteArray::fromStdString(dialog.AdoString), expected);
    QVERIFY(dialog.isHidden());
  }

  void logonCancelEmptiesAdoStringAndKeepsEntries() {
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "Sales");
    dialog.txtUID->setText("sa");
    dialog.cmdOK->click();
    QVERIFY(!dialog.AdoString.empty());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.AdoString.empty());
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.txtUID->text(), QStringLiteral("sa"));
    QCOMPARE(dialog.cboDSNList->currentText(), QStringLiteral("Sales"));
  }

  // ---- The window's lists ----

  void choosingConnectionListsTables() {
    frmMain window;
    window.RefreshConnectionList();
    QCOMPARE(test::Items(window.lstConnections), QStringList({"Sales"}));
    test::ChooseText(window.lstConnections, "Sales");
    QCOMPARE(window.CurrentCommand, std::int16_t{0});
    QVERIFY(window.lnkEditConnection->isEnabled());
    QVERIFY(!window.lstODBCTables->isHidden() && !window.lstODBCFields->isHidden() &&
            !window.lstSearchField->isHidden() && !window.optUseTable[1]->isHidden());
    const QStringList tables = test::Items(window.lstODBCTables);
    QVERIFY2(tables.contains(Item("CUSTOMERS" + std::string(31, ' ') +
                                  "\x0b"
                                  "TABLE")),
             qPrintable(tables.join('|')));
    QVERIFY(tables.contains(Item(kLongName + "\x0b"
                                             "TABLE")));
    QVERIFY(tables.contains(Item("CITIES" + std::string(34, ' ') +
                                 "\x0b"
                                 "VIEW")));
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(script_->Logged().empty());

    // Choosing no connection hides the lists again.
    window.lstConnections->setCurrentIndex(-1);
    QCOMPARE(window.CurrentCommand, std::int16_t{-1});
    QVERIFY(!window.lnkEditConnection->isEnabled());
    QVERIFY(window.lstODBCTables->isHidden() && window.lstODBCFields->isHidden() &&
            window.lstSearchField->isHidden());
  }

  // The choice reaches the record only on Update: an abandoned edit leaves the Link as it was.
  void choosingTableListsColumnsAndLeavesTheRecord() {
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Sales");
    test::ChooseText(window.lstODBCTables, Item("CUSTOMERS" + std::string(31, ' ') +
                                                "\x0b"
                                                "TABLE"));
    QCOMPARE(Store().FieldDefinitions[0].TableOrQuery.Trimmed(), std::string());
    const QStringList columns = {"CITY", "CUST_NO", "NAME"};
    for (QComboBox* list : {window.lstODBCFields, window.lstSearchField, window.lstAXField_Prefix,
                            window.lstAxField_Suffix})
      QCOMPARE(test::Items(list), columns);
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(script_->Logged().empty());
  }

  void typedStatement_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("columns");  // what the column lists hold afterwards
    QTest::addColumn<QString>("title");        // the message shown, "" none
    QTest::addColumn<QString>("text");         // the start of its text
    QTest::addColumn<QString>("icon");
    // Only SQLite takes this form (double-quoted alias, limit): it went to the driver as typed.
    QTest::newRow("the source's own dialect")
        << "  select NAME as \"Customer Name\", CUST_NO from CUSTOMERS limit 1  "
        << QStringList({"CUST_NO", "Customer Name"}) << ""
        << ""
        << "";
    QTest::newRow("misspelt")
        << "selct * from CUSTOMERS" << QStringList({"CITY", "CUST_NO", "NAME"})
        << "SQL Statement Error"
        << "There was an error in your SQL statement.  The error description is:\r\n"
        << "none";
    QTest::newRow("table missing")
        << "select * from NO_SUCH_TABLE" << QStringList({"CITY", "CUST_NO", "NAME"})
        << "SQL Statement Error!"
        << ""
        << "information";
  }

  void typedStatement() {
    QFETCH(QString, statement);
    QFETCH(QStringList, columns);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, icon);
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Sales");
    test::ChooseText(window.lstODBCTables, Item("CUSTOMERS" + std::string(31, ' ') +
                                                "\x0b"
                                                "TABLE"));
    window.SelectOption(window.optUseTable[1]);
    window.txtSQLStatement->setPlainText(statement);
    window.lnkCheckSql_Click();

    QCOMPARE(QString::fromStdString(Store().FieldDefinitions[0].TableOrQuery.Trimmed()), QString());
    for (QComboBox* list : {window.lstODBCFields, window.lstSearchField, window.lstAXField_Prefix,
                            window.lstAxField_Suffix})
      QCOMPARE(test::Items(list), columns);
    const auto logged = script_->Logged();
    if (title.isEmpty()) {
      QVERIFY(logged.empty());
    } else {
      QCOMPARE(int(logged.size()), 1);
      QCOMPARE(logged[0].title, title);
      QCOMPARE(logged[0].buttons, QStringLiteral("OK"));
      QCOMPARE(logged[0].icon, icon);
      QVERIFY2(logged[0].text.startsWith(text), qPrintable(logged[0].text));
      QVERIFY(logged[0].text.size() > text.size());  // the driver's description follows
    }
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // What is typed into the SQL check is described, never run: nothing it says changes data.
  void sqlCheckChangesNoData_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("refused");
    for (const test::ChangingStatement& c : test::kChangingStatements)
      QTest::newRow(c.name) << QString::fromLatin1(c.text) << c.refused;
  }

  void sqlCheckChangesNoData() {
    QFETCH(QString, statement);
    QFETCH(bool, refused);
    test::MakeSqlCheckTable(kSales);
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Sales");
    window.SelectOption(window.optUseTable[1]);
    window.txtSQLStatement->setPlainText(statement);
    window.lnkCheckSql_Click();
    QCOMPARE(test::SqlCheckTableState(kSales), std::string("2 one two"));
    const auto logged = script_->Logged();
    if (refused) {
      QCOMPARE(int(logged.size()), 1);
      QCOMPARE(logged[0].title, QStringLiteral("SQL Statement Error"));
    }
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void updateFieldsWithoutConnectionDoesNothing() {
    frmMain window;
    window.RefreshConnectionList();
    window.txtSQLStatement->setPlainText("select * from CUSTOMERS");
    window.lnkCheckSql_Click();
    QVERIFY(script_->Logged().empty());
    QCOMPARE(window.lstODBCFields->count(), 0);
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void newConnectionAfterFiveReallocatesToEleven() {
    test::StoreConnections(
        {{"A", kSales}, {"B", kSales}, {"C", kSales}, {"D", kSales}, {"E", kSales}});
    QCOMPARE(Store().Connections.size(), std::size_t{6});
    frmMain window;
    window.RefreshConnectionList();
    // The name, then the connection dialog's boxes: the data source (which makes driver and
    // server unavailable), the user, the password and the database kept as offered.
    script_->Answer({"text Orders", "text Sales", "text sa", "OK", "OK"});
    window.lnkNewConnection_Click();

    const SettingsStore& store = Store();
    QCOMPARE(store.LastConnectionIndex, std::int16_t{5});
    QCOMPARE(store.Connections.size(), std::size_t{11});
    QCOMPARE(store.Connections[5].Name.Trimmed(), std::string("Orders"));
    QCOMPARE(PlainConnectString(5), std::string("PROVIDER=MSDASQL;DSN=Sales;UID=sa;PWD=;"));
    QCOMPARE(store.Connections[4].Name.Trimmed(), std::string("E"));
    QCOMPARE(test::Items(window.lstConnections), QStringList({"A", "B", "C", "D", "E", "Orders"}));
    QVERIFY(window.findChild<frmODBCLogon*>() == nullptr);  // New unloads the dialog
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 5);
    QCOMPARE(logged[0].kind, QStringLiteral("input"));
    QCOMPARE(logged[0].title, QStringLiteral("Create New Connection"));
    QCOMPARE(logged[0].text, QStringLiteral("What is the name of this connection?"));
    QStringList boxes;
    for (std::size_t i = 1; i < logged.size(); ++i) {
      QCOMPARE(logged[i].kind, QStringLiteral("input"));
      QCOMPARE(logged[i].title, QStringLiteral("ODBC Logon"));
      boxes << logged[i].text + "=" + logged[i].answer;
    }
    QCOMPARE(boxes, QStringList({"DSN:=Sales", "UID:=sa", "Password:=", "Database:="}));

    // The one after it fits the records allocated now.
    script_->Answer({"text Spare", "OK", "OK", "OK", "OK", "OK", "OK"});
    window.lnkNewConnection_Click();
    QCOMPARE(store.LastConnectionIndex, std::int16_t{6});
    QCOMPARE(store.Connections.size(), std::size_t{11});
  }

  void newConnectionCutsNameAndString() {
    frmMain window;
    const std::string name(70, 'N');
    const std::string user(1100, 'u');
    script_->Answer({"text " + name, "OK", "OK", "OK", "text " + user, "OK", "OK"});
    window.lnkNewConnection_Click();
    const ConnectionRecord& record = Store().Connections[1];
    QCOMPARE(record.Name.Str(), name.substr(0, 64));
    const std::string built = "PROVIDER=MSDASQL;Driver=;Server=;UID=" + user + ";PWD=;";
    QCOMPARE(record.ConnectString.Str(), ScrambleText(built, ConnectStringKey()).substr(0, 1024));
  }

  void newConnectionCancelledAddsNothing_data() {
    QTest::addColumn<QString>("answer");  // the input box's script line
    QTest::addColumn<bool>("dialogShown");
    QTest::newRow("input box cancelled") << "Cancel" << false;
    QTest::newRow("empty name") << "OK" << false;
    QTest::newRow("connection dialog cancelled") << "text Orders" << true;
  }

  void newConnectionCancelledAddsNothing() {
    QFETCH(QString, answer);
    QFETCH(bool, dialogShown);
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Sales");
    const int tables = window.lstODBCTables->count();
    QVERIFY(tables > 0);
    const SettingsStore before = Store();
    script_->Answer({answer.toStdString(), "Cancel"});
    window.lnkNewConnection_Click();
    const auto logged = script_->Logged();
    QCOMPARE(logged.back().title == QStringLiteral("ODBC Logon"), dialogShown);
    QVERIFY(Store().Connections == before.Connections);
    QCOMPARE(Store().LastConnectionIndex, before.LastConnectionIndex);
    QCOMPARE(test::Items(window.lstConnections), QStringList({"Sales"}));
    if (dialogShown) {
      // The list is left as it was.
      QCOMPARE(window.lstConnections->currentText(), QStringLiteral("Sales"));
      QCOMPARE(window.lstODBCTables->count(), tables);
    } else {
      // The list is refilled: nothing chosen, no tables.
      QCOMPARE(window.lstConnections->currentIndex(), -1);
      QCOMPARE(window.lstODBCTables->count(), 0);
    }
  }

  void editConnectionKeepsDialogAndName() {
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Sales");
    const ConnectionRecord before = Store().Connections[0];

    // Offered fresh, not filled from the connection; Cancel keeps the stored string and lists
    // the tables again.
    script_->Answer({"OK", "OK", "OK", "OK", "Cancel"});
    window.lnkEditConnection_Click();
    auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 5);
    QCOMPARE(logged[3].text + "=" + logged[3].answer, QStringLiteral("UID:="));
    QVERIFY(Store().Connections[0] == before);
    QVERIFY(window.lstODBCTables->count() > 0);
    script_->Answer({"OK", "OK", "OK", "text sa", "Cancel"});
    window.lnkEditConnection_Click();
    QVERIFY(Store().Connections[0] == before);

    // The dialog stayed loaded and offers what it held; OK replaces the string, not the name.
    script_->Answer({"text Sales", "OK", "OK", "OK"});
    window.lnkEditConnection_Click();
    logged = script_->Logged();
    QCOMPARE(int(logged.size()), 4);
    QCOMPARE(logged[1].text + "=" + logged[1].answer, QStringLiteral("UID:=sa"));
    QCOMPARE(Store().Connections[0].Name.Trimmed(), std::string("Sales"));
    QCOMPARE(PlainConnectString(0), std::string("PROVIDER=MSDASQL;DSN=Sales;UID=sa;PWD=;"));
    QVERIFY(window.findChild<frmODBCLogon*>() != nullptr);
    QVERIFY(window.lstODBCTables->count() > 0);
    QVERIFY(window.isEnabled());
  }

  void unknownDataSourceIsTakenForWrongLogin() {
    test::StoreConnections({{"Gone", "PROVIDER=MSDASQL;DSN=NoSuchSource;UID=;PWD=;"}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Gone");
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 1);
    QCOMPARE(logged[0].text, QStringLiteral("User Name or Password is Incorrect.  Please check "
                                            "your login to this database."));
    QCOMPARE(logged[0].title, QStringLiteral("AX Trelawneyquill"));
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

 private:
  QTemporaryDir data_;
  std::unique_ptr<test::DialogScript> script_;
};

}  // namespace tq

QTEST_MAIN(tq::frmMainOdbcTest)
#include "frmMain_Odbc_test.moc"
