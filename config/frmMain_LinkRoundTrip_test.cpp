// Opening a Link in the editor and pressing Update changes nothing the administrator did not
// change: a settings file holding every kind of Link goes through Edit and Update, Link by
// Link, and is saved again byte for byte, with its data source reachable and with it gone.
// Then the editor's cases one by one: stale list choices, an abandoned edit, the keyboard in
// the tree, Edit on an application node, Update without an application, the statement box's
// length, a full table, Links of an application AX no longer lists, and what the tree shows
// after Update. Driven in process (offscreen, scripted dialogs) against the real AX stand-in
// and the SQLite ODBC driver.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "config/ConfigTestEnv.h"
#include "config/ListBox.h"
#include "config/TreeImages.h"
#include "config/frmMain.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/LinkTable.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

struct LinkSpec {
  std::int16_t app, key, target;
  const char* tableOrQuery;
  const char* search;
  const char* source;
  std::int16_t prefixType;
  const char* prefix;
  std::int16_t suffixType;
  const char* suffix;
  std::int16_t dataFormat;
  const char* dataFormatText;
  const char* format;
};

// Invoices (12): CustNo, Customer, Amount. Orders (3): OrderNo, Customer, Status.
const LinkSpec kEveryKind[] = {
    {12, 1, 2, "CUSTOMERS", "CUST_NO", "NAME", 0, "TITLE", 1, "/X", 0, "", ">"},
    {12, 1, 3, "CUSTOMERS", "CUST_NO", "NOTES", 0, "", 0, "CITY", 1, "CONTACT:", ""},
    {12, 1, 3, "CUSTOMERS", "CUST_NO", "STATUS", 1, "Dr", 1, "", 2, "*closed*", "$#,##0.00"},
    {12, 1, 2, "SELECT NAME, CUST_NO FROM CUSTOMERS", "CUST_NO", "NAME", 1, "", 1, "", 0, "", ""},
    {12, 1, 2, "SELECT NOTES, CUST_NO\r\nFROM CUSTOMERS\r\nWHERE 1=1", "CUST_NO", "NOTES", 1, "", 1,
     "", 0, "", ""},
    {12, 1, 3, "select city, cust_no from customers", "cust_no", "city", 1, "", 1, "", 0, "",
     "dd mmm yyyy"},
    {3, 2, 3, "ORDERS", "CUST_NO", "TOTAL", 1, "", 0, "ORDER_NO", 0, "", "Currency"},
    // A column and a prefix column the table no longer has.
    {3, 2, 2, "CUSTOMERS", "CUST_NO", "GONE_COLUMN", 0, "OLD_TITLE", 1, "", 0, "", ""},
};

FieldDefinition MakeLink(const LinkSpec& s) {
  FieldDefinition link;
  link.AppId = s.app;
  link.KeyFieldId = s.key;
  link.TargetFieldId = s.target;
  link.TableOrQuery = s.tableOrQuery;
  link.SearchColumn = s.search;
  link.SourceColumn = s.source;
  link.ConnectionIndex = 0;
  link.PrefixType = s.prefixType;
  link.PrefixValue = s.prefix;
  link.SuffixType = s.suffixType;
  link.SuffixValue = s.suffix;
  link.DataFormat = s.dataFormat;
  link.DataFormatText = s.dataFormatText;
  link.FieldFormat = s.format;
  return link;
}

// Every kind of Link over one connection to `dsn`.
SettingsStore EveryKindOfLink(const char* dsn) {
  SettingsStore store;
  store.Connections.resize(3);
  store.Connections[0].Name = "Customers";
  store.Connections[0].ConnectString =
      ScrambleText(std::string("PROVIDER=MSDASQL;DSN=") + dsn + ";", ConnectStringKey());
  store.LastConnectionIndex = 0;
  for (const LinkSpec& spec : kEveryKind) store.FieldDefinitions.push_back(MakeLink(spec));
  store.LastFieldIndex = static_cast<std::int16_t>(store.FieldDefinitions.size()) - 1;
  store.FieldDefinitions.resize(store.FieldDefinitions.size() + 2);
  return store;
}

QString Key(const QTreeWidgetItem* node) { return node->data(0, kNodeKeyRole).toString(); }

QTreeWidgetItem* NodeByKey(QTreeWidget* tree, const QString& key) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* app = tree->topLevelItem(i);
    if (Key(app) == key) return app;
    for (int j = 0; j < app->childCount(); ++j)
      if (Key(app->child(j)) == key) return app->child(j);
  }
  return nullptr;
}

QString LinkKey(int index) { return QStringLiteral("Fld:%1").arg(index, 4, 10, QLatin1Char('0')); }

}  // namespace

