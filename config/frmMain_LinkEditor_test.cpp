// The link editor and the mapping tree of frmMain, driven in process (offscreen, scripted
// dialogs) against a real AX stand-in built with axsim; settings files written with
// SaveSettings are read back with aihtool, and one settings file built here is run by the real
// lookuprunner against an SQLite ODBC data source.
#include <sqlite3.h>

#include <QLineEdit>
#include <QProcess>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "config/ConfigTestEnv.h"
#include "config/ListBox.h"
#include "config/TreeImages.h"
#include "config/frmMain.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"
#include "shared/platform/qt/BusyGuard.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

using nlohmann::json;

namespace {

// A complete Link over the CUSTOMERS source, key field 1 and search column CUST_NO. Prefix and
// suffix type are both 1, so they are fixed texts left empty. Tests compare whole records against
// a fresh call, so any field set here takes part in those equalities.
FieldDefinition Link(std::int16_t app, std::int16_t target, const char* source = "NAME",
                     const char* tableOrQuery = "CUSTOMERS") {
  FieldDefinition link;
  link.AppId = app;
  link.KeyFieldId = 1;
  link.TargetFieldId = target;
  link.TableOrQuery = tableOrQuery;
  link.SearchColumn = "CUST_NO";
  link.SourceColumn = source;
  link.PrefixType = 1;
  link.SuffixType = 1;
  return link;
}

// The store holds `links` in records 0.. and blank records up to `allocated`.
void StoreLinks(const std::vector<FieldDefinition>& links, std::size_t allocated = 6) {
  // The vector is padded with default records up to `allocated`, and LastFieldIndex is the last
  // given Link. Two links with the default 6 give six records and index 1. No links give -1, which
  // makes New choose record 0.
  SettingsStore& store = Store();
  store.FieldDefinitions = links;
  store.FieldDefinitions.resize(std::max(allocated, links.size()));
  store.LastFieldIndex = static_cast<std::int16_t>(links.size()) - 1;
}

// The tree keeps each node's key ("App:0012", "Fld:0004") and image name in item roles rather than
// in its text; these read them back for the assertions.
QString Key(const QTreeWidgetItem* node) { return node->data(0, kNodeKeyRole).toString(); }
QString Image(const QTreeWidgetItem* node) { return node->data(0, kNodeImageRole).toString(); }

}  // namespace

// Each slot runs between init and cleanup, so every test starts from an empty store, a fresh form
// and a fresh machine with the Invoices and Orders applications.
class frmMainLinkEditorTest : public ConfigTestBase {
  Q_OBJECT

 private slots:
  // Runs once for the whole class; the single row, 4711 in Reno, is what the end-to-end test reads
  // back through the runner.
  void initTestCase() {
    SetUpCustomers(
        "CREATE TABLE CUSTOMERS (CUST_NO INTEGER PRIMARY KEY, NAME TEXT, CITY TEXT);"
        "INSERT INTO CUSTOMERS VALUES (4711, 'Smith', 'Reno');");
  }

  // Orders gets id 3 and twelve fields, so its field numbers are positions 1 to 12: OrderNo 1,
  // Customer 2, Status 3, then F4 to F12.
  void init() {
    StartMachineWithInvoices();
    Ax({"app", "add", "Orders", "--id", "3", "OrderNo", "Customer", "Status", "F4", "F5", "F6",
        "F7", "F8", "F9", "F10", "F11", "F12"});
    // Resetting the whole store first keeps a previous test's connections or Links out.
    // StoreLinks({}) then leaves six blank records and LastFieldIndex -1.
    Store() = SettingsStore{};
    StoreLinks({});
    // These are the credentials ListAppFields logs in with; the refused-login test changes
    // Password to see the login fail.
    form_ = std::make_unique<frmMain>();
    form_->UserName = "clerk";
    form_->Password = "secret";
    // The applications as start-up lists them, none chosen.
    ListAddItem(form_->lstApps, "Invoices", 12);
    ListAddItem(form_->lstApps, "Orders", 3);
  }

  // The form goes first, then the machine it was driven against.
  void cleanup() {
    form_.reset();
    machine_.reset();
  }

  // ---- Link editor ----

  void newThenCancelLeavesTheTableUnchanged() {
    // Two Links occupy records 0 and 1, so New must aim at record 2 without writing it.
    StoreLinks({Link(12, 2), Link(3, 3)});
    const SettingsStore before = Store();
    form_->lnkAddNew_Click();
    QCOMPARE(int{form_->CurrentFieldID}, 2);
    QVERIFY(!form_->frmProperties->isHidden());
    QVERIFY(!form_->lnkAddNew->isEnabled());
    QVERIFY(!form_->TreeView1->isEnabled());
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Save"));
    QVERIFY(!form_->lnkCancel->isHidden());
    // With nothing chosen yet, New alone does not count as an edit in progress.
    QVERIFY(!form_->EditInProgress());

    // The store is compared whole with the copy, which proves the draft took no record and moved
    // no index.
    form_->lnkCancel_Click();
    QCOMPARE(int{Store().LastFieldIndex}, int{before.LastFieldIndex});
    QVERIFY(Store().FieldDefinitions == before.FieldDefinitions);
    QVERIFY(form_->frmProperties->isHidden());
    QVERIFY(form_->lnkAddNew->isEnabled());
    QVERIFY(form_->TreeView1->isEnabled());
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Update"));
    QVERIFY(form_->lnkCancel->isHidden());
  }

