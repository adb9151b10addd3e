// The link editor against a plain model of what it must store: hundreds of seeded random
// sequences of a person's actions (edit, new, delete, every list, the options, the statement,
// Update, Cancel, another tree node) are driven through the real window on a small settings
// file, each ending in Save Settings; the saved file must equal the model's table, byte for
// byte. A Link changes only in the fields the sequence chose, a changed choice clears what
// depended on it, and a refused Update changes nothing. The seed of a failing sequence is
// printed (TQ_MODEL_SEED=<seed> runs that one alone).
#include <QtTest>
#include <cctype>
#include <deque>
#include <memory>
#include <random>
#include <set>

#include "config/ConfigTestEnv.h"
#include "config/ListBox.h"
#include "config/TreeImages.h"
#include "config/frmMain.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

// Answers the window's questions from a queue the test fills before each action, and keeps
// every message; a question nobody expected fails the sequence.
class QueuedDialogs : public Dialogs {
 public:
  DialogAnswer Message(const std::string& text, const std::string&, DialogButtons buttons,
                       DialogIcon) override {
    if (buttons == DialogButtons::OK) {
      messages.push_back(text);
      return DialogAnswer::OK;
    }
    if (answers.empty()) {
      unexpected.push_back(text);
      return DialogAnswer::No;
    }
    const auto [question, answer] = answers.front();
    answers.pop_front();
    if (question != text) unexpected.push_back(text + " (expected: " + question + ")");
    return answer ? DialogAnswer::Yes : DialogAnswer::No;
  }
  std::optional<std::string> Input(const std::string&, const std::string&,
                                   const std::string&) override {
    return std::nullopt;
  }
  std::string OpenFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::string SaveFile(const std::string&, const std::string&, const std::string&) override {
    return saveTo;
  }
  bool Unattended() const override { return true; }

  std::deque<std::pair<std::string, bool>> answers;
  std::vector<std::string> messages;
  std::vector<std::string> unexpected;
  std::string saveTo;
};

bool StartsWithSelect(const std::string& text) {
  std::string head = text.substr(0, 6);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "SELECT";
}

// What the editor must store, kept plainly: the table, and while a Link is open its record
// with the fields a person chose and those a changed choice emptied.
struct Model {
  enum class Field { App, Key, Conn, Source, Search, Column, Prefix, Target, DataFormat };
  std::vector<FieldDefinition> links;
  bool open = false;
  bool isNew = false;
  int index = -1;
  FieldDefinition record;   // as loaded (a new Link: blank)
  std::set<Field> chosen;   // fields set by a choice: stored from the values below
  std::set<Field> emptied;  // fields with no value (never chosen, or cleared)
  std::int16_t app = 0, key = 0, conn = 0, target = 0, dataFormat = 0;
  bool statement = false;
  std::string source, search, column;  // the table or statement, and two columns
  std::string statementListed;         // the statement the column choices belong to
  std::int16_t prefixType = 0;
  std::string prefixColumn, prefixText;

  // Nothing open; the table stays.
  void Reset() {
    Model fresh;
    fresh.links = std::move(links);
    *this = std::move(fresh);
  }
  bool Has(Field f) const { return !emptied.count(f); }
  void Choose(Field f) {
    chosen.insert(f);
    emptied.erase(f);
  }
  void Empty(Field f) {
    chosen.insert(f);
    emptied.insert(f);
  }
  void EmptyColumns() {
    Empty(Field::Search);
    search.clear();
    Empty(Field::Column);
    column.clear();
    prefixColumn.clear();
    if (prefixType == 0) Empty(Field::Prefix);
  }

  void Edit(int i) {
    Reset();
    open = true;
    index = i;
    record = links[static_cast<std::size_t>(i)];
    app = record.AppId;
    key = record.KeyFieldId;
    conn = record.ConnectionIndex;
    target = record.TargetFieldId;
    dataFormat = record.DataFormat;
    source = record.TableOrQuery.Trimmed();
    statement = StartsWithSelect(source);
    statementListed = statement ? source : "";
    search = record.SearchColumn.Trimmed();
    column = record.SourceColumn.Trimmed();
    prefixType = record.PrefixType;
    prefixText = record.PrefixValue.Trimmed();
    prefixColumn = prefixType == 0 ? prefixText : "";
  }
  void New() {
    Reset();
    open = isNew = true;
    for (Field f : {Field::App, Field::Key, Field::Conn, Field::Source, Field::Search,
                    Field::Column, Field::Prefix, Field::Target, Field::DataFormat})
      Empty(f);
  }
  void Close() { Reset(); }

