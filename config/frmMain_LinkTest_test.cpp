// frmMain's Test, driven in process (offscreen, scripted dialogs) against an SQLite ODBC data
// source and an AX stand-in built with axsim: what the dialog shows for an unsaved Link, and
// that neither the settings nor the AX document change.
#include <sqlite3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "config/ConfigTestEnv.h"
#include "config/ListBox.h"
#include "config/frmMain.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

using nlohmann::json;

class frmMainLinkTestTest : public ConfigTestBase {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetUpCustomers(
        "CREATE TABLE CUSTOMERS (CUST_NO INTEGER PRIMARY KEY, NAME TEXT, CITY TEXT);"
        "INSERT INTO CUSTOMERS VALUES (4711, ' Smith ', 'Reno');"
        "INSERT INTO CUSTOMERS VALUES (4712, NULL, 'Cork');"
        "CREATE TABLE BRANCHES (CUST_NO TEXT, NAME TEXT, CITY TEXT);"
        "INSERT INTO BRANCHES VALUES ('4713', 'zed', 'Alpha');"
        "INSERT INTO BRANCHES VALUES ('4713', 'amy', 'Zulu');"
        "CREATE INDEX BRANCHES_CITY ON BRANCHES (CUST_NO, CITY);"
        "CREATE INDEX BRANCHES_NAME ON BRANCHES (CUST_NO, NAME);");
  }

  void init() {
    StartMachineWithInvoices();
    Ax({"start"});
    Ax({"login", "clerk"});
    doc_ = Ax({"doc", "add", "Invoices", "CustNo=4711", "Customer=old"}).trimmed();
    Ax({"open", doc_});

    Store() = SettingsStore{};
    Store().Connections.assign(6, ConnectionRecord{});
    Store().Connections[0].Name = "Customers";
    Store().Connections[0].ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=Customers;UID=sa;PWD=geheim;", ConnectStringKey());
    Store().LastConnectionIndex = 0;
    Store().FieldDefinitions.resize(6);
    Store().LastFieldIndex = -1;
    form_ = std::make_unique<frmMain>();
    form_->UserName = "clerk";
    form_->Password = "secret";
  }

  void cleanup() {
    form_.reset();
    machine_.reset();
  }

  void availableOnceTheLinkCanBeLookedUp() {
    form_->lnkAddNew_Click();
    QVERIFY(!form_->lnkTest->isEnabled());
    QVERIFY(!form_->lnkTest->isHidden());
    QCOMPARE(form_->lnkTest->accessibleName(), QStringLiteral("Test"));
    QVERIFY(form_->lnkTest->accessibleDescription().startsWith(
        QStringLiteral("This will ask you for a key value")));
    ListAddItem(form_->lstConnections, "Customers", 0);
    form_->lstConnections->setCurrentIndex(0);
    ListAddItem(form_->lstODBCTables, "CUSTOMERS", 0);
    form_->lstODBCTables->setCurrentIndex(0);
    for (QComboBox* list : {form_->lstSearchField, form_->lstODBCFields})
      for (const char* column : {"CUST_NO", "NAME"}) ListAddItem(list, column, 0);
    form_->lstSearchField->setCurrentIndex(0);
    QVERIFY(!form_->lnkTest->isEnabled());
    form_->lstODBCFields->setCurrentIndex(1);
    QVERIFY(form_->lnkTest->isEnabled());
    // A query in place of the table: the box must hold one.
    form_->SelectOption(form_->optUseTable[1]);
    form_->txtSQLStatement->clear();
    QVERIFY(!form_->lnkTest->isEnabled());
    form_->txtSQLStatement->setPlainText(QStringLiteral("select * from CUSTOMERS"));
    // Another mode left no columns chosen.
    QVERIFY(!form_->lnkTest->isEnabled());
    for (QComboBox* list : {form_->lstSearchField, form_->lstODBCFields})
      for (const char* column : {"CUST_NO", "NAME"}) ListAddItem(list, column, 0);
    form_->lstSearchField->setCurrentIndex(0);
    form_->lstODBCFields->setCurrentIndex(1);
    QVERIFY(form_->lnkTest->isEnabled());
    form_->lstODBCFields->setCurrentIndex(-1);
    QVERIFY(!form_->lnkTest->isEnabled());

    // Hovering shows its help like the other links.
    emit form_->lnkTest->hovered();
    QVERIFY(form_->HelpLabel->Text().contains(QStringLiteral("Nothing is stored")));
  }

  void showsTheWayAndChangesNothing_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("shown");  // lines the dialog must hold
    QTest::addColumn<int>("icon");
    QTest::newRow("value") << "CUST_NO" << "NAME" << "4711"
                           << QStringList{"Statement: select [NAME] from [CUSTOMERS] where "
                                          "[CUST_NO]='4711'",
                                          "Value read: Smith", "Upper case: SMITH",
                                          "Format: SMITH", "Suffix: SMITH/A",
                                          "Value to be stored: SMITH/A"}
                           << int(DialogIcon::Information);
    // Trimmed as the run trims the key it reads from the document.
    QTest::newRow("key with blanks")
        << "CITY"
        << "NAME"
        << "  Reno "
        << QStringList{"where [CITY]='Reno'", "Value read: Smith", "Value to be stored: SMITH/A"}
        << int(DialogIcon::Information);
    QTest::newRow("Null") << "CUST_NO"
                          << "NAME"
                          << "4712" << QStringList{"Value read: Null", "Nothing would be stored."}
                          << int(DialogIcon::Information);
    QTest::newRow("no row") << "CUST_NO" << "NAME" << "O'Neill"
                            << QStringList{"Statement: select [NAME] from [CUSTOMERS] where "
                                           "[CUST_NO]='O'Neill'",
                                           "Value read: no row", "Nothing would be stored."}
                            << int(DialogIcon::Information);
    QTest::newRow("misspelt column")
        << "CUST_NO"
        << "NAEM"
        << "4711" << QStringList{"The lookup failed.", "NAEM"} << int(DialogIcon::Warning);
  }
  void showsTheWayAndChangesNothing() {
    QFETCH(QString, search);
    QFETCH(QString, source);
    QFETCH(QString, key);
    QFETCH(QStringList, shown);
    QFETCH(int, icon);
    const std::string settings = (machine_->path() + "/lookup.aih").toStdString();
    SaveSettings(settings);
    const QByteArray savedFile = ReadBytes(QString::fromStdString(settings));
    const QString document = Ax({"show", doc_});

    form_->lnkAddNew_Click();
    ChooseLink(source, search);
    form_->SelectOption(form_->optSuffixType[1]);
    form_->txtAXField_Suffix->setText(QStringLiteral("/A"));
    form_->SetApplyFormatting(true);
    form_->txtFieldFormat->setText(QStringLiteral(">"));
    QVERIFY(form_->lnkTest->isEnabled());
    const SettingsStore before = Store();

    Answers("text " + key + "\nOK\n");
    QTest::mouseClick(form_->lnkTest, Qt::LeftButton);
    const std::vector<json> dialogs = Dialogs();
    QCOMPARE(dialogs.size(), std::size_t{2});
    QCOMPARE(Str(dialogs[0]["kind"]), QStringLiteral("input"));
    QCOMPARE(Str(dialogs[0]["text"]), QStringLiteral("Key value to test:"));
    const QString text = Str(dialogs[1]["text"]);
    for (const QString& line : shown) QVERIFY2(text.contains(line), qPrintable(text));
    for (const char* secret : {"geheim", "DSN=", "PROVIDER"})
      QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));
    QCOMPARE(Str(dialogs[1]["icon"]), icon == int(DialogIcon::Warning)
                                          ? QStringLiteral("warning")
                                          : QStringLiteral("information"));

    // Nothing written: not the table in memory, not the file, not the document.
    QVERIFY(Store().FieldDefinitions == before.FieldDefinitions);
    QCOMPARE(Store().LastFieldIndex, before.LastFieldIndex);
    QCOMPARE(ReadBytes(QString::fromStdString(settings)), savedFile);
    QCOMPARE(Ax({"show", doc_}), document);
    QVERIFY(form_->EditInProgress() == false);
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Save"));
  }

  // A key that finds two rows, in a table whose indexes order them one way by the name and the
  // other way by the city. A stored Link of the same application reads the name by the same
  // key, so a run reads both columns in one statement, whose first row is another than the
  // city's alone: Test shows the city the run would write.
  void aKeyOfTwoRowsShowsTheRowTheRunReads() {
    const std::string db = (odbc_.path() + "/customers.db").toStdString();
    const auto firstCity = [&](const char* sql) {
      sqlite3* handle = nullptr;
      sqlite3_open(db.c_str(), &handle);
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
      std::string city;
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        const int last = sqlite3_column_count(stmt) - 1;
        city = reinterpret_cast<const char*>(sqlite3_column_text(stmt, last));
      }
      sqlite3_finalize(stmt);
      sqlite3_close(handle);
      return city;
    };
    const std::string run =
        firstCity("select [NAME], [CITY] from [BRANCHES] where [CUST_NO]='4713'");
    // Without the name the other row comes first, or this test could not tell the two apart.
    QVERIFY(firstCity("select [CITY] from [BRANCHES] where [CUST_NO]='4713'") != run);

    form_->lnkAddNew_Click();
    FieldDefinition stored;
    // The application and key field a new Link has until they are chosen (AX is not asked
    // here): the same as the draft's, so that a run would read both Links' row at once.
    stored.AppId = 0;
    stored.KeyFieldId = 0;
    stored.TargetFieldId = 2;
    stored.ConnectionIndex = 0;
    stored.TableOrQuery = "BRANCHES";
    stored.SearchColumn = "CUST_NO";
    stored.SourceColumn = "NAME";
    stored.PrefixType = 1;
    stored.SuffixType = 1;
    Store().FieldDefinitions[0] = stored;
    Store().LastFieldIndex = 0;
    ChooseLink(QStringLiteral("CITY"), QStringLiteral("CUST_NO"), QStringLiteral("BRANCHES"));
    Answers("text 4713\nOK\n");
    form_->lnkTest_Click();
    const std::vector<json> dialogs = Dialogs();
    QVERIFY2(dialogs.size() == 2, json(dialogs).dump().c_str());
    const QString text = Str(dialogs[1]["text"]);
    QVERIFY2(text.contains(QStringLiteral("Value to be stored: ") +
                           QString::fromStdString(run).toUpper()),
             qPrintable(text));
  }

  void aCancelledKeyLooksNothingUp() {
    form_->lnkAddNew_Click();
    ChooseLink(QStringLiteral("NAME"));
    Answers("Cancel\n");
    form_->lnkTest_Click();
    QCOMPARE(Dialogs().size(), std::size_t{1});
  }

 private:
  // Chooses by text as a person would, so each list's handler runs (the connection's and the
  // table's fill the lists after them from the data source); an item the list lacks is added.
  static void Choose(QComboBox* list, const QString& text) {
    if (list->findText(text, Qt::MatchStartsWith) < 0) ListAddItem(list, text, 0);
    frmMain::ChooseItem(list, list->findText(text, Qt::MatchStartsWith));
  }
  // The connection, `table` (CUSTOMERS) searched by `search`, and `source`.
  void ChooseLink(const QString& source, const QString& search = QStringLiteral("CUST_NO"),
                  const QString& table = QStringLiteral("CUSTOMERS")) {
    if (form_->lstConnections->findText(QStringLiteral("Customers")) < 0)
      ListAddItem(form_->lstConnections, "Customers", 0);
    Choose(form_->lstConnections, QStringLiteral("Customers"));
    form_->SelectOption(form_->optUseTable[0]);
    Choose(form_->lstODBCTables, table);
    Choose(form_->lstSearchField, search);
    Choose(form_->lstODBCFields, source);
  }

  QString doc_;
};

}  // namespace tq

QTEST_MAIN(tq::frmMainLinkTestTest)
#include "frmMain_LinkTest_test.moc"
