// The connection dialog against the test PostgreSQL server (CTest fixture "postgres"): a
// password holding what connection strings give a meaning of their own (";", braces, blanks
// at its ends, "=", "@") logs in, both from the database list and from the string OK builds,
// and can add no key of its own.
#include "config/frmODBCLogon.h"

#include <QtTest>

#include "config/OdbcWindowTestSupport.h"
#include "shared/platform/odbc/Connection.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {

namespace {

std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

class frmODBCLogonTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { test::InstallOdbcIni(test::PostgresDataSource("tqdb", test::kPgDatabase)); }

  void passwordLogsInAsTyped_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("password");
    QTest::newRow("semicolon") << "tqpw1"
                               << "a;b";
    QTest::newRow("opening brace") << "tqpw2"
                                   << "{ab";
    QTest::newRow("closing brace") << "tqpw3"
                                   << "ab}";
    QTest::newRow("doubled brace") << "tqpw4"
                                   << "a}}b";
    QTest::newRow("both braces") << "tqpw5"
                                 << "{a}";
    QTest::newRow("outer blanks") << "tqpw6"
                                  << "  pad ";
    QTest::newRow("equals") << "tqpw7"
                            << "p=q";
    QTest::newRow("at") << "tqpw8"
                        << "user@host";
    QTest::newRow("a key of its own") << "tqpw9"
                                      << "x;DATABASE=tqarchive";
  }

  void passwordLogsInAsTyped() {
    QFETCH(QString, role);
    QFETCH(QString, password);
    {
      Connection admin;
      admin.Open(std::string("PROVIDER=MSDASQL;DSN=tqdb;UID=") + test::kPgUser +
                 ";PWD=" + test::kPgPassword + ";");
      admin.Execute("drop role if exists " + role.toStdString());
      admin.Execute("create role " + role.toStdString() + " login password " +
                    Literal(password.toStdString()));
    }
    test::DialogScript script;
    frmODBCLogon dialog;
    test::ChooseText(dialog.cboDSNList, "tqdb");
    dialog.txtUID->setText(role);
    dialog.txtPWD->setText(password);

    // The database list logs in with the same values.
    dialog.RefreshDatabaseList();
    const std::vector<test::LoggedDialog> shown = script.Logged();
    QVERIFY2(shown.empty(), shown.empty() ? "" : qPrintable(shown.front().text));
    QVERIFY(dialog.txtDatabase->findText("tqlookup") >= 0);
    dialog.txtDatabase->setCurrentIndex(dialog.txtDatabase->findText("tqlookup"));

    dialog.cmdOK->click();
    QVERIFY(!dialog.AdoString.empty());
    Connection connection;
    connection.Open(dialog.AdoString);
    RowSet who = connection.Execute("select current_user, current_database()");
    QCOMPARE(std::get<std::string>(who.Fields(0).Value()), role.toStdString());
    QCOMPARE(std::get<std::string>(who.Fields(1).Value()), std::string("tqlookup"));
  }
};

}  // namespace tq

QTEST_MAIN(tq::frmODBCLogonTest)
#include "frmODBCLogon_test.moc"