  void App(std::int16_t a) {
    if (Has(Field::App) && app == a) return;
    app = a;
    Choose(Field::App);
    Empty(Field::Key);
    Empty(Field::Target);
  }
  void Conn(std::int16_t c) {
    if (Has(Field::Conn) && conn == c) return;
    conn = c;
    Choose(Field::Conn);
    Empty(Field::Source);
    source.clear();
    statementListed.clear();
    EmptyColumns();
  }
  void Mode(bool s) {
    if (s == statement) return;
    statement = s;
    Empty(Field::Source);
    source.clear();
    statementListed.clear();
    EmptyColumns();
  }
  void Table(const std::string& t) {
    if (Has(Field::Source) && source == t) return;
    source = t;
    Choose(Field::Source);
    EmptyColumns();
  }
  void CheckStatement(const std::string& s) {
    source = s;
    Choose(Field::Source);
    if (s != statementListed) EmptyColumns();
    statementListed = s;
  }
  void PrefixType(std::int16_t t) {
    prefixType = t;
    Choose(Field::Prefix);
  }

  std::vector<Field> Missing() const {
    std::vector<Field> missing;
    for (Field f : {Field::App, Field::Key, Field::Conn, Field::Source, Field::Search,
                    Field::Column, Field::Target})
      if (!Has(f)) missing.push_back(f);
    return missing;
  }
  // Update: false, changing nothing, when a field is missing.
  bool Update() {
    if (!Missing().empty()) return false;
    FieldDefinition r = record;
    const auto set = [this](Field f) { return chosen.count(f) > 0; };
    if (set(Field::App)) r.AppId = app;
    if (set(Field::Key)) r.KeyFieldId = Has(Field::Key) ? key : 0;
    if (set(Field::Conn)) r.ConnectionIndex = conn;
    if (set(Field::Target)) r.TargetFieldId = Has(Field::Target) ? target : 0;
    if (set(Field::Source)) r.TableOrQuery = source;
    if (set(Field::Search)) r.SearchColumn = search;
    if (set(Field::Column)) r.SourceColumn = column;
    if (set(Field::DataFormat)) r.DataFormat = dataFormat;
    if (set(Field::Prefix)) {
      r.PrefixType = prefixType;
      r.PrefixValue = prefixType == 0 ? prefixColumn : prefixText;
    }
    if (isNew)
      links.push_back(r);
    else
      links[static_cast<std::size_t>(index)] = r;
    Close();
    return true;
  }
};

FieldDefinition MakeLink(std::int16_t app, std::int16_t key, std::int16_t target, std::int16_t conn,
                         const char* source, const char* search, const char* column,
                         std::int16_t prefixType, const char* prefix) {
  FieldDefinition link;
  link.AppId = app;
  link.KeyFieldId = key;
  link.TargetFieldId = target;
  link.ConnectionIndex = conn;
  link.TableOrQuery = source;
  link.SearchColumn = search;
  link.SourceColumn = column;
  link.PrefixType = prefixType;
  link.PrefixValue = prefix;
  link.SuffixType = 1;
  return link;
}

const char* const kStatements[] = {
    "SELECT NAME, CUST_NO FROM CUSTOMERS",
    "SELECT CITY, TITLE, CUST_NO FROM CUSTOMERS",
    "SELECT ORDER_NO, TOTAL FROM ORDERS",
};

QString LinkKey(int index) { return QStringLiteral("Fld:%1").arg(index, 4, 10, QLatin1Char('0')); }

}  // namespace