class frmMainLinkRoundTripTest : public ConfigTestBase {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetUpCustomers(
        "CREATE TABLE CUSTOMERS (CUST_NO INTEGER PRIMARY KEY, NAME TEXT, TITLE TEXT, CITY TEXT,"
        " NOTES TEXT, STATUS TEXT);"
        "INSERT INTO CUSTOMERS VALUES (4711, 'SMITH', 'Dr', 'RENO', 'CONTACT: JOHN', 'ACTIVE');"
        "CREATE TABLE ORDERS (ORDER_NO INTEGER, CUST_NO INTEGER, TOTAL REAL);"
        // A column whose name Windows-1252 cannot hold.
        "CREATE TABLE KUNDEN (NR INTEGER, \"\xE5\x90\x8D\xE5\x89\x8D\" TEXT);"
        // A table whose name Windows-1252 cannot hold, and one whose name it can.
        "CREATE TABLE \"\xE5\xAE\xA2\xE6\x88\xB7\" (NR INTEGER, NAME TEXT);"
        "CREATE TABLE \"K\xC3\x9C"
        "NDEN2\" (NR INTEGER, NAME TEXT);");
    // A data source whose database cannot be opened: its folder does not exist.
    QFile ini(odbc_.path() + "/odbc.ini");
    QVERIFY(ini.open(QIODevice::Append));
    ini.write(QStringLiteral("[Gone]\nDriver=SQLite3\nDatabase=%1/no/such/folder/gone.db\n")
                  .arg(odbc_.path())
                  .toUtf8());
  }

  void init() {
    StartMachineWithInvoices();
    Ax({"app", "add", "Orders", "--id", "3", "OrderNo", "Customer", "Status"});
  }

  void cleanup() {
    form_.reset();
    machine_.reset();
  }

  void editThenUpdateChangesNoByte_data() {
    QTest::addColumn<QString>("dsn");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("data source reachable") << "Customers" << true;
    QTest::newRow("data source unreachable") << "Gone" << false;
  }
  void editThenUpdateChangesNoByte() {
    QFETCH(QString, dsn);
    QFETCH(bool, reachable);
    const SettingsStore original = EveryKindOfLink(dsn.toUtf8().constData());
    const QString loaded = machine_->path() + "/loaded.aih";
    SaveSettings(loaded.toStdString(), original);
    const QByteArray before = ReadBytes(loaded);
    QVERIFY(!before.isEmpty());
    OpenWindowOn(loaded);

    for (int i = 0; i <= original.LastFieldIndex; ++i) {
      QTreeWidgetItem* node = NodeByKey(form_->TreeView1, LinkKey(i));
      QVERIFY2(node, qPrintable(QStringLiteral("no node for Link %1").arg(i)));
      form_->TreeView1->setCurrentItem(node);
      QVERIFY(form_->lnkEdit->isEnabled());
      form_->lnkEdit_Click();
      QCOMPARE(int{form_->CurrentFieldID}, i);
      form_->lnkUpdate_Click();
      QVERIFY2(Store().FieldDefinitions[static_cast<std::size_t>(i)] ==
                   original.FieldDefinitions[static_cast<std::size_t>(i)],
               qPrintable(QStringLiteral("Link %1 changed").arg(i)));
    }
    const QString saved = machine_->path() + "/saved.aih";
    SaveSettings(saved.toStdString());
    QCOMPARE(ReadBytes(saved), before);
    // Reachable, nothing had to be said; unreachable, the failures were reported.
    QCOMPARE(Dialogs().empty(), reachable);
  }

  // A list whose stored value is not listed shows no choice and keeps the stored value;
  // it never keeps the Link shown before.
  void staleChoicesAreNotStored() {
    OpenWindowOnEveryKind();
    Edit(0);  // prefix column TITLE
    QCOMPARE(form_->lstAXField_Prefix->currentText(), QStringLiteral("TITLE"));
    Edit(1);  // prefix from a column, none named
    QCOMPARE(form_->lstAXField_Prefix->currentIndex(), -1);
    Edit(7);  // a column the table no longer has
    QCOMPARE(form_->lstODBCFields->currentIndex(), -1);
    // The list says what Update keeps.
    QCOMPARE(form_->lstODBCFields->placeholderText(), QStringLiteral("GONE_COLUMN (not listed)"));
    QCOMPARE(form_->lstAXField_Prefix->currentIndex(), -1);
    QCOMPARE(form_->lstSearchField->currentText(), QStringLiteral("CUST_NO"));
    form_->lnkUpdate_Click();
    QVERIFY(Store().FieldDefinitions[7] == MakeLink(kEveryKind[7]));
    Edit(1);
    form_->lnkUpdate_Click();
    QVERIFY(Store().FieldDefinitions[1] == MakeLink(kEveryKind[1]));
  }

  // Dropped means dropped: a table chosen in an edit that ends by a click elsewhere never
  // reaches the record.
  void anAbandonedEditChangesNothing() {
    OpenWindowOnEveryKind();
    const SettingsStore before = Store();
    Edit(0);
    ChooseTable(QStringLiteral("ORDERS"));
    QCOMPARE(form_->lstODBCFields->findText(QStringLiteral("TOTAL")) >= 0, true);
    form_->TreeView1->setCurrentItem(NodeByKey(form_->TreeView1, LinkKey(6)));
    QVERIFY(form_->frmProperties->isHidden());
    QVERIFY(Store().FieldDefinitions == before.FieldDefinitions);
    // The same with a statement checked and the window then left by Cancel of a new Link.
    Edit(3);
    form_->txtSQLStatement->setPlainText(QStringLiteral("SELECT CITY, CUST_NO FROM CUSTOMERS"));
    form_->lnkCheckSql_Click();
    form_->TreeView1->setCurrentItem(NodeByKey(form_->TreeView1, LinkKey(0)));
    QVERIFY(Store().FieldDefinitions == before.FieldDefinitions);
  }

  // A typed statement is stored with CR LF line breaks, as the Windows text box held it.
  void aTypedStatementIsStoredWithCrLf() {
    OpenWindowOnEveryKind();
    Edit(3);
    form_->txtSQLStatement->setPlainText(QStringLiteral("SELECT NAME, CUST_NO\nFROM CUSTOMERS"));
    form_->lnkCheckSql_Click();
    // Another statement's columns are chosen afresh.
    QCOMPARE(form_->lstODBCFields->currentIndex(), -1);
    frmMain::ChooseItem(form_->lstSearchField, form_->lstSearchField->findText("CUST_NO"));
    frmMain::ChooseItem(form_->lstODBCFields, form_->lstODBCFields->findText("NAME"));
    form_->lnkUpdate_Click();
    QCOMPARE(Store().FieldDefinitions[3].TableOrQuery.Trimmed(),
             std::string("SELECT NAME, CUST_NO\r\nFROM CUSTOMERS"));
  }

  // Selection by keyboard runs the click handler: Delete acts on the highlighted node.
  void theKeyboardChoosesTheNodeDeleteActsOn() {
    OpenWindowOnEveryKind();
    form_->TreeView1->setFocus();
    QTreeWidgetItem* first = NodeByKey(form_->TreeView1, LinkKey(0));
    first->parent()->setExpanded(true);
    form_->TreeView1->setCurrentItem(first);
    QTest::keyClick(form_->TreeView1, Qt::Key_Down);
    QCOMPARE(Key(form_->TreeView1->currentItem()), LinkKey(1));
    QCOMPARE(int{form_->CurrentFieldID}, 1);
    QVERIFY(form_->lnkDelete->isEnabled());
    Answers(QStringLiteral("Yes\n"));
    form_->lnkDelete_Click();
    QCOMPARE(int{Store().LastFieldIndex}, 6);
    QVERIFY(Store().FieldDefinitions[0] == MakeLink(kEveryKind[0]));
    QVERIFY(Store().FieldDefinitions[1] == MakeLink(kEveryKind[2]));
  }

  // Edit is unavailable on an application node, and pressing it there loads nothing.
  void editOnAnApplicationNodeLoadsNothing() {
    OpenWindowOnEveryKind();
    form_->TreeView1->setCurrentItem(NodeByKey(form_->TreeView1, LinkKey(0)));
    QTest::keyClick(form_->TreeView1, Qt::Key_Up);
    QCOMPARE(Key(form_->TreeView1->currentItem()), QStringLiteral("App:0012"));
    QVERIFY(!form_->lnkEdit->isEnabled());
    form_->lnkEdit_Click();
    QVERIFY(form_->frmProperties->isHidden());
    QVERIFY(!form_->EditInProgress());
  }

  // Update of a new Link without an application is refused, like one without a target field;
  // the lists of the Link shown before offer nothing to a new one.
  void updateWithoutAnApplicationRefuses() {
    OpenWindowOnEveryKind();
    Edit(0);
    Answers(QStringLiteral("No\n"));
    form_->lnkAddNew_Click();
    QCOMPARE(int{form_->CurrentFieldID}, 8);
    QCOMPARE(form_->lstAXField->count(), 0);
    QCOMPARE(form_->lstODBCFields->count(), 0);
    form_->lnkUpdate_Click();
    const auto said = Dialogs();
    QCOMPARE(said.size(), std::size_t{2});  // the question of New, then the refusal
    QVERIFY2(Str(said[1]["text"]).contains(QStringLiteral("Select Application:")),
             qPrintable(Str(said[1]["text"])));
    QVERIFY(Store().FieldDefinitions[8] == FieldDefinition{});
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Save"));
  }

  void theStatementBoxHoldsTheRecordsWidth_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("kept");  // characters the box keeps
    QTest::newRow("one line, longer") << QString(1100, QLatin1Char('x')) << 1024;
    QTest::newRow("exactly the width") << QString(1024, QLatin1Char('x')) << 1024;
    // Each line break takes two characters of the record (CR LF).
    QTest::newRow("line breaks count two") << QStringLiteral("ab\n").repeated(300) << 768;
  }
  void theStatementBoxHoldsTheRecordsWidth() {
    QFETCH(QString, typed);
    QFETCH(int, kept);
    form_ = std::make_unique<frmMain>();
    form_->SelectOption(form_->optUseTable[1]);
    form_->txtSQLStatement->setPlainText(typed);
    QCOMPARE(static_cast<int>(form_->txtSQLStatement->toPlainText().size()), kept);
  }

  // The 32,768th Link is the last: New refuses another, changing nothing.
  void newRefusesWhenTheTableIsFull() {
    form_ = std::make_unique<frmMain>();
    Store() = SettingsStore{};
    Store().FieldDefinitions.resize(kMaxRecords);
    Store().LastFieldIndex = kMaxRecords - 1;
    form_->lnkAddNew_Click();
    QCOMPARE(int{Store().LastFieldIndex}, kMaxRecords - 1);
    QVERIFY(form_->frmProperties->isHidden());
    QCOMPARE(Dialogs().size(), std::size_t{1});
  }

  // Links of an application AX no longer lists are reported and held under a node of their
  // own, where they can be opened and deleted.
  void linksOfAnUnknownApplicationCanBeDeleted() {
    SettingsStore store = EveryKindOfLink("Customers");
    store.FieldDefinitions[1].AppId = 99;
    const QString loaded = machine_->path() + "/loaded.aih";
    SaveSettings(loaded.toStdString(), store);
    Answers(QStringLiteral("OK\nYes\n"));  // the report, then Delete's question
    OpenWindowOn(loaded);
    QCOMPARE(Dialogs().size(), std::size_t{1});  // the report stays
    QTreeWidgetItem* unknown = NodeByKey(form_->TreeView1, QStringLiteral("App:0099"));
    QVERIFY(unknown);
    QCOMPARE(unknown->text(0), QStringLiteral("(unknown application 99)"));
    QCOMPARE(unknown->childCount(), 1);
    QCOMPARE(Key(unknown->child(0)), LinkKey(1));
    form_->TreeView1->setCurrentItem(unknown->child(0));
    QVERIFY(form_->lnkDelete->isEnabled());
    form_->lnkDelete_Click();
    QCOMPARE(int{Store().LastFieldIndex}, 6);
    QVERIFY(!NodeByKey(form_->TreeView1, QStringLiteral("App:0099")));
  }

  // After Update the tree opens the stored Link's application and selects the Link.
  void updateShowsTheStoredLink() {
    OpenWindowOnEveryKind();
    Edit(6);
    form_->lnkUpdate_Click();
    QTreeWidgetItem* current = form_->TreeView1->currentItem();
    QVERIFY(current);
    QCOMPARE(Key(current), LinkKey(6));
    QVERIFY(current->parent()->isExpanded());
    QCOMPARE(current->parent()->data(0, kNodeImageRole).toString(), QStringLiteral("Open"));
    QVERIFY(form_->lnkEdit->isEnabled());
    QCOMPARE(int{form_->CurrentFieldID}, 6);
  }

  // The lists always show the Link opened last: a table Link opened after a statement Link
  // offers its table's columns, not the statement's.
  void listsShowTheLinkOpenedNow() {
    OpenWindowOnEveryKind();
    Edit(0);  // CUSTOMERS: every column
    Answers(QStringLiteral("No\nNo\n"));
    Edit(3);  // SELECT NAME, CUST_NO
    QCOMPARE(form_->lstODBCFields->findText(QStringLiteral("TITLE")), -1);
    Edit(0);
    QVERIFY(form_->lstODBCFields->findText(QStringLiteral("TITLE")) >= 0);
    QCOMPARE(form_->lstODBCFields->currentText(), QStringLiteral("NAME"));
    // Switching the statement Link to a table shows no table chosen, whatever was shown before.
    Answers(QStringLiteral("No\n"));
    Edit(3);
    form_->SelectOption(form_->optUseTable[0]);
    QCOMPARE(form_->lstODBCTables->currentIndex(), -1);
    QCOMPARE(form_->lstODBCFields->count(), 0);
  }

  // A person's choice of the item already chosen lists the source as it is now.
  void choosingTheChosenItemListsAfresh() {
    // As the program runs: each action of the person sees the database afresh.
    pool::KeepOnlyWithinScopes();
    OpenWindowOnEveryKind();
    Edit(6);  // ORDERS
    const QString db = odbc_.path() + "/customers.db";
    sqlite3* handle = nullptr;
    QCOMPARE(sqlite3_open(db.toUtf8().constData(), &handle), SQLITE_OK);
    QCOMPARE(sqlite3_exec(handle,
                          "ALTER TABLE ORDERS ADD COLUMN REBATE REAL;"
                          "CREATE TABLE LATECOMER (ID INTEGER);",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(handle);
    QCOMPARE(form_->lstODBCFields->findText(QStringLiteral("REBATE")), -1);
    frmMain::ChooseItem(form_->lstODBCTables, form_->lstODBCTables->currentIndex());
    QVERIFY(form_->lstODBCFields->findText(QStringLiteral("REBATE")) >= 0);
    // The same table again keeps the column choices.
    QCOMPARE(form_->lstODBCFields->currentText(), QStringLiteral("TOTAL"));
    frmMain::ChooseItem(form_->lstConnections, form_->lstConnections->currentIndex());
    QVERIFY(form_->lstODBCTables->findText(QStringLiteral("LATECOMER"), Qt::MatchStartsWith) >= 0);
    QVERIFY(form_->lstODBCTables->currentText().startsWith(QStringLiteral("ORDERS")));
    form_->lnkUpdate_Click();
    QVERIFY(Store().FieldDefinitions[6] == MakeLink(kEveryKind[6]));
    // Undone for the tests after this one.
    QCOMPARE(sqlite3_open(db.toUtf8().constData(), &handle), SQLITE_OK);
    sqlite3_exec(handle, "DROP TABLE LATECOMER;", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    pool::KeepOnlyWithinScopes(false);
  }

  // A table whose name begins with SELECT is chosen, stored bracketed and opened again as a
  // table.
  void aTableNamedSelectStaysATable() {
    const QString db = odbc_.path() + "/customers.db";
    sqlite3* handle = nullptr;
    QCOMPARE(sqlite3_open(db.toUtf8().constData(), &handle), SQLITE_OK);
    QCOMPARE(sqlite3_exec(handle, "CREATE TABLE IF NOT EXISTS SELECTIONS (ID INTEGER, PICK TEXT);",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(handle);
    OpenWindowOnEveryKind();
    Edit(0);
    ChooseTable(QStringLiteral("[SELECTIONS]"));
    frmMain::ChooseItem(form_->lstSearchField, form_->lstSearchField->findText("ID"));
    frmMain::ChooseItem(form_->lstODBCFields, form_->lstODBCFields->findText("PICK"));
    form_->lnkUpdate_Click();
    QCOMPARE(Store().FieldDefinitions[0].TableOrQuery.Trimmed(), std::string("[SELECTIONS]"));
    QCOMPARE(NodeByKey(form_->TreeView1, LinkKey(0))->data(0, kNodeImageRole).toString(),
             QStringLiteral("Table"));
    Edit(0);
    QVERIFY(form_->optUseTable[0]->isChecked());
    QVERIFY(form_->lstODBCTables->currentText().startsWith(QStringLiteral("[SELECTIONS]")));
    QCOMPARE(form_->lstODBCFields->currentText(), QStringLiteral("PICK"));
    QVERIFY(Dialogs().empty());
  }

  // A refused Update stops the command that asked for it: the window stays open with the edit,
  // nothing is saved and no success is announced.
  void aRefusedUpdateStopsTheCommand_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Exit") << "exit";
    QTest::newRow("Save Settings") << "save";
    QTest::newRow("New") << "new";
    QTest::newRow("close") << "close";
  }
  void aRefusedUpdateStopsTheCommand() {
    QFETCH(QString, command);
    OpenWindowOnEveryKind();
    form_->show();
    Edit(0);
    ChooseText(form_->lstApps, QStringLiteral("Orders"));  // key and target cleared
    const QString file = machine_->path() + "/saved.aih";
    // close: "save your settings?" Yes, then "save your changes?" Yes.
    Answers(command == "close" ? QStringLiteral("Yes\nYes\nfile %1\n").arg(file)
                               : QStringLiteral("Yes\nfile %1\n").arg(file));
    if (command == "exit") form_->mnuExit_Click();
    if (command == "save") form_->mnuSaveSettings_Click();
    if (command == "new") form_->lnkAddNew_Click();
    if (command == "close") form_->close();
    QVERIFY(form_->isVisible());
    QVERIFY(!form_->ShutDown());
    QVERIFY(form_->EditInProgress());
    QCOMPARE(form_->lstApps->currentText(), QStringLiteral("Orders"));
    QVERIFY(!QFile::exists(file));
    for (const auto& said : Dialogs())
      QVERIFY(Str(said["text"]) != QStringLiteral("Settings saved sucessfully."));
    QVERIFY(Store().FieldDefinitions[0] == MakeLink(kEveryKind[0]));
  }

  // Nothing half-made is stored: Save during new-link entry asks, and No drops the new Link;
  // Edit and Delete are unavailable meanwhile.
  void aNewLinkIsSavedWholeOrNotAtAll() {
    OpenWindowOnEveryKind();
    NodeByKey(form_->TreeView1, LinkKey(0))->parent()->setExpanded(true);
    form_->TreeView1->setCurrentItem(NodeByKey(form_->TreeView1, LinkKey(0)));
    form_->lnkAddNew_Click();
    QVERIFY(!form_->lnkEdit->isEnabled());
    QVERIFY(!form_->lnkDelete->isEnabled());
    form_->lnkEdit_Click();
    QVERIFY(form_->Draft() && form_->Draft()->IsNew());
    const QString file = machine_->path() + "/saved.aih";
    Answers(QStringLiteral("No\nfile %1\nOK\n").arg(file));
    form_->mnuSaveSettings_Click();
    QVERIFY(!form_->Draft());
    QVERIFY(form_->frmProperties->isHidden());
    SettingsStore saved;
    QVERIFY(LoadSettings(file.toStdString(), saved));
    QCOMPARE(int{saved.LastFieldIndex}, 7);
    for (int i = 0; i <= 7; ++i)
      QVERIFY(saved.FieldDefinitions[static_cast<std::size_t>(i)] == MakeLink(kEveryKind[i]));
  }

  // Options outside their ranges, untouched, are stored as they were read.
  void outOfRangeOptionsAreKept() {
    SettingsStore store = EveryKindOfLink("Customers");
    store.FieldDefinitions[0].PrefixType = 7;
    store.FieldDefinitions[0].DataFormat = 9;
    store.FieldDefinitions[0].SuffixType = -2;
    const QString loaded = machine_->path() + "/loaded.aih";
    SaveSettings(loaded.toStdString(), store);
    OpenWindowOn(loaded);
    Answers(QStringLiteral("OK\nOK\nOK\n"));  // each option that does not exist is reported
    Edit(0);
    form_->lnkUpdate_Click();
    QVERIFY(Store().FieldDefinitions[0] == store.FieldDefinitions[0]);
  }

  // A Link opened from the Link check while a new Link is entered: asked once; No drops the
  // new Link, Yes stores it, and the window is left editing the opened Link, not half in New.
  void checkLinksDuringNewAsksOnce_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
  }
  void checkLinksDuringNewAsksOnce() {
    QFETCH(bool, yes);
    OpenWindowOnEveryKind();
    form_->lnkAddNew_Click();
    ChooseText(form_->lstApps, QStringLiteral("Invoices"));
    ChooseText(form_->lstReferenceField, QStringLiteral("CustNo"));
    ChooseText(form_->lstConnections, QStringLiteral("Customers"));
    ChooseTable(QStringLiteral("CUSTOMERS"));
    ChooseText(form_->lstSearchField, QStringLiteral("CUST_NO"));
    ChooseText(form_->lstODBCFields, QStringLiteral("CITY"));
    ChooseText(form_->lstAXField, QStringLiteral("Amount"));
    // The check lists Link 7 (its column is gone); the script opens it.
    Answers(QStringLiteral("text 7\n%1\n").arg(yes ? "Yes" : "No"));
    form_->mnuCheckLinks_Click();
    QCOMPARE(SaveChangesQuestions(), 1);
    QCOMPARE(int{Store().LastFieldIndex}, yes ? 8 : 7);
    if (yes) QCOMPARE(Store().FieldDefinitions[8].SourceColumn.Trimmed(), std::string("CITY"));
    QVERIFY(form_->EditInProgress());
    QCOMPARE(int{form_->CurrentFieldID}, 7);
    QVERIFY(form_->TreeView1->isEnabled());
    QVERIFY(form_->lnkAddNew->isEnabled());
    QVERIFY(form_->lnkCancel->isHidden());
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Update"));
  }

  // The same during an edit whose application changed: one question; Yes is refused (key and
  // target are empty), and the edit stays as it was, nothing reloaded.
  void checkLinksDuringAnEditKeepsARefusedEdit() {
    OpenWindowOnEveryKind();
    Edit(0);
    ChooseText(form_->lstApps, QStringLiteral("Orders"));
    Answers(QStringLiteral("text 7\nYes\nOK\n"));
    form_->mnuCheckLinks_Click();
    QCOMPARE(SaveChangesQuestions(), 1);
    QVERIFY(form_->EditInProgress());
    QCOMPARE(int{form_->CurrentFieldID}, 0);
    QCOMPARE(form_->lstApps->currentText(), QStringLiteral("Orders"));
    QCOMPARE(int{form_->Draft()->Link().AppId}, 3);
    QVERIFY(Store().FieldDefinitions[0] == MakeLink(kEveryKind[0]));
  }

  // Every command that would end an edit asks once; No drops the changes, nothing is stored.
  void commandsThatEndAnEditAsk_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answers");  // after "No" to the question
    QTest::newRow("Load Settings") << "load"
                                   << "Cancel\n";
    QTest::newRow("Clear Settings") << "clear"
                                    << "No\n";
    QTest::newRow("Change AX Login") << "login"
                                     << "Cancel\n";
    QTest::newRow("Edit again") << "edit"
                                << "";
    QTest::newRow("List By AX Application") << "list"
                                            << "";
    QTest::newRow("New") << "new"
                         << "";
  }
  void commandsThatEndAnEditAsk() {
    QFETCH(QString, command);
    QFETCH(QString, answers);
    OpenWindowOnEveryKind();
    Edit(0);
    ChooseText(form_->lstAXField, QStringLiteral("Amount"));
    QCOMPARE(int{form_->Draft()->Link().TargetFieldId}, 3);
    Answers(QStringLiteral("No\n") + answers);
    if (command == "load") form_->mnuLoadSettings_Click();
    if (command == "clear") form_->mnuClearSettings_Click();
    if (command == "login") form_->mnuChangeLogin_Click();
    if (command == "edit") form_->lnkEdit_Click();
    if (command == "list") form_->optListType[1]->click();
    if (command == "new") form_->lnkAddNew_Click();
    QCOMPARE(SaveChangesQuestions(), 1);
    QVERIFY(Store().FieldDefinitions[0] == MakeLink(kEveryKind[0]));
    // Edit again opens the Link as stored; New a blank one; the others leave none open.
    if (command == "edit")
      QCOMPARE(int{form_->Draft()->Link().TargetFieldId}, 2);
    else if (command == "new")
      QVERIFY(form_->Draft() && form_->Draft()->IsNew());
    else
      QVERIFY(!form_->Draft());
  }

  // An arrow step in the connection list is held until it is made; Update makes it first, so
  // what the list shows is what Update stores or refuses.
  void aKeyboardStepIsMadeBeforeUpdate_data() {
    QTest::addColumn<bool>("back");
    QTest::newRow("Down: another connection") << false;
    QTest::newRow("Down and Up: the same one") << true;
  }
  void aKeyboardStepIsMadeBeforeUpdate() {
    QFETCH(bool, back);
    SettingsStore store = EveryKindOfLink("Customers");
    store.Connections[1].Name = "Archive";
    store.Connections[1].ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=Customers;", ConnectStringKey());
    store.LastConnectionIndex = 1;
    const QString loaded = machine_->path() + "/loaded.aih";
    SaveSettings(loaded.toStdString(), store);
    OpenWindowOn(loaded);
    Edit(0);
    QCOMPARE(form_->lstConnections->currentText(), QStringLiteral("Customers"));
    // The list is sorted: Archive comes first.
    QTest::keyClick(form_->lstConnections, Qt::Key_Up);
    if (back) QTest::keyClick(form_->lstConnections, Qt::Key_Down);
    QVERIFY(form_->Session().Pending() || back);
    // Nothing changed in the draft yet: the table and columns stay chosen while stepping.
    QCOMPARE(form_->Draft()->State(LinkField::kSearchColumn), FieldState::kLoaded);
    Answers(QStringLiteral("OK\n"));
    form_->lnkUpdate_Click();
    QVERIFY(!form_->Session().Pending());
    if (back) {
      QVERIFY(!form_->Draft());  // stored, nothing cleared
      QVERIFY(Store().FieldDefinitions[0] == store.FieldDefinitions[0]);
      return;
    }
    QVERIFY(form_->Draft());
    QCOMPARE(int{form_->Draft()->Link().ConnectionIndex}, 1);
    QCOMPARE(form_->lstConnections->currentText(), QStringLiteral("Archive"));
    QVERIFY(Store().FieldDefinitions[0] == store.FieldDefinitions[0]);
    bool refused = false;
    for (const auto& said : Dialogs())
      refused = refused || Str(said["text"]).startsWith(QStringLiteral("The Link is not complete"));
    QVERIFY(refused);
  }

  // Arrow steps through the table and application lists clear nothing on the way: stepping
  // away and back, then Enter, keeps the Link's columns, key and target.
  void arrowStepsAwayAndBackClearNothing() {
    OpenWindowOnEveryKind();
    Edit(0);
    for (QComboBox* list : {form_->lstODBCTables, form_->lstApps}) {
      QTest::keyClick(list, Qt::Key_Down);
      QTest::keyClick(list, Qt::Key_Up);
      QTest::keyClick(list, Qt::Key_Return);
    }
    QVERIFY(!form_->Session().Pending());
    for (const LinkField field : {LinkField::kSearchColumn, LinkField::kSourceColumn,
                                  LinkField::kKeyField, LinkField::kTargetField})
      QCOMPARE(form_->Draft()->State(field), FieldState::kLoaded);
    QCOMPARE(form_->lstSearchField->currentText(), QStringLiteral("CUST_NO"));
    form_->lnkUpdate_Click();
    QVERIFY(!form_->Draft());
    QVERIFY(Store().FieldDefinitions[0] == MakeLink(kEveryKind[0]));
  }

  // Clicking "Select Table" while it is chosen clears nothing and lists the columns afresh.
  void choosingTheChosenSourceOptionKeepsTheColumns() {
    OpenWindowOnEveryKind();
    Edit(0);
    form_->optUseTable[0]->click();
    QCOMPARE(form_->lstSearchField->currentText(), QStringLiteral("CUST_NO"));
    QCOMPARE(form_->lstODBCFields->currentText(), QStringLiteral("NAME"));
    QCOMPARE(form_->lstAXField_Prefix->currentText(), QStringLiteral("TITLE"));
    QVERIFY(form_->lnkTest->isEnabled());
  }

  // A connection dialog during an edit, even cancelled, leaves the edit's lists showing the
  // draft's connection, table and columns.
  void aConnectionDialogKeepsTheEditsLists() {
    OpenWindowOnEveryKind();
    Edit(0);
    Answers(QString());  // the name of the new connection: none
    form_->lnkNewConnection_Click();
    Answers(QStringLiteral("Cancel\n"));  // the connection dialog
    form_->lnkEditConnection_Click();
    QCOMPARE(form_->lstConnections->currentText(), QStringLiteral("Customers"));
    QVERIFY(form_->lstODBCTables->currentText().startsWith(QStringLiteral("CUSTOMERS")));
    QCOMPARE(form_->lstSearchField->currentText(), QStringLiteral("CUST_NO"));
    QCOMPARE(form_->lstODBCFields->currentText(), QStringLiteral("NAME"));
    form_->lnkUpdate_Click();
    QVERIFY(Store().FieldDefinitions[0] == MakeLink(kEveryKind[0]));
  }

  // Options outside their ranges show no option chosen (after a Link whose options were in
  // range), with the controls any such value shows; choosing an option then sets the type.
  void outOfRangeOptionsChooseNone() {
    SettingsStore store = EveryKindOfLink("Customers");
    store.FieldDefinitions[1].PrefixType = 7;
    store.FieldDefinitions[1].PrefixValue = " odd ";
    store.FieldDefinitions[1].DataFormat = 9;
    const QString loaded = machine_->path() + "/loaded.aih";
    SaveSettings(loaded.toStdString(), store);
    OpenWindowOn(loaded);
    Edit(0);  // prefix with a column, data left alone
    QVERIFY(form_->optPrefixType[0]->isChecked());
    Answers(QStringLiteral("No\nOK\nOK\n"));  // leaving Link 0; two options reported
    Edit(1);
    for (QRadioButton* option : form_->optPrefixType) QVERIFY(!option->isChecked());
    for (QRadioButton* option : form_->optDataFormat) QVERIFY(!option->isChecked());
    QVERIFY(form_->frmPrefix_FieldSelection->isHidden());
    QCOMPARE(form_->txtAxField_Prefix->text(), QStringLiteral("odd"));
    form_->optPrefixType[0]->click();
    ChooseText(form_->lstAXField_Prefix, QStringLiteral("TITLE"));
    form_->lnkUpdate_Click();
    QCOMPARE(int{Store().FieldDefinitions[1].PrefixType}, 0);
    QCOMPARE(Store().FieldDefinitions[1].PrefixValue.Trimmed(), std::string("TITLE"));
    QCOMPARE(int{Store().FieldDefinitions[1].DataFormat}, 9);
  }

  // A column whose name the settings file's code page cannot hold is listed as the source
  // names it and refused when chosen, with the message a typed text gets; nothing is stored
  // as "??".
  void aColumnNameTheCodePageCannotHoldIsRefused() {
    OpenWindowOnEveryKind();
    Edit(0);
    ChooseTable(QStringLiteral("KUNDEN"));
    const QString name = QString::fromUtf8("\xE5\x90\x8D\xE5\x89\x8D");
    Answers(QStringLiteral("OK\n"));
    ChooseText(form_->lstODBCFields, name);
    bool told = false;
    for (const auto& said : Dialogs())
      told = told || Str(said["text"]).contains(QStringLiteral("U+540D, U+524D"));
    QVERIFY(told);
    QCOMPARE(form_->Draft()->State(LinkField::kSourceColumn), FieldState::kCleared);
    QCOMPARE(form_->lstODBCFields->currentIndex(), -1);
    ChooseText(form_->lstODBCFields, QStringLiteral("NR"));
    QCOMPARE(form_->Draft()->Link().SourceColumn.Trimmed(), std::string("NR"));
  }

  // A table whose name the code page cannot hold is listed as the source names it and refused
  // when chosen; the list goes back to the Link's table, with its columns. A name the code
  // page holds (with an umlaut) is listed and chosen as any other.
  void aTableNameTheCodePageCannotHoldIsRefused() {
    OpenWindowOnEveryKind();
    Edit(0);
    const std::string before = form_->Draft()->Table();
    QVERIFY(!before.empty());
    const QString name = QString::fromUtf8("\xE5\xAE\xA2\xE6\x88\xB7");
    int at = -1;
    for (int i = 0; i < form_->lstODBCTables->count(); ++i)
      if (form_->lstODBCTables->itemText(i).startsWith(name + QLatin1Char(' '))) at = i;
    QVERIFY2(at >= 0, "the table is listed as the source names it");
    Answers(QStringLiteral("OK\n"));
    frmMain::ChooseItem(form_->lstODBCTables, at);
    bool told = false;
    for (const auto& said : Dialogs())
      told = told || Str(said["text"]).contains(QStringLiteral("U+5BA2, U+6237"));
    QVERIFY(told);
    QCOMPARE(form_->Draft()->Table(), before);
    QVERIFY(form_->lstODBCTables->currentText().startsWith(ToQString(before)));
    QVERIFY(form_->lstODBCFields->count() > 0);
    // The refused choice left the Link as it was: Update and a save give the loaded bytes.
    const QString loaded = machine_->path() + "/loaded.aih";
    form_->lnkUpdate_Click();
    QVERIFY(!form_->EditInProgress());
    const QString saved = machine_->path() + "/saved.aih";
    SaveSettings(saved.toStdString());
    QCOMPARE(ReadBytes(saved), ReadBytes(loaded));
    Edit(0);
    ChooseTable(
        QString::fromUtf8("K\xC3\x9C"
                          "NDEN2"));
    QCOMPARE(form_->Draft()->Table(), Utf8ToAnsi("K\xC3\x9C"
                                                 "NDEN2"));
  }

 private:
  void OpenWindowOn(const QString& path) {
    Store() = SettingsStore{};
    LoadSettings(path.toStdString());
    OpenWindowOnStore();
  }

  void OpenWindowOnEveryKind() {
    const QString loaded = machine_->path() + "/loaded.aih";
    SaveSettings(loaded.toStdString(), EveryKindOfLink("Customers"));
    OpenWindowOn(loaded);
  }

  void Edit(int index) {
    QTreeWidgetItem* node = NodeByKey(form_->TreeView1, LinkKey(index));
    QVERIFY(node);
    form_->TreeView1->setCurrentItem(node);
    form_->lnkEdit_Click();
    QCOMPARE(int{form_->CurrentFieldID}, index);
  }

  void ChooseTable(const QString& table) {
    for (int i = 0; i < form_->lstODBCTables->count(); ++i)
      if (form_->lstODBCTables->itemText(i).startsWith(table + QLatin1Char(' ')))
        frmMain::ChooseItem(form_->lstODBCTables, i);
    QVERIFY(form_->lstODBCTables->currentText().startsWith(table));
  }

  // How often "Do you wish to save your changes?" was asked.
  int SaveChangesQuestions() const {
    int asked = 0;
    for (const auto& said : Dialogs())
      if (Str(said["text"]) == QStringLiteral("Do you wish to save your changes?")) ++asked;
    return asked;
  }

  static void ChooseText(QComboBox* list, const QString& text) {
    const int at = list->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    frmMain::ChooseItem(list, at);
  }
};

}  // namespace tq

QTEST_MAIN(tq::frmMainLinkRoundTripTest)
#include "frmMain_LinkRoundTrip_test.moc"