  // The records column is the allocation after New and Update. Five Links in six records put the
  // new one at index 5, the last record, and the store grows to 11. Seven in nine leave spare
  // room, and an empty allocation starts at six.
  void newTakesTheRecordAfterTheLast_data() {
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("allocated");
    QTest::addColumn<int>("records");  // allocated after New
    QTest::newRow("no links") << 0 << 6 << 6;
    QTest::newRow("three links") << 3 << 6 << 6;
    QTest::newRow("five links reach the last record") << 5 << 6 << 11;
    QTest::newRow("loaded with two spare") << 7 << 9 << 9;
    QTest::newRow("nothing allocated yet") << 0 << 0 << 6;
  }
  void newTakesTheRecordAfterTheLast() {
    QFETCH(int, links);
    QFETCH(int, allocated);
    QFETCH(int, records);
    StoreLinks(std::vector<FieldDefinition>(static_cast<std::size_t>(links), Link(12, 2)),
               static_cast<std::size_t>(allocated));
    const SettingsStore before = Store();
    // The new Link's index is LastFieldIndex + 1, which equals the number of Links already stored.
    EnterCustomersLink();
    QCOMPARE(int{form_->CurrentFieldID}, links);
    // Nothing is taken before the Link is stored.
    QCOMPARE(int{Store().LastFieldIndex}, links - 1);
    QVERIFY(Store().FieldDefinitions == before.FieldDefinitions);
    // Only Update writes: record `links` gets the new Link, LastFieldIndex advances by one, and
    // every earlier record must still equal Link(12, 2).
    form_->lnkUpdate_Click();
    QCOMPARE(int{Store().LastFieldIndex}, links);
    QCOMPARE(static_cast<int>(Store().FieldDefinitions.size()), records);
    // Record texts are padded to their width, so the source column is compared trimmed.
    QVERIFY(Store().FieldDefinitions[static_cast<std::size_t>(links)].SourceColumn.Trimmed() ==
            "NAME");
    for (int i = 0; i < links; ++i)
      QVERIFY(Store().FieldDefinitions[static_cast<std::size_t>(i)] == Link(12, 2));
  }

  void updateWithoutTargetFieldRefuses() {
    StoreLinks({Link(12, 2)});
    // A new Link with nothing chosen: one message names every control still to choose, the
    // entry goes on, and the table is as it was.
    form_->lnkAddNew_Click();
    form_->lnkUpdate_Click();
    QCOMPARE(Str(LastDialog()["text"]),
             QStringLiteral("The Link is not complete yet. Please choose:\r\n"
                            "  Select Application:\r\n  Select AX field to use as key\r\n"
                            "  Select Connection to Use\r\n  Select Table\r\n"
                            "  Select Database field to search\r\n  Get Data From:\r\n"
                            "  Set Value To:"));
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Save"));
    QVERIFY(!form_->lnkCancel->isHidden());
    QVERIFY(!form_->frmProperties->isHidden());
    // LastFieldIndex is still 0 and record 1 still blank: a refused Save took no record.
    QCOMPARE(int{Store().LastFieldIndex}, 0);
    QVERIFY(Store().FieldDefinitions[1] == FieldDefinition{});
    form_->lnkCancel_Click();

    // Editing: another application clears the key and target fields; with the key chosen
    // again, only the target is missing, and the editor says so in its own words.
    form_->CurrentFieldID = 0;
    form_->RefreshItemDisplay();
    // Orders replaces Invoices, so the key and target numbers the Link held (1 and 2 of Invoices)
    // are cleared rather than carried over to Orders' fields.
    ChooseText(form_->lstApps, "Orders");
    QCOMPARE(form_->lstAXField->currentIndex(), -1);
    QCOMPARE(form_->lstReferenceField->currentIndex(), -1);
    ChooseText(form_->lstReferenceField, "OrderNo");
    // When the target field is the only one missing, Update uses its own one-line message instead
    // of the list.
    form_->lnkUpdate_Click();
    const json shown = LastDialog();
    QCOMPARE(Str(shown["text"]),
             QString::fromUtf8("You must select an ApplicationXtender Field to store value into."));
    QCOMPARE(Str(shown["icon"]), QString::fromUtf8("information"));
    QCOMPARE(Str(shown["buttons"]), QString::fromUtf8("OK"));
    // The caption stays Update because this is an edit of a stored Link, not a new one.
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Update"));
    QVERIFY(form_->EditInProgress());
    QVERIFY(Store().FieldDefinitions[0] == Link(12, 2));
  }

  void updateStoresTheControlsPaddedAndCut() {
    form_->lnkAddNew_Click();
    ChooseText(form_->lstApps, "Orders");
    ChooseText(form_->lstReferenceField, "OrderNo");
    // Item data 0 and 4 are connection indexes, not positions. The stored ConnectionIndex of 4
    // below shows that the choice is taken from item data.
    ListAddItem(form_->lstConnections, "Customers", 0);
    ListAddItem(form_->lstConnections, "Archive", 4);
    // Quietly is used because the connection's handler would open a data source this test does not
    // have.
    Quietly(form_->lstConnections, "Archive");
    form_->SelectOption(form_->optUseTable[1]);
    const QString query = QStringLiteral("select NAME, CITY from CUSTOMERS where CITY <> 'x'");
    form_->txtSQLStatement->setPlainText(query);
    // Each column goes into all four column lists with item data 0, since those lists are chosen
    // by text.
    for (const char* column : {"NAME", "CITY"})
      for (QComboBox* list : {form_->lstSearchField, form_->lstODBCFields, form_->lstAXField_Prefix,
                              form_->lstAxField_Suffix})
        ListAddItem(list, column, 0);
    Quietly(form_->lstSearchField, "NAME");
    Quietly(form_->lstODBCFields, "CITY");
    form_->SelectOption(form_->optPrefixType[0]);
    Quietly(form_->lstAXField_Prefix, "NAME");
    form_->SelectOption(form_->optSuffixType[1]);
    // This character has a single-byte form in the code page, so Update accepts it and stores it
    // as one byte.
    form_->txtAXField_Suffix->setText(QStringLiteral("Caf\u00e9"));  // é is in the code page
    form_->SelectOption(form_->optDataFormat[2]);
    // The box holds only 100 characters, so the 120 typed come down to the 100 the record stores.
    form_->txtDataFormat->setText(QString(120, QLatin1Char('x')));  // the box takes 100
    form_->SetApplyFormatting(true);
    form_->txtFieldFormat->setText(QStringLiteral(">"));
    ChooseText(form_->lstAXField, "Status");
    // Nothing reaches the record before this call; the checks below read what Update wrote from
    // the controls.
    form_->lnkUpdate_Click();

    const FieldDefinition& link = Store().FieldDefinitions[0];
    // Application 3 is Orders; key 1 and target 3 are OrderNo's and Status's positions in Orders.
    QCOMPARE(int{link.AppId}, 3);
    QCOMPARE(int{link.KeyFieldId}, 1);
    QCOMPARE(int{link.TargetFieldId}, 3);
    QCOMPARE(int{link.ConnectionIndex}, 4);
    // Both texts are blank-padded to the record's width: the statement to 1024 and the search
    // column to 64 (4 letters plus 60 blanks).
    QVERIFY(link.TableOrQuery.Str() ==
            query.toStdString() + std::string(1024 - static_cast<std::size_t>(query.size()), ' '));
    QVERIFY(link.SearchColumn.Str() == "NAME" + std::string(60, ' '));
    QCOMPARE(int{link.DataFormat}, 2);
    QVERIFY(link.DataFormatText.Str() == std::string(100, 'x'));
    QCOMPARE(int{link.PrefixType}, 0);
    QCOMPARE(int{link.SuffixType}, 1);
    QVERIFY(link.SuffixValue.Trimmed() == "Caf\xE9");  // one ANSI byte
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Update"));
    QVERIFY(form_->frmProperties->isHidden());
    QVERIFY(form_->TreeView1->isEnabled());

    // What the file carries, read back by aihtool.
    const json saved = SaveAndShow();
    QCOMPARE(Str(saved["LastFieldIndex"]), QStringLiteral("0"));
    const json& f = saved["FieldDefinitions"][0];
    QCOMPARE(Str(f["SourceColumn"]), QString::fromUtf8("CITY"));
    QCOMPARE(Str(f["PrefixValue"]), QString::fromUtf8("NAME"));
    QCOMPARE(Str(f["SuffixValue"]), QString::fromUtf8("Caf\u00e9"));
    QCOMPARE(Str(f["FieldFormat"]), QString::fromUtf8(">"));
    QCOMPARE(Str(f["TableOrQuery"]), query);
  }

