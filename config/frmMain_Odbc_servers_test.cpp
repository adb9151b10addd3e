// The connection dialog's database list and the configuration window's ODBC lists against a
// database server: PostgreSQL through psqlODBC or MariaDB through its ODBC driver, as
// TQ_TEST_SOURCE says ("postgres", "mariadb"), on the loopback server that the CTest fixture
// of that name starts (scripts/lib/*.sh, tests/odbc/*.sql).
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

// What differs between the servers: the data source, the login, how the fixture spells the
// customers table and its columns, and a statement only that server takes.
struct Server {
  std::string dataSource;  // odbc.ini section
  QString user, password;
  QString customers;
  QStringList columns;     // of customers, sorted as the lists sort
  QString ownDialect;      // a typed statement in the server's own dialect
  QStringList ownColumns;  // its columns, sorted
  QString elsewhere;       // a table of another database of the server ("" none)
  QString otherSchema;     // a table of another schema as listed ("" when there are none)
  QStringList otherSchemaColumns;
};

const Server& Source() {
  static const Server server = [] {
    const QByteArray name = qgetenv("TQ_TEST_SOURCE");
    if (name == "mariadb") {
      return Server{test::MariadbDataSource("tqdb", test::kMariaDatabase),
                    test::kMariaUser,
                    test::kMariaPassword,
                    "CUSTOMERS",
                    {"CITY", "CUST_NO", "NAME"},
                    "select NAME as `Who`, CUST_NO from CUSTOMERS limit 1",
                    {"CUST_NO", "Who"},
                    "OLD_ORDERS",
                    "",
                    {}};
    }
    return Server{test::PostgresDataSource("tqdb", test::kPgDatabase),
                  test::kPgUser,
                  test::kPgPassword,
                  "customers",
                  {"city", "cust_no", "name"},
                  "select name as \"Who\", cust_no from customers limit 1",
                  {"cust_no", "Who"},
                  "",
                  "[sales].[orders]",
                  {"cust_no", "item", "order_no"}};
  }();
  return server;
}

std::string Stored(const QString& password) {
  return "PROVIDER=MSDASQL;DSN=tqdb;UID=" + Source().user.toStdString() +
         ";PWD=" + password.toStdString() + ";";
}

QString TableItem(const QString& name, const QString& type) {
  return name + QString(std::max<int>(0, 40 - int(name.size())), ' ') + "\x0b" + type;
}

// The table list's names.
QStringList TableNames(const QComboBox* list) {
  QStringList names;
  for (const QString& item : test::Items(list)) names << item.section('\x0b', 0, 0).trimmed();
  return names;
}

// The database box receives the focus the way a Tab into it gives it.
void FocusDatabaseBox(frmODBCLogon& dialog) {
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(dialog.txtDatabase, &focus);
}

}  // namespace

class frmMainOdbcServersTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { test::InstallOdbcIni(Source().dataSource); }
  void init() { script_ = std::make_unique<test::DialogScript>(); }
  void cleanup() { script_.reset(); }

  void databaseListComesFromTheCatalogsOnFocus() {
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "tqdb");
    dialog.txtUID->setText(Source().user);
    dialog.txtPWD->setText(Source().password);
    dialog.txtDatabase->addItem("stale");
    FocusDatabaseBox(dialog);
    const QStringList databases = test::Items(dialog.txtDatabase);
    QVERIFY2(databases.contains("tqlookup") && databases.contains("tqarchive"),
             qPrintable(databases.join('|')));
    QVERIFY(!databases.contains("stale"));
    QVERIFY(script_->Logged().empty());

    // The choice feeds "Initial Catalog".
    test::ChooseText(dialog.txtDatabase, "tqarchive");
    dialog.cmdOK->click();
    QCOMPARE(dialog.AdoString, Stored(Source().password) + "Initial Catalog=tqarchive;");
  }

  void refusedLoginIsNamedAndKeepsTheList() {
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "tqdb");
    dialog.txtUID->setText(Source().user);
    dialog.txtPWD->setText("wrong");
    dialog.txtDatabase->addItem("kept");
    FocusDatabaseBox(dialog);
    QCOMPARE(test::Items(dialog.txtDatabase), QStringList({"kept"}));
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 1);
    QCOMPARE(logged[0].text,
             "Login for user (" + Source().user + ") failed.  Please check username and password.");
    QCOMPARE(logged[0].buttons, QStringLiteral("OK"));
  }

  void choosingTableListsColumns() {
    test::StoreConnections({{"Lookup", Stored(Source().password)}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    const QString customers = Source().customers + QString(40 - Source().customers.size(), ' ') +
                              "\x0b"
                              "TABLE";
    QVERIFY2(test::Items(window.lstODBCTables).contains(customers),
             qPrintable(test::Items(window.lstODBCTables).join('|')));
    test::ChooseText(window.lstODBCTables, customers);
    // Listed only: the choice reaches the record on Update.
    QCOMPARE(QString::fromStdString(Store().FieldDefinitions[0].TableOrQuery.Trimmed()), QString());
    QCOMPARE(test::Items(window.lstODBCFields), Source().columns);
    QCOMPARE(test::Items(window.lstAxField_Suffix), Source().columns);
    QVERIFY(script_->Logged().empty());
    QVERIFY(window.isEnabled());
  }

  // The tables of the connection's own database only: no other database's, no system
  // tables; a table of another schema named with its schema.
  void tablesOfTheOwnDatabase() {
    test::StoreConnections({{"Lookup", Stored(Source().password)}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    const QStringList items = test::Items(window.lstODBCTables);
    const QStringList names = TableNames(window.lstODBCTables);
    QVERIFY2(items.contains(TableItem(Source().customers, "TABLE")), qPrintable(items.join('|')));
    if (!Source().elsewhere.isEmpty())
      QVERIFY2(!names.contains(Source().elsewhere), qPrintable(names.join('|')));
    for (const QString& item : items) {
      const QString type = item.section('\x0b', 1);
      QVERIFY2(type == "TABLE" || type == "VIEW", qPrintable(item));
    }
    for (const char* system : {"TABLES", "COLUMNS", "user", "pg_class", "tables"})
      QVERIFY2(!names.contains(system), system);
    if (!Source().otherSchema.isEmpty()) {
      QVERIFY2(items.contains(TableItem(Source().otherSchema, "TABLE")),
               qPrintable(items.join('|')));
      QVERIFY(!names.contains("orders"));
    }
    QVERIFY(script_->Logged().empty());
  }

  void tableOfAnotherSchemaListsItsColumns() {
    if (Source().otherSchema.isEmpty()) QSKIP("this server has no schemas apart from databases");
    test::StoreConnections({{"Lookup", Stored(Source().password)}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    test::ChooseText(window.lstODBCTables, TableItem(Source().otherSchema, "TABLE"));
    QCOMPARE(test::Items(window.lstODBCFields), Source().otherSchemaColumns);
    QCOMPARE(test::Items(window.lstSearchField), Source().otherSchemaColumns);
    QVERIFY(script_->Logged().empty());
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
    const std::string connect = Stored(Source().password);
    test::MakeSqlCheckTable(connect);
    test::StoreConnections({{"Lookup", connect}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    window.SelectOption(window.optUseTable[1]);
    window.txtSQLStatement->setPlainText(statement);
    window.lnkCheckSql_Click();
    QCOMPARE(test::SqlCheckTableState(connect), std::string("2 one two"));
    const auto logged = script_->Logged();
    if (refused) {
      QCOMPARE(int(logged.size()), 1);
      QCOMPARE(logged[0].title, QStringLiteral("SQL Statement Error"));
    }
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void typedStatementGoesAsTyped_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("title");
    QTest::newRow("the server's own dialect") << Source().ownDialect << Source().ownColumns << "";
    // Brackets and top are not this server's: typed, they are not rewritten.
    QTest::newRow("another dialect") << "select top 1 * from [" + Source().customers + "]"
                                     << QStringList() << "SQL Statement Error";
  }

  void typedStatementGoesAsTyped() {
    QFETCH(QString, statement);
    QFETCH(QStringList, columns);
    QFETCH(QString, title);
    test::StoreConnections({{"Lookup", Stored(Source().password)}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    window.SelectOption(window.optUseTable[1]);
    window.txtSQLStatement->setPlainText(statement);
    window.lnkCheckSql_Click();
    QCOMPARE(test::Items(window.lstODBCFields), columns);
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) QCOMPARE(logged[0].title, title);
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

 private:
  std::unique_ptr<test::DialogScript> script_;
};

}  // namespace tq

QTEST_MAIN(tq::frmMainOdbcServersTest)
#include "frmMain_Odbc_servers_test.moc"
