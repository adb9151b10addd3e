// File > Check Links, driven in process (offscreen, scripted dialogs) against the SQLite data
// source "Customers" and an AX stand-in built with axsim: only the faulty Links are listed,
// the one the script names opens in the editor, and a clean table gives one message.
#include "config/frmCheckLinks.h"

#include <QMenu>
#include <QtTest>

#include "config/ConfigTestEnv.h"
#include "config/ListBox.h"
#include "config/frmMain.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

class frmCheckLinksTest : public ConfigTestBase {
  Q_OBJECT

  static FieldDefinition Link(std::int16_t appId, const char* source) {
    // Every Link shares the table, the search column and the key and target fields. Only the
    // application and source column vary, which is how the tests make a Link faulty.
    FieldDefinition f;
    f.AppId = appId;
    f.KeyFieldId = 1;
    f.TargetFieldId = 2;
    f.TableOrQuery = "CUSTOMERS";
    f.SearchColumn = "CUST_NO";
    f.SourceColumn = source;
    return f;
  }

  void StoreLinks(const std::vector<FieldDefinition>& links) {
    Store().FieldDefinitions = links;
    // Five blank slots follow the used ones, while LastFieldIndex marks the last used entry. With
    // three Links it is 2, and with none it would be −1.
    Store().FieldDefinitions.resize(links.size() + 5);
    Store().LastFieldIndex = static_cast<std::int16_t>(links.size()) - 1;
  }

 private slots:
  void initTestCase() {
    SetUpCustomers("CREATE TABLE CUSTOMERS (CUST_NO INTEGER, NAME TEXT, CITY TEXT);");
  }

  void init() {
    StartMachineWithInvoices();
    Store() = SettingsStore{};
    Store().Connections.assign(6, ConnectionRecord{});
    Store().Connections[0].Name = "Customers";
    // The stored connect string is scrambled. The password "geheim" is checked later so that it
    // never shows up in the report text.
    Store().Connections[0].ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=Customers;UID=sa;PWD=geheim;", ConnectStringKey());
    Store().LastConnectionIndex = 0;
    form_ = std::make_unique<frmMain>();
    form_->UserName = "clerk";
    form_->Password = "secret";
    ListAddItem(form_->lstApps, "Invoices", 12);
  }

  void cleanup() {
    form_.reset();
    machine_.reset();
  }

  void inTheFileMenuAfterSaveSettings() {
    const QMenu* file = form_->findChild<QMenu*>(QStringLiteral("mnuFile"));
    QVERIFY(file);
    const QList<QAction*> actions = file->actions();
    const qsizetype save = actions.indexOf(form_->mnuSaveSettings);
    QVERIFY(save >= 0);
    QCOMPARE(actions.value(save + 1), form_->mnuCheckLinks);
    QCOMPARE(form_->mnuCheckLinks->text(), QStringLiteral("Chec&k Links"));
  }

  void listsTheFaultyLinksAndOpensTheOneChosen() {
    // Link 0 is sound. Link 1 names a column the table lacks, and Link 2 belongs to application
    // 99, which AX does not list.
    StoreLinks({Link(12, "NAME"), Link(12, "NAEM"), Link(99, "CITY")});
    // The tree reports the Link of an application AX does not list; that report is answered
    // first.
    Answers("OK\ntext 1\n");
    form_->RefreshTotalList(1);
    // The log is cleared after the refresh, so only the check's own dialogs are counted.
    QFile::remove(DialogLogPath());
    form_->mnuCheckLinks->trigger();

    const std::vector<json> shown = Dialogs();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(Str(shown[0]["kind"]), QStringLiteral("input"));
    const QStringList rows = Str(shown[0]["text"]).split(QLatin1Char('\n'));
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows[0].startsWith(QStringLiteral("1 NAEM -> Customer - column: ")),
             qPrintable(rows[0]));
    QVERIFY2(rows[1].startsWith(QStringLiteral("2 CITY -> (field 2) - application: ")),
             qPrintable(rows[1]));
    QVERIFY(!Str(shown[0]["text"]).contains(QStringLiteral("geheim")));

    // The chosen Link is in the editor.
    QCOMPARE(int{form_->CurrentFieldID}, 1);
    QVERIFY(!form_->frmProperties->isHidden());
  }

  void closedWithoutChoiceOpensNothing() {
    StoreLinks({Link(12, "NAEM")});
    form_->RefreshTotalList(1);
    // Set to −1 first, so any opened Link would change it.
    form_->CurrentFieldID = -1;
    Answers("Cancel\n");
    form_->mnuCheckLinks->trigger();
    QCOMPARE(Dialogs().size(), std::size_t{1});
    QCOMPARE(int{form_->CurrentFieldID}, -1);
  }

  // The check only reads: the Links are saved byte for byte as they were loaded, whether the
  // window was closed or a Link was opened from it.
  void checkThenSaveChangesNoByte_data() {
    QTest::addColumn<QString>("answers");
    QTest::newRow("a Link opened") << "OK\ntext 1\n";
    QTest::newRow("closed") << "OK\nCancel\n";
  }
  void checkThenSaveChangesNoByte() {
    QFETCH(QString, answers);
    StoreLinks({Link(12, "NAME"), Link(12, "NAEM"), Link(99, "CITY")});
    const QString loaded = machine_->path() + "/loaded.aih";
    QVERIFY(SaveSettings(loaded.toStdString()));
    const QByteArray before = ReadBytes(loaded);
    Store() = SettingsStore{};
    QVERIFY(LoadSettings(loaded.toStdString()));
    Answers(answers);
    form_->RefreshTotalList(1);
    form_->mnuCheckLinks->trigger();
    // The two dialogs are the refresh message answered with OK and the check's input box.
    QCOMPARE(Dialogs().size(), std::size_t{2});
    const QString saved = machine_->path() + "/saved.aih";
    QVERIFY(SaveSettings(saved.toStdString()));
    // The file saved after the check must equal, byte for byte, the one the settings were loaded
    // from.
    QCOMPARE(ReadBytes(saved), before);
  }

  void noProblemsGiveOneMessage() {
    StoreLinks({Link(12, "NAME"), Link(12, "CITY")});
    // The tree is not refreshed here, so the one dialog logged is the check's "no problems"
    // message.
    form_->mnuCheckLinks->trigger();
    const std::vector<json> shown = Dialogs();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(Str(shown[0]["kind"]), QStringLiteral("message"));
    QVERIFY(Str(shown[0]["text"]).contains(QStringLiteral("no problems")));
  }

  void theWindowIsDescribedForAssistiveTools() {
    // One report with its link left at the default. The test builds the window directly, without
    // frmMain.
    std::vector<runner::LinkReport> reports(1);
    reports[0].name = "NAME -> Customer";
    reports[0].problems.push_back({"column", "the source column NAME is not in the table X"});
    frmCheckLinks window(reports);
    QCOMPARE(window.lstProblems->topLevelItemCount(), 1);
    QVERIFY(!window.lstProblems->accessibleName().isEmpty());
    QVERIFY(!window.lstProblems->accessibleDescription().isEmpty());
  }
};

}  // namespace tq

// Generates the main that runs every private slot of this test object as a test.
QTEST_MAIN(tq::frmCheckLinksTest)
#include "frmCheckLinks_test.moc"
