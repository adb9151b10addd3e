// The connection dialog's database list and the configuration window's ODBC lists against a
// database server: PostgreSQL through psqlODBC or MariaDB through its ODBC driver, as
// TQ_TEST_SOURCE says ("postgres", "mariadb"), on the loopback server that the CTest fixture
// of that name starts (scripts/lib/*.sh, tests/odbc/*.sql).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <filesystem>

#include "config/OdbcWindowTestSupport.h"
#include "config/frmMain.h"
#include "config/frmODBCLogon.h"
#include "shared/platform/qt/QtDialogs.h"
#include "shared/settings/modDataStorage.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {

namespace {

// A loopback port nobody listens on: one the system just handed out and took back.
int UnusedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    qFatal("no free loopback port");
  }
  close(s);
  return ntohs(address.sin_port);
}

// What differs between the servers: the data source, the login, how the fixture spells the
// customers table and its columns, and a statement only that server takes.
struct Server {
  std::string dataSource;  // odbc.ini section
  std::string downSource;  // odbc.ini section of a data source whose server is not running
  QString driver;          // odbcinst.ini section
  int port;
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
                    test::MariadbDataSource("tqdown", test::kMariaDatabase, UnusedPort()),
                    "MariaDB Unicode",
                    test::kMariaPort,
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
                  test::PostgresDataSource("tqdown", test::kPgDatabase, UnusedPort()),
                  "PostgreSQL Unicode",
                  test::kPgPort,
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

bool IsMariadb() { return qgetenv("TQ_TEST_SOURCE") == "mariadb"; }

// How many logins of `user` the server has refused, as its log tells.
int RefusedLogins(const QString& user) {
  const std::filesystem::path log = std::filesystem::path(std::getenv("TQ_BINARY_DIR")) /
                                    (IsMariadb() ? "mariadb" : "postgres") / "server.log";
  const std::string line =
      IsMariadb() ? "Access denied for user '" + user.toStdString() + "'@"
                  : "password authentication failed for user \"" + user.toStdString() + "\"";
  const std::string text = test::ReadTextFile(log);
  int count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
    ++count;
  return count;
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
  void initTestCase() { test::InstallOdbcIni(Source().dataSource + Source().downSource); }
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

  // A stored connection shown for Edit keeps its password out of the box, yet logs in with
  // it: the database list comes from the server, and OK with nothing changed gives back the
  // stored string as it was.
  void editedConnectionLogsInWithTheStoredPassword() {
    frmODBCLogon dialog;
    dialog.Fill(Stored(Source().password));
    QCOMPARE(dialog.cboDSNList->currentText(), QStringLiteral("tqdb"));
    QCOMPARE(dialog.txtUID->text(), Source().user);
    QVERIFY(!dialog.txtPWD->text().isEmpty());
    QVERIFY(dialog.txtPWD->text() != Source().password);
    FocusDatabaseBox(dialog);
    const QStringList databases = test::Items(dialog.txtDatabase);
    QVERIFY2(databases.contains("tqlookup"), qPrintable(databases.join('|')));
    QVERIFY(script_->Logged().empty());
    dialog.txtDatabase->setEditText(QString());
    dialog.cmdOK->click();
    QCOMPARE(dialog.AdoString, Stored(Source().password));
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

  // With the platform's real message boxes: closing the refused login's message gives the
  // window, and with it the focus, back to the database box, which is not a new visit of
  // the person.
  void oneRefusedLoginPerVisitWithTheMessageClosed() {
    InstallDialogs(std::make_unique<QtDialogs>());
    const QString user = QStringLiteral("tqvisitor");
    const int before = RefusedLogins(user);
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "tqdb");
    dialog.txtUID->setText(user);
    dialog.txtPWD->setText("wrong");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.txtUID->setFocus(Qt::OtherFocusReason);

    // Every message box is closed as the person's OK closes it, and the window system then
    // activates the dialog again. A dialog that asks again and again is stopped after a few:
    // the focus is taken out of the database box first.
    int messages = 0;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (++messages >= 4) dialog.txtUID->setFocus(Qt::OtherFocusReason);
      box->button(QMessageBox::Ok)->click();
      QTimer::singleShot(0, &dialog, [&dialog] { dialog.activateWindow(); });
    });
    closer.start(20);