  // Each row pairs a text box with the caption its refusal message quotes in double quotes.
  void textOutsideTheCodePageIsRefused_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("fixed suffix") << "txtAXField_Suffix"
                                  << "Suffix With:";
    QTest::newRow("format") << "txtFieldFormat"
                            << "Apply Format:";
    QTest::newRow("query") << "txtSQLStatement"
                           << "Enter SQL Query";
  }
  void textOutsideTheCodePageIsRefused() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    StoreLinks({Link(12, 2)});
    form_->CurrentFieldID = 0;
    form_->RefreshItemDisplay();
    const SettingsStore before = Store();
    // A fixed suffix and applied formatting are set first: Update checks the suffix and format
    // boxes only while those options are on.
    form_->SelectOption(form_->optSuffixType[1]);
    form_->SetApplyFormatting(true);
    // The statement box is checked only in query mode, so this row switches to it before typing.
    if (control == "txtSQLStatement") {
      form_->SelectOption(form_->optUseTable[1]);
      form_->txtSQLStatement->setPlainText(QStringLiteral("select \u4e2d from CUSTOMERS"));
    } else {
      // The row's control name must match the box's object name, or findChild returns null here.
      form_->findChild<QLineEdit*>(control)->setText(QStringLiteral("x\u4e2dy"));
    }
    form_->lnkUpdate_Click();
    const std::string text = LastDialog()["text"];
    // The message must name the control by its quoted caption and list the character as U+4E2D.
    // The store stays as it was, and the editor stays open for the text to be changed.
    QVERIFY2(text.find("\"" + caption.toStdString() + "\"") != std::string::npos, text.c_str());
    QVERIFY2(text.find("U+4E2D") != std::string::npos, text.c_str());
    QVERIFY(Store().FieldDefinitions == before.FieldDefinitions);
    QVERIFY(form_->EditInProgress());
    QVERIFY(!form_->frmProperties->isHidden());
  }

  // Each row name gives the LastFieldIndex left after the delete. At 9, the 21 records shrink to
  // 12; at 10 they stay 21; a six-record store never shrinks below six.
  void deleteShiftsDownAndShrinks_data() {
    QTest::addColumn<int>("allocated");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("records");  // allocated afterwards
    QTest::newRow("leaves 9 of 21: shrinks to 12") << 21 << 10 << 0 << 12;
    QTest::newRow("leaves 10 of 21: keeps 21") << 21 << 11 << 5 << 21;
    QTest::newRow("the last link") << 6 << 3 << 3 << 6;
    QTest::newRow("the only link") << 6 << 0 << 0 << 6;
  }
  void deleteShiftsDownAndShrinks() {
    QFETCH(int, allocated);
    QFETCH(int, last);
    QFETCH(int, deleted);
    QFETCH(int, records);
    std::vector<FieldDefinition> links;
    // Target 100 + i tags each Link with its first position, so the shift can be checked after the
    // delete.
    for (int i = 0; i <= last; ++i) links.push_back(Link(12, static_cast<std::int16_t>(100 + i)));
    StoreLinks(links, static_cast<std::size_t>(allocated));
    form_->CurrentFieldID = static_cast<std::int16_t>(deleted);
    // The scripted Yes answers the confirmation. No edit is open, so BeginCommand asks nothing
    // before it.
    Answers("Yes\n");
    form_->lnkDelete_Click();
    QCOMPARE(Str(LastDialog()["text"]),
             QString::fromUtf8("Are you sure you want to delete the selected field definition?"));
    QCOMPARE(int{Store().LastFieldIndex}, last - 1);
    QCOMPARE(static_cast<int>(Store().FieldDefinitions.size()), records);
    for (int i = 0; i < last; ++i) {
      // Records below the deleted one keep their Link, and those above move down one. Deleting 5
      // of 0..11 leaves record 5 holding target 106 and record 10 holding 111.
      const int was = i < deleted ? i : i + 1;
      QCOMPARE(int{Store().FieldDefinitions[static_cast<std::size_t>(i)].TargetFieldId}, 100 + was);
    }
  }

  // No at the confirmation must leave both the records and LastFieldIndex exactly as they were.
  void deleteAnsweredNoChangesNothing() {
    StoreLinks({Link(12, 2), Link(12, 3)});
    const SettingsStore before = Store();
    form_->CurrentFieldID = 0;
    Answers("No\n");
    form_->lnkDelete_Click();
    QCOMPARE(int{Store().LastFieldIndex}, int{before.LastFieldIndex});
    QVERIFY(Store().FieldDefinitions == before.FieldDefinitions);
  }

  // ---- The application list's handler ----

  void choosingAnApplicationListsItsFieldsByPosition() {
    // ChooseText runs the handler, which logs in and lists Orders' twelve fields into both field
    // lists.
    ChooseText(form_->lstApps, "Orders");
    QCOMPARE(form_->lstAXField->count(), 12);
    QCOMPARE(form_->lstReferenceField->count(), 12);
    QVERIFY(!form_->lstAXField->isHidden());
    QVERIFY(!form_->lstReferenceField->isHidden());
    // Sorted by name, each with its position as item data.
    QCOMPARE(ListItemData(form_->lstAXField, form_->lstAXField->findText("OrderNo")), 1);
    QCOMPARE(ListItemData(form_->lstAXField, form_->lstAXField->findText("Status")), 3);
    QCOMPARE(ListItemData(form_->lstReferenceField, form_->lstReferenceField->findText("F12")), 12);
    // FieldStep(12) gives 15.0512, the step of the last field listed. The window must be enabled
    // again, with no wait cursor and no dialog.
    QCOMPARE(StepNumber, 15.0512);
    QVERIFY(form_->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(Dialogs().empty());
  }

  void refusedLoginIsToldAndTheWindowStaysUsable() {
    // A successful listing comes first, so both field lists hold Orders' twelve fields before the
    // failing login.
    ChooseText(form_->lstApps, "Orders");
    form_->Password = "wrong";
    const std::int64_t logins = ax::DatabaseLoginCount();
    ChooseText(form_->lstApps, "Invoices");
    // Exactly one more login was attempted. It failed at the login step, so StepNumber stays at
    // 15.021 and the only dialog is the refused-login message.
    QCOMPARE(ax::DatabaseLoginCount(), logins + 1);
    QCOMPARE(
        Str(LastDialog()["text"]),
        QString::fromUtf8(
            "Legato ApplicationXtender User Name and\\or Password is incorrect.  Please verify "
            "these before configuring search parameters."));
    QCOMPARE(Dialogs().size(), std::size_t{1});
    QVERIFY(form_->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    // The refused login returns before the lists are emptied, so Orders' fields remain.
    QCOMPARE(form_->lstAXField->count(), 12);  // the handler ended before emptying them
    QCOMPARE(StepNumber, 15.021);
  }

  // ---- Option handlers ----

  void dataFormatBoxStandsBesideTheChosenOption() {
    // Option 0 is tried last to show the box is hidden there yet still moved: its y is always the
    // chosen option's y minus 80 twips.
    for (int i : {1, 2, 0}) {
      form_->SelectOption(form_->optDataFormat[static_cast<std::size_t>(i)]);
      QCOMPARE(form_->txtDataFormat->isHidden(), i == 0);
      QCOMPARE(form_->txtDataFormat->y(),
               form_->optDataFormat[static_cast<std::size_t>(i)]->y() - TwipsToPixels(80));
    }
  }

  void optionsShowTheirOwnControls() {
    form_->SelectOption(form_->optPrefixType[1]);
    QVERIFY(!form_->frame_PrefixField_Text->isHidden());
    QVERIFY(form_->frmPrefix_FieldSelection->isHidden());
    form_->SelectOption(form_->optPrefixType[0]);
    QVERIFY(form_->frame_PrefixField_Text->isHidden());
    QVERIFY(!form_->frmPrefix_FieldSelection->isHidden());
    form_->SelectOption(form_->optSuffixType[1]);
    QVERIFY(!form_->frame_SuffixField_Text->isHidden());
    QVERIFY(form_->frmSuffix_FieldSelection->isHidden());
    form_->SelectOption(form_->optUseTable[1]);
    QVERIFY(!form_->txtSQLStatement->isHidden());
    QVERIFY(!form_->lnkCheckSql->isHidden());
    QVERIFY(form_->lstODBCTables->isHidden());
    form_->SelectOption(form_->optUseTable[0]);
    QVERIFY(form_->txtSQLStatement->isHidden());
    QVERIFY(form_->lnkCheckSql->isHidden());
    QVERIFY(!form_->lstODBCTables->isHidden());
    // Turning formatting off must also empty the format box, so a format typed earlier is not
    // stored later.
    form_->SetApplyFormatting(true);
    form_->txtFieldFormat->setText(QStringLiteral("0.00"));
    QVERIFY(!form_->txtFieldFormat->isHidden());
    form_->SetApplyFormatting(false);
    QVERIFY(form_->txtFieldFormat->isHidden());
    QVERIFY(form_->txtFieldFormat->text().isEmpty());
  }

  // ---- Loading a Link ----

  void editLoadsTheStoredLink() {
    // Record 1 is an Orders Link in query mode: key field 2 is Customer and target 3 is Status. It
    // has data format 1 with its text, a fixed suffix and a format.
    FieldDefinition link = Link(3, 3, "CITY", "select NAME, CITY from CUSTOMERS");
    link.KeyFieldId = 2;
    link.DataFormat = 1;
    link.DataFormatText = "NAME:";
    link.SuffixValue = "Ltd";
    link.FieldFormat = ">";
    StoreLinks({Link(12, 2), link});
    form_->CurrentFieldID = 1;
    form_->RefreshItemDisplay();
    QVERIFY(form_->EditInProgress());
    QVERIFY(!form_->frmProperties->isHidden());
    QCOMPARE(form_->lstApps->currentText(), QStringLiteral("Orders"));
    QCOMPARE(form_->lstReferenceField->currentText(), QStringLiteral("Customer"));
    QCOMPARE(form_->lstAXField->currentText(), QStringLiteral("Status"));
    QVERIFY(form_->optUseTable[1]->isChecked());
    QCOMPARE(form_->txtSQLStatement->toPlainText(),
             QStringLiteral("select NAME, CITY from CUSTOMERS"));
    QVERIFY(form_->optDataFormat[1]->isChecked());
    QVERIFY(!form_->txtDataFormat->isHidden());
    QCOMPARE(form_->txtDataFormat->text(), QStringLiteral("NAME:"));
    QVERIFY(form_->optSuffixType[1]->isChecked());
    QCOMPARE(form_->txtAXField_Suffix->text(), QStringLiteral("Ltd"));
    QVERIFY(form_->optApplyFormatting->isChecked());
    QCOMPARE(form_->txtFieldFormat->text(), QStringLiteral(">"));
    // Loading shows no dialog when every stored value is listed and in range.
    QVERIFY(Dialogs().empty());

    // The next Link has no format: the box is cleared, hidden and emptied.
    form_->CurrentFieldID = 0;
    form_->RefreshItemDisplay();
    QVERIFY(!form_->optApplyFormatting->isChecked());
    QVERIFY(form_->txtFieldFormat->isHidden());
    QVERIFY(form_->txtFieldFormat->text().isEmpty());
    QCOMPARE(form_->lstApps->currentText(), QStringLiteral("Invoices"));
    QCOMPARE(form_->lstAXField->currentText(), QStringLiteral("Customer"));
  }

  // A stored text is a statement exactly when SELECT, in any case, stands at its first character.
  // "SELECTIONS" counts, and one leading blank makes it a table.
  void storedStatementOpensInQueryMode_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("query");
    QTest::newRow("lower case select") << "select NAME from CUSTOMERS" << true;
    QTest::newRow("upper case") << "SELECT NAME FROM CUSTOMERS" << true;
    QTest::newRow("a table") << "CUSTOMERS" << false;
    // One rule with the runner: SELECT at the first character makes a statement.
    QTest::newRow("select without a blank") << "SELECTIONS" << true;
    QTest::newRow("select and a line break") << "SELECT NAME\r\nFROM CUSTOMERS" << true;
    QTest::newRow("leading blank") << " select x" << false;
  }
  void storedStatementOpensInQueryMode() {
    QFETCH(QString, stored);
    QFETCH(bool, query);
    // The row's text goes in as Latin-1 bytes, the way the record holds them.
    StoreLinks({Link(12, 2, "NAME", stored.toLatin1().constData())});
    form_->CurrentFieldID = 0;
    form_->RefreshItemDisplay();
    QCOMPARE(form_->optUseTable[1]->isChecked(), query);
    QCOMPARE(form_->txtSQLStatement->isHidden(), !query);
    // Query mode shows the stored statement trimmed, with CR LF shown as line breaks. Table mode
    // leaves the box empty.
    QCOMPARE(
        form_->txtSQLStatement->toPlainText(),
        query ? stored.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : QString());
  }

  void aStepThatFailsIsReportedAndLoadingGoesOn() {
    // Prefix type 5 has no option among the two, so that step reports a control array error. Data
    // format 2 follows it to show that loading goes on.
    FieldDefinition link = Link(12, 3);
    link.PrefixType = 5;
    link.DataFormat = 2;
    StoreLinks({link});
    form_->CurrentFieldID = 0;
    form_->RefreshItemDisplay();
    const std::vector<json> shown = Dialogs();
    QCOMPARE(shown.size(), std::size_t{1});
    QVERIFY(shown[0]["text"].get<std::string>().find("Control array element '5'") !=
            std::string::npos);
    // Target 3 of Invoices is Amount. It was chosen before the failing step, and the later data
    // format still shows, with the single dialog from the prefix step.
    QCOMPARE(form_->lstAXField->currentText(), QStringLiteral("Amount"));
    QVERIFY(form_->optDataFormat[2]->isChecked());
  }

  // ---- Mapping tree ----

  void treeListsLinksUnderTheirApplications() {
    // The Link to target 99 names no field of Invoices, and the blank record has no application;
    // neither gets a node. The "  NO  " source column shows trimmed.
    StoreLinks({Link(12, 2, "CUSTNAME"), Link(3, 3, "STATE", "Select STATE from X"), Link(12, 99),
                FieldDefinition{}, Link(12, 1, "  NO  ")});
    form_->RefreshTotalList(1);
    QCOMPARE(form_->TreeView1->topLevelItemCount(), 2);
    const QTreeWidgetItem* invoices = form_->TreeView1->topLevelItem(0);
    const QTreeWidgetItem* orders = form_->TreeView1->topLevelItem(1);
    // Application keys give the id in four digits, and Link keys give the record index: record 4
    // is "Fld:0004".
    QCOMPARE(Key(invoices), QStringLiteral("App:0012"));
    QCOMPARE(invoices->text(0), QStringLiteral("Invoices"));
    QCOMPARE(Image(invoices), QStringLiteral("Closed"));
    QCOMPARE(Key(orders), QStringLiteral("App:0003"));
    QCOMPARE(invoices->childCount(), 2);  // the unmatched target and the blank record get none
    QCOMPARE(Key(invoices->child(0)), QStringLiteral("Fld:0000"));
    QCOMPARE(invoices->child(0)->text(0), QStringLiteral("CUSTNAME -> Customer"));
    // A table-mode Link gets the Table image; the statement Link under Orders (its text starts
    // with Select) gets Link.
    QCOMPARE(Image(invoices->child(0)), QStringLiteral("Table"));
    QCOMPARE(Key(invoices->child(1)), QStringLiteral("Fld:0004"));
    QCOMPARE(invoices->child(1)->text(0), QStringLiteral("NO -> CustNo"));
    QCOMPARE(orders->childCount(), 1);
    QCOMPARE(orders->child(0)->text(0), QStringLiteral("STATE -> Status"));
    QCOMPARE(Image(orders->child(0)), QStringLiteral("Link"));
    QVERIFY(!orders->child(0)->icon(0).isNull());
    QVERIFY(Dialogs().empty());  // the blank record is passed over without an error
  }

  void aLinkWithoutItsApplicationIsReportedAndListingGoesOn() {
    // Application 77 is not in the list. Its Link is reported once, and listing goes on to put the
    // later Link under Orders.
    StoreLinks({Link(12, 2), Link(77, 2), Link(3, 2, "LATER")});
    form_->RefreshTotalList(1);
    QCOMPARE(Dialogs().size(), std::size_t{1});
    QCOMPARE(form_->TreeView1->topLevelItem(1)->childCount(), 1);
    QCOMPARE(form_->TreeView1->topLevelItem(1)->child(0)->text(0),
             QStringLiteral("LATER -> Customer"));
  }

  // AX out of reach lists no application: one notice, however many Links and rebuilds, and
  // every Link still in the tree under its application's number.
  void axOutOfReachIsToldOnce() {
    // An empty application list reads as AX out of reach. The two rebuilds must still give one
    // notice, with the Links grouped under placeholder names by application number: three under
    // 12, two under 3.
    ListClear(form_->lstApps);
    StoreLinks({Link(12, 2), Link(12, 3), Link(3, 2), Link(3, 1), Link(12, 1)});
    form_->RefreshTotalList(1);
    form_->RefreshTotalList(1);
    QCOMPARE(Dialogs().size(), std::size_t{1});
    QVERIFY(Str(Dialogs()[0]["text"])
                .startsWith(QStringLiteral("ApplicationXtender cannot be reached")));
    QCOMPARE(form_->TreeView1->topLevelItemCount(), 2);
    QCOMPARE(form_->TreeView1->topLevelItem(0)->text(0),
             QStringLiteral("(unknown application 12)"));
    QCOMPARE(form_->TreeView1->topLevelItem(0)->childCount(), 3);
    QCOMPARE(form_->TreeView1->topLevelItem(1)->childCount(), 2);
  }

  void noLinksNoNodes() {
    // Edit is enabled first so the rebuild is seen to disable it when there is no Link node to
    // open.
    form_->lnkEdit->setEnabled(true);
    form_->RefreshTotalList(1);
    QCOMPARE(form_->TreeView1->topLevelItemCount(), 0);
    QVERIFY(!form_->lnkEdit->isEnabled());
    QVERIFY(!form_->lnkDelete->isEnabled());
    // LastEvent holds the last entered event name; leaving keeps it, so the rebuild's name shows
    // it ran to its end.
    QVERIFY(LastEvent == "RefreshTotalList(1)");  // entered, then left
  }

  void rebuildReturnsToBrowsing() {
    StoreLinks({Link(12, 2)});
    // New entry is open when the tree is rebuilt. The rebuild returns to browsing, and the new
    // Link's record is still untaken.
    form_->lnkAddNew_Click();  // new-link entry: it takes no record until stored
    form_->RefreshTotalList(1);
    QCOMPARE(int{Store().LastFieldIndex}, 0);
    QVERIFY(form_->frmProperties->isHidden());
    QVERIFY(form_->lnkAddNew->isEnabled());
    QVERIFY(form_->TreeView1->isEnabled());
    QVERIFY(form_->lnkCancel->isHidden());
    QCOMPARE(form_->lnkUpdate->Caption(), QStringLiteral("Update"));
    QVERIFY(!form_->EditInProgress());
  }

  // A login happens each time consecutive Links change application. Blank records between them do
  // not break a run, so 12, 0, 12, 0, 3 logs in twice.
  void loginsOncePerChangeOfApplication_data() {
    QTest::addColumn<QList<int>>("apps");
    QTest::addColumn<int>("logins");
    QTest::newRow("grouped") << QList<int>{12, 12, 12, 3, 3, 3} << 2;
    QTest::newRow("alternating") << QList<int>{12, 3, 12, 3, 12, 3} << 6;
    QTest::newRow("blank records between") << QList<int>{12, 0, 12, 0, 3} << 2;
  }
  void loginsOncePerChangeOfApplication() {
    QFETCH(QList<int>, apps);
    QFETCH(int, logins);
    std::vector<FieldDefinition> links;
    for (int app : apps)
      links.push_back(app ? Link(static_cast<std::int16_t>(app), 2) : FieldDefinition{});
    StoreLinks(links);
    const std::int64_t before = ax::DatabaseLoginCount();
    form_->RefreshTotalList(1);
    QCOMPARE(ax::DatabaseLoginCount() - before, std::int64_t{logins});
  }

  // Disabling a window takes the focus from its control; the busy guard that makes it
  // available again gives the focus back there (not to the first control of the tab order),
  // unless the control can no longer take it.
  void busyGuardGivesTheFocusBack() {
    QWidget window;
    // `first` leads the tab order, so it is where the focus would land if the guard did not give
    // it back.
    auto* first = new QLineEdit(&window);
    auto* chosen = new QLineEdit(&window);
    auto* hidden = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (QWidget* had : {static_cast<QWidget*>(chosen), static_cast<QWidget*>(hidden)}) {
      had->setFocus();
      QCOMPARE(window.focusWidget(), had);
      {
        // Two nested guards check that the focus comes back only once the outer one ends, not when
        // the inner one does.
        const BusyGuard outer(&window);
        const BusyGuard inner(&window);
        QVERIFY(window.focusWidget() != had);
        // A control hidden while the window was busy cannot take the focus, so the focus must not
        // go back to it.
        if (had == hidden) hidden->hide();  // a step may hide the control that had it
      }
      if (had == chosen) QCOMPARE(window.focusWidget(), chosen);
      if (had == hidden) QVERIFY(window.focusWidget() != hidden);
    }
    (void)first;
  }

  // New and Edit, pressed by keyboard, leave the focus on "Select Application:", where a
  // Link starts, not on the first control of the window.
  void newAndEditFocusTheApplicationList() {
    StoreLinks({Link(12, 2)});
    form_->RefreshTotalList(1);
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->lnkAddNew->setFocus();
    // A key press on the focused button triggers it as a person would. QTRY waits because the
    // focus can arrive through the event loop.
    QTest::keyClick(form_->lnkAddNew, Qt::Key_Space);
    QTRY_COMPARE(QApplication::focusWidget(), form_->lstApps);
    form_->lnkCancel->click();
    QTreeWidgetItem* invoices = form_->TreeView1->topLevelItem(0);
    // Clicks need visible nodes, so the application is expanded before its Link is clicked.
    Click(invoices);
    invoices->setExpanded(true);
    QTreeWidgetItem* link = invoices->child(0);
    QVERIFY(link);
    Click(link);
    QVERIFY(form_->lnkEdit->isEnabled());
    form_->lnkEdit->setFocus();
    QTest::keyClick(form_->lnkEdit, Qt::Key_Space);
    QTRY_COMPARE(QApplication::focusWidget(), form_->lstApps);
  }

  // Cancel and Update, pressed by keyboard, close the editor and leave the focus in the tree,
  // not on the first control of the window.
  void cancelAndUpdateFocusTheTree() {
    StoreLinks({Link(12, 2)});
    form_->RefreshTotalList(1);
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // The editor is opened directly; only the Cancel press goes through the keyboard.
    form_->lnkAddNew_Click();
    form_->lnkCancel->setFocus();
    QTest::keyClick(form_->lnkCancel, Qt::Key_Space);
    QVERIFY(form_->frmProperties->isHidden());
    QTRY_COMPARE(QApplication::focusWidget(), form_->TreeView1);
    QTreeWidgetItem* invoices = form_->TreeView1->topLevelItem(0);
    Click(invoices);
    invoices->setExpanded(true);
    Click(invoices->child(0));
    // Update of an unchanged edit stores it and closes the editor; the focus must then be in the
    // tree.
    form_->lnkEdit_Click();
    form_->lnkUpdate->setFocus();
    QTest::keyClick(form_->lnkUpdate, Qt::Key_Space);
    QVERIFY(form_->frmProperties->isHidden());
    QTRY_COMPARE(QApplication::focusWidget(), form_->TreeView1);
  }

  void clickingNodesOpensAndCloses() {
    // Records 0 to 6 are blank and only record 7 holds a Link, which shows the key carries the
    // record index, not the Link's rank.
    std::vector<FieldDefinition> links(7);  // blank records 0..6
    links.push_back(Link(3, 2));            // Link 7
    StoreLinks(links, 10);
    form_->RefreshTotalList(1);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QTreeWidgetItem* invoices = form_->TreeView1->topLevelItem(0);
    QTreeWidgetItem* orders = form_->TreeView1->topLevelItem(1);
    QTreeWidgetItem* link = orders->child(0);
    QCOMPARE(Key(link), QStringLiteral("Fld:0007"));

    // A second click on an open application keeps it open, and Edit stays unavailable on an
    // application node.
    Click(invoices);
    QCOMPARE(Image(invoices), QStringLiteral("Open"));
    Click(invoices);
    QCOMPARE(Image(invoices), QStringLiteral("Open"));
    QVERIFY(!form_->lnkEdit->isEnabled());
    // Clicking another application closes the first one's image and opens its own.
    Click(orders);
    QCOMPARE(Image(invoices), QStringLiteral("Closed"));
    QCOMPARE(Image(orders), QStringLiteral("Open"));
    orders->setExpanded(true);
    Click(link);
    QCOMPARE(int{form_->CurrentFieldID}, 7);
    QVERIFY(form_->lnkEdit->isEnabled());
    QVERIFY(form_->lnkDelete->isEnabled());
    QCOMPARE(Image(link), QStringLiteral("Table"));
    QCOMPARE(Image(orders), QStringLiteral("Open"));

    // Opened for editing, then a click on a node asks first; No drops the edit.
    form_->lnkEdit_Click();
    QCOMPARE(int{form_->CurrentFieldID}, 7);
    QVERIFY(form_->EditInProgress());
    QVERIFY(!form_->frmProperties->isHidden());
    Answers(QStringLiteral("No\n"));
    Click(link);
    QCOMPARE(Dialogs().size(), std::size_t{1});
    QCOMPARE(Str(Dialogs()[0]["text"]), QStringLiteral("Do you wish to save your changes?"));
    QVERIFY(!form_->EditInProgress());
    QVERIFY(form_->frmProperties->isHidden());
    // A double click reads the Link's index again.
    form_->CurrentFieldID = 0;
    QTest::mouseDClick(form_->TreeView1->viewport(), Qt::LeftButton, {},
                       form_->TreeView1->visualItemRect(link).center());
    QCOMPARE(int{form_->CurrentFieldID}, 7);
    QCOMPARE(Dialogs().size(), std::size_t{1});
  }

  void linkBeyond9999IsAddressedWhole() {
    // Ten thousand blank records put the Link at index 10000. The key shows all five digits, and
    // the click reads the whole number back.
    std::vector<FieldDefinition> links(10000);
    links.push_back(Link(12, 2));  // Link 10000
    StoreLinks(links);
    form_->RefreshTotalList(1);
    QTreeWidgetItem* link = form_->TreeView1->topLevelItem(0)->child(0);
    QCOMPARE(Key(link), QStringLiteral("Fld:10000"));
    form_->TreeView1->setCurrentItem(link);
    form_->TreeView1_NodeClick(link);
    QCOMPARE(int{form_->CurrentFieldID}, 10000);
  }

  void imageMapHoldsEveryKey() {
    // Every image name the tree uses must resolve to an image; an unknown name gives a null one.
    for (const char* key : {"Closed", "ClosedDbase", "OpenDBase", "ClosedTable", "OpenTable",
                            "Table", "Open", "Link"})
      QVERIFY2(!TreeImage(QString::fromLatin1(key)).isNull(), key);
    QVERIFY(TreeImage(QStringLiteral("Nonsense")).isNull());
  }

  // ---- Through both programs ----

  void settingsBuiltInTheEditorDriveTheRunner() {
    // The Link built in the editor is stored; its node shows the source column and the target
    // field's name.
    EnterCustomersLink();
    form_->lnkUpdate_Click();
    QCOMPARE(form_->TreeView1->topLevelItem(0)->child(0)->text(0),
             QStringLiteral("NAME -> Customer"));

    const QString settings = machine_->path() + "/share/lookup.aih";
    QDir().mkpath(machine_->path() + "/share");
    // The scripted answers pick the file path in the save dialog and then close the confirmation.
    Answers("file " + settings + "\nOK\n");
    form_->mnuSaveSettings_Click();
    QCOMPARE(Str(LastDialog()["text"]), QString::fromUtf8("Settings saved sucessfully."));

    Ax({"start"});
    Ax({"login", "clerk"});
    // The document carries CustNo 4711, the row the Link's search column looks up.
    const QString doc = Ax({"doc", "add", "Invoices", "CustNo=4711"}).trimmed();
    Ax({"open", doc});
    QProcess runner;
    runner.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QProcessEnvironment env = runner.processEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The runner is a separate process; its dialogs are scripted and logged through these
    // variables.
    env.insert("TQ_DIALOG_SCRIPT", machine_->path() + "/runner-answers.txt");
    env.insert("TQ_DIALOG_LOG", machine_->path() + "/runner-dialogs.jsonl");
    env.insert("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
    runner.setProcessEnvironment(env);
    runner.start(QStringLiteral(LOOKUPRUNNER_PATH), {});
    QVERIFY(runner.waitForFinished(90000));
    QCOMPARE(runner.exitCode(), 0);
    const json shown = json::parse(Ax({"show", doc}).toStdString());
    // The runner wrote Customer from row 4711: prefix column CITY, source NAME under format ">",
    // and the fixed suffix "!".
    QCOMPARE(Str(shown["fields"][1]["value"]), QString::fromUtf8("Reno SMITH!"));
    // The dialog log must not exist: any dialog the runner showed would create it, and its text
    // becomes the failure message.
    QVERIFY2(!QFile::exists(machine_->path() + "/runner-dialogs.jsonl"),
             ReadText(machine_->path() + "/runner-dialogs.jsonl").toUtf8().constData());
  }

 private:
  // A new Link entered in the editor, everything chosen (CUSTOMERS over the Customers data
  // source, prefix column CITY, fixed suffix "!", format ">"), not yet stored.
  void EnterCustomersLink() {
    // Connection 0 gets a scrambled connect string, as the settings hold it. The fallback item has
    // data 0, so the choice is the same either way.
    Store().Connections.assign(6, ConnectionRecord{});
    Store().Connections[0].Name = "Customers";
    Store().Connections[0].ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=Customers;", ConnectStringKey());
    Store().LastConnectionIndex = 0;
    form_->RefreshConnectionList();
    if (form_->lstConnections->count() == 0) ListAddItem(form_->lstConnections, "Customers", 0);

    form_->lnkAddNew_Click();
    ChooseText(form_->lstApps, "Invoices");
    ChooseText(form_->lstReferenceField, "CustNo");
    ChooseText(form_->lstConnections, "Customers");
    // When the connection's handlers listed nothing, the table item is built as the list holds it:
    // the name padded to 40 characters, a separator and the kind. The choice then goes by the name
    // at the item's start.
    form_->SelectOption(form_->optUseTable[0]);
    // The table and column lists as the connection's handlers fill them.
    if (form_->lstODBCTables->count() == 0)
      ListAddItem(form_->lstODBCTables,
                  QStringLiteral("CUSTOMERS") + QString(31, QLatin1Char(' ')) + QChar(11) +
                      QStringLiteral("TABLE"),
                  0);
    ChooseText(form_->lstODBCTables, form_->lstODBCTables->itemText(form_->lstODBCTables->findText(
                                         "CUSTOMERS", Qt::MatchStartsWith)));
    // The column lists get the three CUSTOMERS columns only when nothing listed them.
    for (QComboBox* list : {form_->lstSearchField, form_->lstODBCFields, form_->lstAXField_Prefix,
                            form_->lstAxField_Suffix})
      if (list->count() == 0)
        for (const char* column : {"CUST_NO", "NAME", "CITY"}) ListAddItem(list, column, 0);
    ChooseText(form_->lstSearchField, "CUST_NO");
    ChooseText(form_->lstODBCFields, "NAME");
    form_->SelectOption(form_->optPrefixType[0]);
    ChooseText(form_->lstAXField_Prefix, "CITY");
    form_->SelectOption(form_->optSuffixType[1]);
    form_->txtAXField_Suffix->setText(QStringLiteral("!"));
    // Data format 0 hides the data text box, so the runner applies no data format.
    form_->SelectOption(form_->optDataFormat[0]);
    form_->SetApplyFormatting(true);
    form_->txtFieldFormat->setText(QStringLiteral(">"));
    ChooseText(form_->lstAXField, "Customer");
  }

  // The settings file is written and read back by the separate reader's show command, whose output
  // is JSON.
  json SaveAndShow() {
    const std::string file = (machine_->path() + "/check.aih").toStdString();
    SaveSettings(file);
    QProcess aihtool;
    aihtool.start(QStringLiteral(AIHTOOL_PATH),
                  {QStringLiteral("show"), QString::fromStdString(file)});
    aihtool.waitForFinished(30000);
    return json::parse(aihtool.readAllStandardOutput().toStdString());
  }

  // Chooses an item by its text as a person would: the list's handler runs.
  static void ChooseText(QComboBox* list, const QString& text) {
    // A text not listed fails the test. QVERIFY2 then returns only from this helper, so the caller
    // goes on without a choice.
    const int at = list->findText(text);
    QVERIFY2(at >= 0, qPrintable(list->objectName() + ": " + text));
    frmMain::ChooseItem(list, at);
  }
  // Chooses an item as a person does, where the list's handler opens a data source this test
  // does not have: its failure is reported, and the choice stays in the editor.
  static void Quietly(QComboBox* list, const QString& text) {
    // Nothing checks the find here: a text not listed gives -1, which clears the choice and emits
    // activated(-1).
    frmMain::ChooseItem(list, list->findText(text));
  }

  void Click(QTreeWidgetItem* node) {
    // The click lands at the node's centre in the viewport, so the node must be shown, with its
    // parent expanded.
    QTest::mouseClick(form_->TreeView1->viewport(), Qt::LeftButton, {},
                      form_->TreeView1->visualItemRect(node).center());
  }

  json LastDialog() const {
    const std::vector<json> lines = Dialogs();
    // With no dialog shown this is an empty object, so reading "text" finds nothing instead of
    // indexing an empty vector.
    return lines.empty() ? json::object() : lines.back();
  }
};

}  // namespace tq

// The generated moc file must be included because the test class with Q_OBJECT is defined in this
// source file.
QTEST_MAIN(tq::frmMainLinkEditorTest)
#include "frmMain_LinkEditor_test.moc"