class frmMainLinkModelTest : public ConfigTestBase {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetUpCustomers(
        "CREATE TABLE CUSTOMERS (CUST_NO INTEGER, NAME TEXT, CITY TEXT, TITLE TEXT);"
        "CREATE TABLE ORDERS (ORDER_NO INTEGER, CUST_NO INTEGER, TOTAL REAL);");
    // A second source with tables of its own.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open((odbc_.path() + "/archive.db").toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "CREATE TABLE ARCHIVED (CUST_NO INTEGER, NOTE TEXT, YEAR INTEGER);"
                          "CREATE TABLE CUSTOMERS (CUST_NO INTEGER, NAME TEXT, CITY TEXT, "
                          "TITLE TEXT);"
                          "CREATE TABLE ORDERS (ORDER_NO INTEGER, CUST_NO INTEGER, TOTAL REAL);",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QFile ini(odbc_.path() + "/odbc.ini");
    QVERIFY(ini.open(QIODevice::Append));
    ini.write(QStringLiteral("[Archive]\nDriver=SQLite3\nDatabase=%1/archive.db\n")
                  .arg(odbc_.path())
                  .toUtf8());
    StartMachineWithInvoices();
    Ax({"app", "add", "Orders", "--id", "3", "OrderNo", "Customer", "Status"});
  }

  void randomSequencesStoreWhatTheModelSays() {
    const QByteArray fixed = qgetenv("TQ_MODEL_SEED");
    const std::uint32_t first = fixed.isEmpty() ? 1 : fixed.toUInt();
    const int count = fixed.isEmpty() ? 300 : 1;
    for (int n = 0; n < count; ++n) {
      const std::uint32_t seed = first + static_cast<std::uint32_t>(n);
      const QString failure = RunSequence(seed);
      if (!failure.isEmpty())
        QFAIL(qPrintable(QStringLiteral("seed %1 (TQ_MODEL_SEED=%1): %2").arg(seed).arg(failure)));
    }
  }

 private:
  SettingsStore InitialStore() const {
    SettingsStore store;
    store.Connections.resize(6);
    store.Connections[0].Name = "Customers";
    store.Connections[0].ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=Customers;", ConnectStringKey());
    store.Connections[1].Name = "Archive";
    store.Connections[1].ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=Archive;", ConnectStringKey());
    store.LastConnectionIndex = 1;
    store.FieldDefinitions = {
        MakeLink(12, 1, 2, 0, "CUSTOMERS", "CUST_NO", "NAME", 0, "TITLE"),
        MakeLink(12, 1, 3, 0, kStatements[1], "CUST_NO", "CITY", 1, "Dr"),
        MakeLink(3, 2, 3, 1, "ARCHIVED", "CUST_NO", "NOTE", 0, "YEAR"),
    };
    store.LastFieldIndex = 2;
    store.FieldDefinitions.resize(6);
    return store;
  }

  // One sequence; empty when the window stored what the model says, else what differed.
  QString RunSequence(std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](int n) {
      return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random));
    };
    auto dialogs = std::make_unique<QueuedDialogs>();
    QueuedDialogs& asked = *dialogs;
    InstallDialogs(std::move(dialogs));
    asked.saveTo = (machine_->path() + QStringLiteral("/saved-%1.aih").arg(seed)).toStdString();

    Store() = InitialStore();
    Model model;
    for (int i = 0; i <= Store().LastFieldIndex; ++i)
      model.links.push_back(Store().FieldDefinitions[static_cast<std::size_t>(i)]);
    OpenWindowOnStore();
    frmMain& w = *form_;
    QStringList trail;
    std::size_t said = 0;  // messages accounted for

    // Asking to save the Link in the editor: the model's answer to Yes or No.
    const auto offerToSave = [&](bool yes) {
      asked.answers.push_back({"Do you wish to save your changes?", yes});
      trail << (yes ? "yes" : "no");
    };
    const auto afterOffer = [&](bool yes) {
      // Yes stores or refuses; No drops a new Link and leaves an edit as it is.
      if (yes) return model.Update();
      if (model.isNew) model.Close();
      return true;
    };
    const auto choose = [&](QComboBox* list) {
      if (list->count() == 0 || list->isHidden()) return -1;
      const int at = pick(list->count());
      frmMain::ChooseItem(list, at);
      return at;
    };

    // A node chosen as a person does: a click on the node chosen already runs its handler again.
    const auto chooseNode = [&](int i) {
      QTreeWidgetItem* node = NodeByKey(LinkKey(i));
      if (!node) return false;
      if (w.TreeView1->currentItem() == node)
        w.TreeView1_NodeClick(node);
      else
        w.TreeView1->setCurrentItem(node);
      return true;
    };

    const int steps = 4 + pick(14);
    for (int step = 0; step < steps; ++step) {
      const int action = pick(20);
      if (!model.open) {
        if (action < 10) {  // Edit a Link from the tree
          const int i = pick(static_cast<int>(model.links.size()));
          trail << QStringLiteral("edit %1").arg(i);
          if (!chooseNode(i))
            return QStringLiteral("no node for Link %1; %2").arg(i).arg(trail.join("; "));
          w.lnkEdit_Click();
          model.Edit(i);
        } else if (action < 15) {
          trail << "new";
          w.lnkAddNew_Click();
          model.New();
        } else if (action < 17 && model.links.size() > 1) {
          const int i = pick(static_cast<int>(model.links.size()));
          trail << QStringLiteral("delete %1").arg(i);
          if (!chooseNode(i))
            return QStringLiteral("no node for Link %1; %2").arg(i).arg(trail.join("; "));
          asked.answers.push_back(
              {"Are you sure you want to delete the selected field definition?", true});
          w.lnkDelete_Click();
          model.links.erase(model.links.begin() + i);
        }
        continue;
      }
      const auto fields = [&](QComboBox* list) {
        return static_cast<std::int16_t>(ListItemData(list, list->currentIndex()));
      };
      switch (action) {
        case 0: {
          if (choose(w.lstApps) < 0) break;
          trail << "app " + w.lstApps->currentText();
          model.App(fields(w.lstApps));
          break;
        }
        case 1:
          if (choose(w.lstReferenceField) < 0) break;
          trail << "key " + w.lstReferenceField->currentText();
          model.key = fields(w.lstReferenceField);
          model.Choose(Model::Field::Key);
          break;
        case 2:
        case 3:
          if (choose(w.lstAXField) < 0) break;
          trail << "target " + w.lstAXField->currentText();
          model.target = fields(w.lstAXField);
          model.Choose(Model::Field::Target);
          break;
        case 4: {
          if (choose(w.lstConnections) < 0) break;
          trail << "connection " + w.lstConnections->currentText();
          model.Conn(fields(w.lstConnections));
          break;
        }
        case 5: {
          const int mode = pick(2);
          trail << QStringLiteral("mode %1").arg(mode);
          w.SelectOption(w.optUseTable[static_cast<std::size_t>(mode)]);
          model.Mode(mode == 1);
          break;
        }
        case 6:
        case 7:
          if (model.statement || choose(w.lstODBCTables) < 0) break;
          trail << "table " + w.lstODBCTables->currentText().trimmed();
          model.Table(
              FromQString(w.lstODBCTables->currentText().section(QChar(11), 0, 0).trimmed()));
          break;
        case 8: {
          if (!model.statement || w.lstConnections->currentIndex() < 0) break;
          const char* text = kStatements[pick(3)];
          trail << QStringLiteral("statement %1").arg(QLatin1String(text));
          w.txtSQLStatement->setPlainText(QString::fromLatin1(text));
          w.lnkCheckSql_Click();
          model.CheckStatement(text);
          break;
        }
        case 9:
        case 10:
          if (choose(w.lstSearchField) < 0) break;
          trail << "search " + w.lstSearchField->currentText();
          model.search = FromQString(w.lstSearchField->currentText());
          model.Choose(Model::Field::Search);
          break;
        case 11:
        case 12:
          if (choose(w.lstODBCFields) < 0) break;
          trail << "column " + w.lstODBCFields->currentText();
          model.column = FromQString(w.lstODBCFields->currentText());
          model.Choose(Model::Field::Column);
          break;
        case 13: {
          const int type = pick(2);
          trail << QStringLiteral("prefix type %1").arg(type);
          w.SelectOption(w.optPrefixType[static_cast<std::size_t>(type)]);
          model.PrefixType(static_cast<std::int16_t>(type));
          break;
        }
        case 14:
          if (model.prefixType == 0) {
            if (choose(w.lstAXField_Prefix) < 0) break;
            trail << "prefix column " + w.lstAXField_Prefix->currentText();
            model.prefixColumn = FromQString(w.lstAXField_Prefix->currentText());
          } else {
            trail << "prefix text Mr";
            w.txtAxField_Prefix->setText(QStringLiteral("Mr"));
            model.prefixText = "Mr";
          }
          model.Choose(Model::Field::Prefix);
          break;
        case 15: {
          const int option = pick(3);
          trail << QStringLiteral("data option %1").arg(option);
          w.SelectOption(w.optDataFormat[static_cast<std::size_t>(option)]);
          model.dataFormat = static_cast<std::int16_t>(option);
          model.Choose(Model::Field::DataFormat);
          break;
        }
        case 16:
        case 17: {
          trail << "update";
          const bool stored = model.Update();
          w.lnkUpdate_Click();
          if (!stored) ++said;  // the refusal's one message
          break;
        }
        case 18:
          if (model.isNew) {
            trail << "cancel";
            w.lnkCancel_Click();
            model.Close();
          } else if (model.links.size() > 1) {
            // Another Link's node while editing: asked first.
            int i = pick(static_cast<int>(model.links.size()) - 1);
            if (i >= model.index) ++i;
            const bool yes = pick(2) == 1;
            trail << QStringLiteral("node %1").arg(i);
            offerToSave(yes);
            const bool done = afterOffer(yes);
            if (yes && !done) ++said;
            w.TreeView1->setCurrentItem(NodeByKey(LinkKey(i)));
            if (done) model.Close();
          }
          break;
        default:
          if (!model.isNew) {
            trail << "new";
            const bool yes = pick(2) == 1;
            offerToSave(yes);
            const bool done = afterOffer(yes);
            if (yes && !done) ++said;
            w.lnkAddNew_Click();
            if (done) model.New();
          }
          break;
      }
      if (asked.messages.size() != said)
        return QStringLiteral("messages said: %1 (expected %2); %3")
            .arg(QString::fromStdString(asked.messages.empty() ? "" : asked.messages.back()))
            .arg(said)
            .arg(trail.join("; "));
    }

    // Save Settings: a Link still open is offered first.
    trail << "save";
    bool saves = true;
    if (model.open) {
      const bool yes = pick(2) == 1;
      offerToSave(yes);
      saves = afterOffer(yes);
      if (yes && !saves) ++said;
    }
    w.mnuSaveSettings_Click();
    if (!asked.unexpected.empty())
      return QStringLiteral("unexpected question: %1; %2")
          .arg(QString::fromStdString(asked.unexpected.front()), trail.join("; "));
    if (!asked.answers.empty())
      return QStringLiteral("a question was not asked: %1; %2")
          .arg(QString::fromStdString(asked.answers.front().first), trail.join("; "));
    if (!saves) {
      if (QFile::exists(QString::fromStdString(asked.saveTo)))
        return QStringLiteral("saved although Update was refused; ") + trail.join("; ");
      return {};
    }
    SettingsStore expected = InitialStore();
    expected.FieldDefinitions = model.links;
    expected.LastFieldIndex = static_cast<std::int16_t>(model.links.size()) - 1;
    const QString predicted = machine_->path() + QStringLiteral("/predicted-%1.aih").arg(seed);
    SaveSettings(predicted.toStdString(), expected);
    const QByteArray saved = ReadBytes(QString::fromStdString(asked.saveTo));
    if (saved != ReadBytes(predicted)) {
      SettingsStore got;
      LoadSettings(asked.saveTo, got);
      QString diff;
      for (int i = 0; i <= std::max<int>(got.LastFieldIndex, expected.LastFieldIndex); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const bool same = i <= got.LastFieldIndex && i <= expected.LastFieldIndex &&
                          got.FieldDefinitions[at] == expected.FieldDefinitions[at];
        if (!same) diff += QStringLiteral(" Link %1 differs;").arg(i);
      }
      return QStringLiteral("saved file differs from the model (%1 Links, model %2):%3 %4")
          .arg(got.LastFieldIndex + 1)
          .arg(expected.LastFieldIndex + 1)
          .arg(diff, trail.join("; "));
    }
    QFile::remove(predicted);
    QFile::remove(QString::fromStdString(asked.saveTo));
    return {};
  }

  QTreeWidgetItem* NodeByKey(const QString& key) const {
    QTreeWidget* tree = form_->TreeView1;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* app = tree->topLevelItem(i);
      for (int j = 0; j < app->childCount(); ++j)
        if (app->child(j)->data(0, kNodeKeyRole).toString() == key) return app->child(j);
    }
    return nullptr;
  }
};

}  // namespace tq

QTEST_MAIN(tq::frmMainLinkModelTest)
#include "frmMain_LinkModel_test.moc"
