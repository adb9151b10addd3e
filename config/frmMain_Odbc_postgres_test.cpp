// The connection dialog's database list and the configuration window's ODBC lists against
// PostgreSQL through psqlODBC, on the loopback server that the CTest fixture "postgres"
// starts (scripts/lib/postgres.sh, tests/odbc/postgres.sql).
#include <QtTest>

#include "config/OdbcWindowTestSupport.h"
#include "config/frmMain.h"
#include "config/frmODBCLogon.h"
#include "shared/settings/modDataStorage.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {

namespace {

// Builds the string a stored connection holds: the "tqpg" data source that initTestCase installs,
// the fixture's user, and the given password. For example, Stored("x") gives
// "PROVIDER=MSDASQL;DSN=tqpg;UID=" + kPgUser + ";PWD=x;".
std::string Stored(const std::string& password) {
  return std::string("PROVIDER=MSDASQL;DSN=tqpg;UID=") + test::kPgUser + ";PWD=" + password +
         ";";
}

// The database box receives the focus the way a Tab into it gives it.
void FocusDatabaseBox(frmODBCLogon& dialog) {
  // sendEvent delivers the event synchronously, so the dialog has reacted to the focus before the
  // test reads the database box.
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(dialog.txtDatabase, &focus);
}

}  // namespace

class frmMainOdbcPostgresTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before every test function and writes odbc.ini with the "tqpg" source, so cboDSNList
  // can offer it.
  void initTestCase() {
    test::InstallOdbcIni(test::PostgresDataSource("tqpg", test::kPgDatabase));
  }
  // Each test function gets its own DialogScript, made before it and released after it, so
  // Logged() is read per test.
  void init() { script_ = std::make_unique<test::DialogScript>(); }
  void cleanup() { script_.reset(); }

  void databaseListComesFromTheCatalogsOnFocus() {
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "tqpg");
    dialog.txtUID->setText(test::kPgUser);
    dialog.txtPWD->setText(test::kPgPassword);
    // A leftover item before the focus: its absence afterwards shows the list is replaced, not
    // appended to.
    dialog.txtDatabase->addItem("stale");
    FocusDatabaseBox(dialog);
    const QStringList databases = test::Items(dialog.txtDatabase);
    QVERIFY2(databases.contains("tqlookup") && databases.contains("tqarchive"),
             qPrintable(databases.join('|')));
    QVERIFY(!databases.contains("stale"));
    QVERIFY(script_->Logged().empty());

    // The choice feeds "Initial Catalog".
    test::ChooseText(dialog.txtDatabase, "tqarchive");
    // OK builds AdoString from the chosen data source, user, password and database.
    dialog.cmdOK->click();
    QCOMPARE(dialog.AdoString, std::string("PROVIDER=MSDASQL;DSN=tqpg;UID=tqtest;PWD=tqsecret;"
                                           "Initial Catalog=tqarchive;"));
  }

  void refusedLoginIsNamedAndKeepsTheList() {
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "tqpg");
    dialog.txtUID->setText(test::kPgUser);
    dialog.txtPWD->setText("wrong");
    // Here a refused login must leave this item as the box's only entry, unlike the replacement
    // after a successful login.
    dialog.txtDatabase->addItem("kept");
    FocusDatabaseBox(dialog);
    QCOMPARE(test::Items(dialog.txtDatabase), QStringList({"kept"}));
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 1);
    QCOMPARE(logged[0].text,
             QStringLiteral("Login for user (tqtest) failed.  Please check username and password."));
    QCOMPARE(logged[0].buttons, QStringLiteral("OK"));
  }

  void choosingTableListsColumns() {
    test::StoreConnections({{"Lookup", Stored(test::kPgPassword)}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    // A table item is the name padded with spaces to 40 characters, then a vertical tab and the
    // type. Here 9 letters plus 31 spaces make 40.
    const QString customers = "customers" + QString(31, ' ') + "\x0b" "TABLE";
    QVERIFY2(test::Items(window.lstODBCTables).contains(customers),
             qPrintable(test::Items(window.lstODBCTables).join('|')));
    test::ChooseText(window.lstODBCTables, customers);
    // Choosing the table writes its name into the first field definition; the padding is trimmed
    // off before the comparison.
    QCOMPARE(Store().FieldDefinitions[0].TableOrQuery.Trimmed(), std::string("customers"));
    // The columns come back sorted by name, and the suffix list receives the same three.
    QCOMPARE(test::Items(window.lstODBCFields), QStringList({"city", "cust_no", "name"}));
    QCOMPARE(test::Items(window.lstAxField_Suffix), QStringList({"city", "cust_no", "name"}));
    QVERIFY(script_->Logged().empty());
    QVERIFY(window.isEnabled());
  }

  void typedStatementGoesAsTyped_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("title");
    // An empty title means the statement must succeed with no message. A title means exactly one
    // message with that title and no columns.
    QTest::newRow("the server's own dialect")
        << "select name as \"Who\", cust_no from customers limit 1"
        << QStringList({"cust_no", "Who"}) << "";
    // Brackets and top are not this server's: typed, they are not rewritten.
    QTest::newRow("another dialect") << "select top 1 * from [customers]" << QStringList()
                                     << "SQL Statement Error";
  }

  void typedStatementGoesAsTyped() {
    QFETCH(QString, statement);
    QFETCH(QStringList, columns);
    QFETCH(QString, title);
    test::StoreConnections({{"Lookup", Stored(test::kPgPassword)}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    // Switches the window to a typed statement, so lnkCheckSql_Click describes txtSQLStatement
    // rather than a chosen table.
    window.SelectOption(window.optUseTable[1]);
    window.txtSQLStatement->setPlainText(statement);
    window.lnkCheckSql_Click();
    QCOMPARE(test::Items(window.lstODBCFields), columns);
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) QCOMPARE(logged[0].title, title);
    // The window must be enabled again and no busy cursor left over, whether the check succeeded
    // or failed.
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

 private:
  std::unique_ptr<test::DialogScript> script_;
};

}  // namespace tq

// QTEST_MAIN supplies main, which runs each private slot as a test. A slot's _data companion
// supplies its rows.
QTEST_MAIN(tq::frmMainOdbcPostgresTest)
#include "frmMain_Odbc_postgres_test.moc"
