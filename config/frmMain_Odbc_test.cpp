// The connection dialog and the configuration window's ODBC lists against the SQLite ODBC
// driver. The test's odbc.ini names three data sources over two drivers: Sales (SQLite, a
// database file the test fills), Archive and Warehouse (a driver named "SQL Server" that is
// never loaded: the lists only read its name). Its odbcinst.ini installs SQLite3,
// PostgreSQL Unicode and MariaDB Unicode.
#include <unistd.h>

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

// The database box receives the focus the way a Tab into it gives it.
void FocusDatabaseBox(frmODBCLogon& dialog) {
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(dialog.txtDatabase, &focus);
}

// Runs with an empty working folder of its own and lists what stands in it afterwards: a
// driver handed a bare name as its database file makes that file here.
class WorkingFolder {
 public:
  WorkingFolder() : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path().toStdString());
  }
  ~WorkingFolder() { std::filesystem::current_path(before_); }
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
  }

 private:
  QTemporaryDir dir_;
  std::filesystem::path before_;
};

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
    // Descriptions carry the control names, as automation reads them.
    qputenv("TQ_ACCESSIBLE_IDS", "1");
    frmODBCLogon dialog;
    qunsetenv("TQ_ACCESSIBLE_IDS");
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
    QVERIFY(dialog.cmdOK->isDefault());
    QVERIFY(!dialog.cmdCancel->isDefault() && !dialog.cmdCancel->autoDefault());
    // What is typed as password is not shown.
    QCOMPARE(dialog.txtPWD->echoMode(), QLineEdit::Password);
    QVERIFY(dialog.txtUID->text().isEmpty() && dialog.txtPWD->text().isEmpty());
  }

  // Every installed driver is offered, with the drivers the data sources name, each once.
  void logonListsDataSourcesAndEachDriverOnce() {
    frmODBCLogon dialog;
    QCOMPARE(test::Items(dialog.cboDSNList),
             QStringList({"(None)", "Archive", "Sales", "Warehouse"}));
    QCOMPARE(test::Items(dialog.cboDrivers),
             QStringList({"MariaDB Unicode", "PostgreSQL Unicode", "SQL Server", "SQLite3"}));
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
        << "Warehouse"
        << ""
        << ""
        << "sa"
        << ""
        << "Orders"
        << QByteArray("PROVIDER=MSDASQL;DSN=Warehouse;UID=sa;PWD=;Initial Catalog=Orders;");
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
    // Values go in as typed; outer blanks would be lost in a bare value, so such a value is
    // braced.
    QTest::newRow("values go in as typed")
        << "(None)"
        << "MariaDB Unicode"
        << " srv "
        << " sa "
        << "a b"
        << " db "
        << QByteArray(
               "PROVIDER=MSDASQL;Driver=MariaDB Unicode;Server={ srv };UID={ sa };PWD=a b;"
               "Initial Catalog={ db };");
    QTest::newRow("file database: no server, no new file")
        << "(None)"
        << "SQLite3"
        << "srv"
        << ""
        << ""
        << "/data/sales.db"
        << QByteArray(
               "PROVIDER=MSDASQL;Driver=SQLite3;NoCreat=1;UID=;PWD=;"
               "Initial Catalog=/data/sales.db;");
    QTest::newRow("driver and server with a port")
        << "(None)"
        << "PostgreSQL Unicode"
        << "db1:5433"
        << "sa"
        << ""
        << "Orders"
        << QByteArray(
               "PROVIDER=MSDASQL;Driver=PostgreSQL Unicode;Server=db1;Port=5433;UID=sa;PWD=;"
               "Initial Catalog=Orders;");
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

  void serverBoxTakesAPort_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");
    const QString pg = "PostgreSQL Unicode", maria = "MariaDB Unicode";
    QTest::newRow("psqlODBC, colon") << pg << "db1:5433"
                                     << "Server=db1;Port=5433;";
    QTest::newRow("psqlODBC, comma") << pg << "10.0.0.7,5433"
                                     << "Server=10.0.0.7;Port=5433;";
    QTest::newRow("MariaDB, colon") << maria << "db1:3307"
                                    << "Server=db1;PORT=3307;";
    QTest::newRow("MySQL, comma") << "MySQL ODBC 8.0 Driver"
                                  << "db1,3307"
                                  << "Server=db1;PORT=3307;";
    QTest::newRow("bracketed IPv6") << pg << "[::1]:5433"
                                    << "Server=::1;Port=5433;";
    QTest::newRow("bare IPv6 has no port") << pg << "::1"
                                           << "Server=::1;";
    QTest::newRow("no port") << pg << "db1"
                             << "Server=db1;";
    QTest::newRow("not a port") << pg << "db1:pg"
                                << "Server=db1:pg;";
    QTest::newRow("port out of range") << pg << "db1:70000"
                                       << "Server=db1:70000;";
    QTest::newRow("SQL Server reads host,port itself") << "SQL Server"
                                                       << "DB1,1433"
                                                       << "Server=DB1,1433;";
  }

  void serverBoxTakesAPort() {
    QFETCH(QString, driver);
    QFETCH(QString, server);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ServerPart(driver.toStdString(), server.toStdString())),
             expected);
  }

  // "(None)" without a driver would load whichever driver comes first, which makes a file
  // named after the connection string: nothing is tried, and OK is refused with a word.
  void logonWithoutDataSourceOrDriverRefuses() {
    const WorkingFolder folder;
    frmODBCLogon dialog;
    dialog.txtServer->setText("srv");
    dialog.txtUID->setText("sa");
    dialog.txtDatabase->addItem("kept");
    FocusDatabaseBox(dialog);
    QCOMPARE(test::Items(dialog.txtDatabase), QStringList({"kept"}));
    QVERIFY(script_->Logged().empty());
    dialog.show();
    dialog.cmdOK->click();
    QVERIFY(dialog.AdoString.empty());
    QVERIFY(dialog.isVisible());
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 1);
    QCOMPARE(logged[0].text,
             QStringLiteral("Please choose a data source, or a driver and its server."));
    QCOMPARE(folder.Entries(), QStringList());

    // Unattended, the refused OK is answered anew until the script runs out.
    script_->Answer({"OK", "OK", "OK", "OK", "OK", "OK", "OK"});
    dialog.ShowModal();
    QVERIFY(dialog.AdoString.empty());
    QVERIFY(dialog.isHidden());
    QCOMPARE(folder.Entries(), QStringList());
  }

  // SQLite has no catalogs: its "database" is a file, which the driver makes when missing,
  // named after the connection string when it is given none. A data source of it takes no
  // database; "(None)" with its driver lists nothing and wants the file's path. No file
  // appears on the way.
  void fileDatabaseMakesNoFiles() {
    const WorkingFolder folder;
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "Sales");
    QVERIFY(!dialog.txtDatabase->isEnabled());
    FocusDatabaseBox(dialog);
    QCOMPARE(test::Items(dialog.txtDatabase), QStringList());
    QTest::keyClicks(dialog.txtDatabase, "main");
    dialog.txtDatabase->setEditText("main");  // as a script would fill it
    dialog.cmdOK->click();
    QCOMPARE(dialog.AdoString, kSales);
    // Another data source makes the box available again.
    test::ChooseText(dialog.cboDSNList, "Warehouse");
    QVERIFY(dialog.txtDatabase->isEnabled());

    test::ChooseText(dialog.cboDSNList, "(None)");
    test::ChooseText(dialog.cboDrivers, "SQLite3");
    QVERIFY(dialog.txtDatabase->isEnabled());
    dialog.txtDatabase->setEditText("");
    FocusDatabaseBox(dialog);
    QCOMPARE(test::Items(dialog.txtDatabase), QStringList());
    QVERIFY(script_->Logged().empty());
    dialog.show();
    dialog.cmdOK->click();
    QVERIFY(dialog.isVisible());
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 1);
    QCOMPARE(logged[0].text,
             QStringLiteral("Please type the path of the database file in the Database box."));
    const QString file = data_.path() + "/sales.db";
    dialog.txtDatabase->setEditText(file);
    dialog.cmdOK->click();
    QCOMPARE(QString::fromStdString(dialog.AdoString),
             "PROVIDER=MSDASQL;Driver=SQLite3;NoCreat=1;UID=;PWD=;Initial Catalog=" + file + ";");

    // A mistyped path is refused by the driver, not made into a new database.
    const QString typo = data_.path() + "/slaes.db";
    std::string typed = dialog.AdoString;
    typed.replace(typed.find("sales.db"), 8, "slaes.db");
    test::StoreConnections({{"Sales", kSales}, {"File", dialog.AdoString}, {"Typo", typed}});
    frmMain window;
    window.RefreshConnectionList();
    for (const char* connection : {"Sales", "File"}) {
      test::ChooseText(window.lstConnections, connection);
      QVERIFY(window.lstODBCTables->count() > 0);
    }
    test::ChooseText(window.lstConnections, "Typo");
    QVERIFY(!QFile::exists(typo));
    QCOMPARE(folder.Entries(), QStringList());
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
    frmMain::ChooseItem(window.lstConnections, -1);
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
    // A statement that cannot be described leaves no columns: the lists never show those of
    // another source (here the table chosen before).
    QTest::newRow("misspelt")
        << "selct * from CUSTOMERS" << QStringList() << "SQL Statement Error"
        << "There was an error in your SQL statement.  The error description is:\r\n"
        << "none";
    // The source takes it alone, but not as the lookup runs it, inside its sub-select.
    QTest::newRow("a trailing semicolon")
        << "select NAME, CUST_NO from CUSTOMERS;" << QStringList() << "SQL Statement Error"
        << "There was an error in your SQL statement.  The error description is:\r\n"
        << "none";
    QTest::newRow("table missing")
        << "select * from NO_SUCH_TABLE" << QStringList() << "SQL Statement Error!"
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
  void sqlCheckChangesNoData_data() { test::AddChangingStatementRows(); }

  void sqlCheckChangesNoData() {
    QFETCH(QString, statement);
    QFETCH(bool, refused);
    test::MakeSqlCheckTable(kSales);
    test::CheckSqlLeavesDataAlone(*script_, kSales, "Sales", statement, refused);
  }

  void odbcActsKeepTheSettingsFile() {
    test::CheckOdbcActsKeepTheFile(*script_, kSales, "CUSTOMERS",
                                   Item("CUSTOMERS" + std::string(31, ' ') +
                                        "\x0b"
                                        "TABLE"),
                                   "select CUST_NO, NAME from CUSTOMERS");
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
    // server unavailable, and the database too: Sales is an SQLite file), the user and the
    // password kept as offered.
    script_->Answer({"text Orders", "text Sales", "text sa", "OK"});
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
    QCOMPARE(int(logged.size()), 4);
    QCOMPARE(logged[0].kind, QStringLiteral("input"));
    QCOMPARE(logged[0].title, QStringLiteral("Create New Connection"));
    QCOMPARE(logged[0].text, QStringLiteral("What is the name of this connection?"));
    QStringList boxes;
    for (std::size_t i = 1; i < logged.size(); ++i) {
      QCOMPARE(logged[i].kind, QStringLiteral("input"));
      QCOMPARE(logged[i].title, QStringLiteral("ODBC Logon"));
      boxes << logged[i].text + "=" + logged[i].answer;
    }
    QCOMPARE(boxes, QStringList({"DSN:=Sales", "UID:=sa", "Password:="}));

    // The one after it fits the records allocated now.
    script_->Answer({"text Spare", "OK", "text SQL Server", "OK", "OK", "OK", "OK"});
    window.lnkNewConnection_Click();
    QCOMPARE(store.LastConnectionIndex, std::int16_t{6});
    QCOMPARE(store.Connections.size(), std::size_t{11});
  }

  // A connection made with New is the one a person goes on with: chosen as a person's choice
  // chooses it (its tables listed, the Link's draft told), and the keyboard on the table list.
  void newConnectionIsChosenWithTheKeyboardOnItsTables() {
    frmMain window;
    window.frmProperties->show();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.RefreshConnectionList();
    window.lnkNewConnection->setFocus();
    script_->Answer({"text Orders", "text Sales", "text sa", "OK"});
    window.lnkNewConnection_Click();
    QCOMPARE(window.lstConnections->currentText(), QStringLiteral("Orders"));
    QCOMPARE(window.CurrentCommand, std::int16_t{1});
    QVERIFY(window.lnkEditConnection->isEnabled());
    QVERIFY(window.lstODBCTables->count() > 0);
    QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.lstODBCTables));

    // Cancelled, nothing is made and nothing moves.
    window.lnkNewConnection->setFocus();
    script_->Answer({"text Spare", "Cancel"});
    window.lnkNewConnection_Click();
    QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.lnkNewConnection));
  }

  // An option group is one stop of the Tab key, on its checked option: Shift+Tab from the table
  // list lands on "Select Table", never on the unchecked "Enter SQL Query", where Space would
  // turn the Link into a statement; an arrow key moves the choice, and the stop with it.
  void optionGroupIsOneTabStopOnItsCheckedOption() {
    frmMain window;
    window.frmProperties->show();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Sales");
    QVERIFY(window.optUseTable[0]->isChecked());
    window.lstODBCTables->setFocus();
    QTest::keyClick(window.lstODBCTables, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.optUseTable[0]));
    QTest::keyClick(window.optUseTable[0], Qt::Key_Tab);
    QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.lstODBCTables));
    QVERIFY(window.optUseTable[0]->isChecked());
    // The data format options: one stop, on the checked one, before and after an arrow key.
    window.lstODBCFields->show();
    window.lstODBCFields->setFocus();
    QTest::keyClick(window.lstODBCFields, Qt::Key_Tab);
    QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.optDataFormat[0]));
    QTest::keyClick(window.optDataFormat[0], Qt::Key_Down);
    QVERIFY(window.optDataFormat[1]->isChecked());
    QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.optDataFormat[1]));
    window.lstODBCFields->setFocus();
    QTest::keyClick(window.lstODBCFields, Qt::Key_Tab);
    QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.optDataFormat[1]));
  }

  void newConnectionCutsNameAndString() {
    frmMain window;
    const std::string name(70, 'N');
    const std::string user(1100, 'u');
    script_->Answer({"text " + name, "OK", "text SQL Server", "OK", "text " + user, "OK", "OK"});
    window.lnkNewConnection_Click();
    const ConnectionRecord& record = Store().Connections[1];
    QCOMPARE(record.Name.Str(), name.substr(0, 64));
    const std::string built = "PROVIDER=MSDASQL;Driver=SQL Server;Server=;UID=" + user + ";PWD=;";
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

    // Offered filled from the connection (a data source of a file database: data source, user
    // and password); Cancel keeps the stored string and lists the tables again.
    script_->Answer({"OK", "OK", "Cancel"});
    window.lnkEditConnection_Click();
    auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 3);
    QCOMPARE(logged[0].text + "=" + logged[0].answer, QStringLiteral("DSN:=Sales"));
    QCOMPARE(logged[1].text + "=" + logged[1].answer, QStringLiteral("UID:="));
    QVERIFY(Store().Connections[0] == before);
    QVERIFY(window.lstODBCTables->count() > 0);
    script_->Answer({"OK", "text sa", "Cancel"});
    window.lnkEditConnection_Click();
    QVERIFY(Store().Connections[0] == before);

    // OK replaces the string, not the name; the dialog stays loaded and shows the connection
    // as it now stands.
    script_->Answer({"OK", "text sa", "OK"});
    window.lnkEditConnection_Click();
    QCOMPARE(Store().Connections[0].Name.Trimmed(), std::string("Sales"));
    QCOMPARE(PlainConnectString(0), std::string("PROVIDER=MSDASQL;DSN=Sales;UID=sa;PWD=;"));
    QVERIFY(window.findChild<frmODBCLogon*>() != nullptr);
    QVERIFY(window.lstODBCTables->count() > 0);
    QVERIFY(window.isEnabled());
    script_->Answer({"OK", "OK", "Cancel"});
    window.lnkEditConnection_Click();
    logged = script_->Logged();
    QCOMPARE(logged[1].text + "=" + logged[1].answer, QStringLiteral("UID:=sa"));
  }

  // Edit shows what the stored connection holds and its password only as a mask. Left as
  // shown, OK stores the string byte for byte; a password typed over changes only PWD (also
  // when the string has none yet); another change builds the string anew with the stored
  // password.
  void editConnectionKeepsWhatIsLeftAlone_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("answers");  // one per available box, in the dialog's order
    QTest::addColumn<QStringList>("shown");    // what each box showed, as logged
    QTest::addColumn<QByteArray>("expected");
    const QStringList sourceShown = {"Sales", "ann", "********"};
    const QStringList serverShown = {"(None)", "PostgreSQL Unicode", "127.0.0.1:1",
                                     "sa",     "********",           "Orders"};
    const QByteArray source = "PROVIDER=MSDASQL;DSN=Sales;UID=ann;PWD={p;w}}d};";
    const QByteArray server =
        "PROVIDER=MSDASQL;Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;UID=sa;PWD=a}b;"
        "Initial Catalog=Orders;Timeout=5;";
    QTest::newRow("data source, nothing changed")
        << source << QStringList{"OK", "OK", "OK"} << sourceShown << source;
    QTest::newRow("data source, new password")
        << source << QStringList{"OK", "OK", "text n;e}w"} << QStringList{"Sales", "ann", "*****"}
        << QByteArray("PROVIDER=MSDASQL;DSN=Sales;UID=ann;PWD={n;e}}w};");
    QTest::newRow("driver and server, nothing changed")
        << server << QStringList{"OK", "OK", "OK", "OK", "OK", "OK"} << serverShown << server;
    QTest::newRow("driver and server, new password")
        << server << QStringList{"OK", "OK", "OK", "OK", "text x", "OK"}
        << QStringList{"(None)", "PostgreSQL Unicode", "127.0.0.1:1", "sa", "*", "Orders"}
        << QByteArray(server).replace("PWD=a}b;", "PWD=x;");
    QTest::newRow("no password stored, one typed")
        << QByteArray("PROVIDER=MSDASQL;DSN=Sales;UID=ann") << QStringList{"OK", "OK", "text s"}
        << QStringList{"Sales", "ann", "*"}
        << QByteArray("PROVIDER=MSDASQL;DSN=Sales;UID=ann;PWD=s;");
    QTest::newRow("another user: built anew, the stored password kept")
        << server << QStringList{"OK", "OK", "OK", "text bob", "OK", "OK"}
        << QStringList{"(None)", "PostgreSQL Unicode", "127.0.0.1:1", "bob", "********", "Orders"}
        << QByteArray(
               "PROVIDER=MSDASQL;Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=1;UID=bob;"
               "PWD={a}}b};Initial Catalog=Orders;");
  }

  void editConnectionKeepsWhatIsLeftAlone() {
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, shown);
    QFETCH(QByteArray, expected);
    test::StoreConnections({{"Kept", stored.toStdString()}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Kept");
    std::vector<std::string> script;
    for (const QString& answer : answers) script.push_back(answer.toStdString());
    script_->Answer(script);
    window.lnkEditConnection_Click();
    QStringList logged;
    for (const auto& box : script_->Logged())
      if (box.kind == QLatin1String("input")) logged << box.answer;
    QCOMPARE(logged, shown);
    auto* dialog = window.findChild<frmODBCLogon*>();
    QVERIFY(dialog);
    // The password never stands in the box.
    QVERIFY(!dialog->txtPWD->text().contains(QStringLiteral("a}b")));
    QVERIFY(!dialog->txtPWD->text().contains(QStringLiteral("p;w")));
    QCOMPARE(QByteArray::fromStdString(PlainConnectString(0)), expected);
    QCOMPARE(Store().Connections[0].Name.Trimmed(), std::string("Kept"));
  }

  // Edit works on the connection chosen in the list. New cancelled at its name refills the
  // list with none chosen: Edit is then unavailable, and a click that reaches it anyway
  // rewrites nothing.
  void editOnlyWhileAConnectionIsChosen() {
    test::StoreConnections({{"Sales", kSales}, {"Customers", kSales + "Initial Catalog=x;"}});
    const std::string before = SettingsFileBytes(Store());
    frmMain window;
    window.RefreshConnectionList();
    QVERIFY(!window.lnkEditConnection->isEnabled());
    test::ChooseText(window.lstConnections, "Customers");
    QVERIFY(window.lnkEditConnection->isEnabled());
    script_->Answer({"Cancel"});
    window.lnkNewConnection_Click();
    QCOMPARE(window.lstConnections->currentIndex(), -1);
    QVERIFY(!window.lnkEditConnection->isEnabled());
    QCOMPARE(window.CurrentCommand, std::int16_t{-1});
    script_->Answer({"text Warehouse", "OK", "OK", "OK"});
    window.lnkEditConnection_Click();
    QCOMPARE(SettingsFileBytes(Store()), before);
    QVERIFY(script_->Logged().empty());  // the dialog was not even shown

    // Chosen again, the chosen one is edited.
    test::ChooseText(window.lstConnections, "Sales");
    script_->Answer({"text Warehouse", "OK", "OK", "OK"});
    window.lnkEditConnection_Click();
    QCOMPARE(PlainConnectString(0), std::string("PROVIDER=MSDASQL;DSN=Warehouse;UID=;PWD=;"));
    QCOMPARE(PlainConnectString(1), kSales + "Initial Catalog=x;");
  }

  // Arrowing through the list passes connections without opening them: no login, no error box
  // for the one out of reach; Enter, or the focus leaving, opens the one the list shows.
  void arrowingThroughConnectionsOpensNone() {
    test::StoreConnections({{"Gone", "PROVIDER=MSDASQL;DSN=NoSuchSource;UID=;PWD=;"},
                            {"Sales", kSales},
                            {"Gone too", "PROVIDER=MSDASQL;DSN=NoSuchSource;UID=;PWD=;"}});
    for (const bool byEnter : {true, false}) {
      frmMain window;
      window.frmProperties->show();
      window.show();
      window.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&window));
      window.RefreshConnectionList();
      window.lstConnections->setFocus();
      for (int i = 0; i < 3; ++i) QTest::keyClick(window.lstConnections, Qt::Key_Down);
      QTest::keyClick(window.lstConnections, Qt::Key_Up);
      QTest::keyClick(window.lstConnections, Qt::Key_Down);  // the list is sorted: Sales last
      QCOMPARE(window.lstConnections->currentText(), QStringLiteral("Sales"));
      QVERIFY(script_->Logged().empty());
      QCOMPARE(window.lstODBCTables->count(), 0);
      if (byEnter) {
        QTest::keyClick(window.lstConnections, Qt::Key_Return);
      } else {
        window.lnkNewConnection->setFocus();
      }
      QTRY_VERIFY(window.lstODBCTables->count() > 0);
      QCOMPARE(window.CurrentCommand, std::int16_t{1});
      QVERIFY(script_->Logged().empty());
    }
  }

  void unknownDataSourceIsNamed() {
    test::StoreConnections({{"Gone", "PROVIDER=MSDASQL;DSN=NoSuchSource;UID=;PWD=;"}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Gone");
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 1);
    QVERIFY2(logged[0].text.startsWith("The data source or driver of this connection is not set "
                                       "up on this computer."),
             qPrintable(logged[0].text));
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