    dialog.txtDatabase->setFocus(Qt::TabFocusReason);
    // The dialog is itself again: active, with the focus back in the database box.
    QTRY_VERIFY(messages >= 1 && QApplication::activeModalWidget() == &dialog &&
                dialog.isActiveWindow() && (dialog.txtDatabase->hasFocus() || messages >= 4));
    closer.stop();
    QCOMPARE(messages, 1);
    QCOMPARE(RefusedLogins(user) - before, 1);
  }

  // A connection that cannot be opened is told once, in words that say why.
  void connectFaultsAreToldOnce_data() {
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");  // the start of the one message
    const QString wrongLogin =
        "User Name or Password is Incorrect.  Please check your login to this database.";
    const QString unreachable = "The database server cannot be reached.";
    QTest::newRow("wrong password") << "tqdb"
                                    << "wrong" << wrongLogin;
    QTest::newRow("server not running") << "tqdown" << Source().password << unreachable;
    QTest::newRow("no such data source")
        << "NoSuchSource" << Source().password
        << "The data source or driver of this connection is not set up on this computer.";
  }

  void connectFaultsAreToldOnce() {
    QFETCH(QString, dataSource);
    QFETCH(QString, password);
    QFETCH(QString, message);
    test::StoreConnections({{"Lookup", "PROVIDER=MSDASQL;DSN=" + dataSource.toStdString() +
                                           ";UID=" + Source().user.toStdString() +
                                           ";PWD=" + password.toStdString() + ";"}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    // Listing the columns of a statement opens the connection too.
    window.SelectOption(window.optUseTable[1]);
    window.txtSQLStatement->setPlainText(QStringLiteral("select 1"));
    window.lnkCheckSql_Click();
    const auto logged = script_->Logged();
    QCOMPARE(int(logged.size()), 2);
    for (const test::LoggedDialog& shown : logged) {
      QVERIFY2(shown.text.startsWith(message), qPrintable(shown.text));
      QCOMPARE(shown.title, QStringLiteral("AX Trelawneyquill"));
    }
    QVERIFY(window.isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);

    // The connection dialog's database box says the same, with its own words for a login.
    if (dataSource == "NoSuchSource") return;
    script_->Answer({});
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, dataSource);
    dialog.txtUID->setText(Source().user);
    dialog.txtPWD->setText(password);
    FocusDatabaseBox(dialog);
    const auto box = script_->Logged();
    QCOMPARE(int(box.size()), 1);
    const QString expected =
        password == "wrong"
            ? "Login for user (" + Source().user + ") failed.  Please check username and password."
            : message;
    QVERIFY2(box[0].text.startsWith(expected), qPrintable(box[0].text));
  }

  // "host:port" or "host,port" in the Server box reaches the server on its own port.
  void serverBoxWithPortReachesTheServer_data() {
    QTest::addColumn<QString>("separator");
    QTest::newRow("host:port") << ":";
    QTest::newRow("host,port") << ",";
  }

  void serverBoxWithPortReachesTheServer() {
    QFETCH(QString, separator);
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDrivers, Source().driver);
    dialog.txtServer->setText("127.0.0.1" + separator + QString::number(Source().port));
    dialog.txtUID->setText(Source().user);
    dialog.txtPWD->setText(Source().password);
    if (IsMariadb()) {
      // MariaDB lists its databases without one named (psqlODBC needs one to log in to).
      FocusDatabaseBox(dialog);
      QVERIFY2(test::Items(dialog.txtDatabase).contains("tqlookup"),
               qPrintable(test::Items(dialog.txtDatabase).join('|')));
    }
    dialog.txtDatabase->setEditText("tqlookup");
    dialog.cmdOK->click();
    const std::string port = (IsMariadb() ? ";PORT=" : ";Port=") + std::to_string(Source().port);
    QCOMPARE(dialog.AdoString,
             "PROVIDER=MSDASQL;Driver=" + Source().driver.toStdString() + ";Server=127.0.0.1" +
                 port + ";UID=" + Source().user.toStdString() +
                 ";PWD=" + Source().password.toStdString() + ";Initial Catalog=tqlookup;");

    test::StoreConnections({{"Lookup", dialog.AdoString}});
    frmMain window;
    window.RefreshConnectionList();
    test::ChooseText(window.lstConnections, "Lookup");
    const QStringList tables = test::Items(window.lstODBCTables);
    QVERIFY2(tables.contains(Source().customers + QString(40 - Source().customers.size(), ' ') +
                             "\x0b"
                             "TABLE"),
             qPrintable(tables.join('|')));
    QVERIFY(script_->Logged().empty());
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
  void sqlCheckChangesNoData_data() { test::AddChangingStatementRows(); }

  void sqlCheckChangesNoData() {
    QFETCH(QString, statement);
    QFETCH(bool, refused);
    const std::string connect = Stored(Source().password);
    test::MakeSqlCheckTable(connect);
    test::StoreConnections({{"Lookup", connect}});
    test::CheckSqlLeavesDataAlone(*script_, connect, "Lookup", statement, refused);
  }

  // A table of another schema where the server has schemas, else the customers table.
  void odbcActsKeepTheSettingsFile() {
    const QString table =
        Source().otherSchema.isEmpty() ? Source().customers : Source().otherSchema;
    test::CheckOdbcActsKeepTheFile(*script_, Stored(Source().password), table.toStdString(),
                                   TableItem(table, "TABLE"), Source().ownDialect.toStdString());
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
