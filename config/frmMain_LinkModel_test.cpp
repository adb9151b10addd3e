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
#include <functional>
#include <map>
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
// every message; a question nobody expected fails the sequence. Input boxes (the Link check's
// choice, Test's key, a new connection's name) are answered by `input`.
class QueuedDialogs : public Dialogs {
 public:
  DialogAnswer Message(const std::string& text, const std::string&, DialogButtons buttons,
                       DialogIcon) override {
    // The error report of a stored option outside its range (shown while a Link is loaded)
    // is expected; any other report is a failure.
    if (text.starts_with("Error Information:")) {
      if (text.find("Control array element") == std::string::npos) unexpected.push_back(text);
      return buttons == DialogButtons::OK ? DialogAnswer::OK : DialogAnswer::Cancel;
    }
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
  std::optional<std::string> Input(const std::string& prompt, const std::string&,
                                   const std::string&) override {
    return input ? input(prompt) : std::nullopt;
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
  std::function<std::optional<std::string>(const std::string&)> input;
};

bool StartsWithSelect(const std::string& text) {
  std::string head = text.substr(0, 6);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "SELECT";
}

// What the editor must store, kept plainly: the table, and while a Link is open its record
// with the fields a person chose and those a changed choice emptied, the texts its boxes show,
// and a list's keyboard step not yet made.
struct Model {
  enum class Field {
    App,
    Key,
    Conn,
    Source,
    Search,
    Column,
    Prefix,
    Suffix,
    Target,
    DataFormat,
    DataText,
    Format
  };
  enum class List { Apps, Connections, Tables };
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
  struct Affix {
    std::int16_t type = 0;
    std::string column, text;  // the list's choice and the box's text
  };
  Affix prefix, suffix;
  std::string dataText;        // the data option's box
  bool formatChecked = false;  // "Apply Format:"
  std::string formatBox;       // the format box
  std::string format;          // what the record's format becomes
  // A keyboard step not yet made: the list and what its shown item chooses.
  struct Step {
    List list;
    std::int16_t data = 0;
    std::string table;
  };
  std::optional<Step> pending;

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
    prefix.column.clear();
    if (prefix.type == 0) Empty(Field::Prefix);
    suffix.column.clear();
    if (suffix.type == 0) Empty(Field::Suffix);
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
    dataText = record.DataFormatText.Trimmed();
    source = record.TableOrQuery.Trimmed();
    statement = StartsWithSelect(source);
    statementListed = statement ? source : "";
    search = record.SearchColumn.Trimmed();
    column = record.SourceColumn.Trimmed();
    const auto affix = [](std::int16_t type, const FixedString<64>& value) {
      return Affix{type, type == 0 ? value.Trimmed() : std::string(), value.Trimmed()};
    };
    prefix = affix(record.PrefixType, record.PrefixValue);
    suffix = affix(record.SuffixType, record.SuffixValue);
    formatBox = record.FieldFormat.Trimmed();
    formatChecked = !formatBox.empty();
  }
  void New() {
    Reset();
    open = isNew = true;
    for (Field f : {Field::App, Field::Key, Field::Conn, Field::Source, Field::Search,
                    Field::Column, Field::Prefix, Field::Suffix, Field::Target, Field::DataFormat,
                    Field::DataText, Field::Format})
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
    if (statement) Mode(false);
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
  void AffixType(Field f, std::int16_t t) {
    (f == Field::Prefix ? prefix : suffix).type = t;
    Choose(f);
  }
  // The pending keyboard step is made, as a click on its item would.
  void MakeStep() {
    if (!pending) return;
    const Step step = *pending;
    pending.reset();
    if (step.list == List::Apps) App(step.data);
    if (step.list == List::Connections) Conn(step.data);
    if (step.list == List::Tables) Table(step.table);
  }

  std::vector<Field> Missing() const {
    std::vector<Field> missing;
    for (Field f : {Field::App, Field::Key, Field::Conn, Field::Source, Field::Search,
                    Field::Column, Field::Target})
      if (!Has(f)) missing.push_back(f);
    return missing;
  }
  // Update: false, changing nothing, when a field is missing. `changed` counts, per field, the
  // stored Links whose field now differs from what it was.
  bool Update(std::map<std::string, int>* changed = nullptr, int* newStored = nullptr) {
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
    if (set(Field::DataText)) r.DataFormatText = dataText;
    if (set(Field::Format)) r.FieldFormat = format;
    const auto affix = [](const Affix& a, std::int16_t& type, FixedString<64>& value) {
      type = a.type;
      value = a.type == 0 ? a.column : a.text;
    };
    if (set(Field::Prefix)) affix(prefix, r.PrefixType, r.PrefixValue);
    if (set(Field::Suffix)) affix(suffix, r.SuffixType, r.SuffixValue);
    if (changed) {
      const FieldDefinition& was = record;
      const auto count = [changed](const char* name, bool differs) {
        if (differs) ++(*changed)[name];
      };
      count("application", r.AppId != was.AppId);
      count("key field", r.KeyFieldId != was.KeyFieldId);
      count("connection", r.ConnectionIndex != was.ConnectionIndex);
      count("table or statement", !(r.TableOrQuery == was.TableOrQuery));
      count("search column", !(r.SearchColumn == was.SearchColumn));
      count("source column", !(r.SourceColumn == was.SourceColumn));
      count("prefix", r.PrefixType != was.PrefixType || !(r.PrefixValue == was.PrefixValue));
      count("suffix", r.SuffixType != was.SuffixType || !(r.SuffixValue == was.SuffixValue));
      count("target field", r.TargetFieldId != was.TargetFieldId);
      count("data option", r.DataFormat != was.DataFormat);
      count("data text", !(r.DataFormatText == was.DataFormatText));
      count("format", !(r.FieldFormat == was.FieldFormat));
    }
    if (isNew) {
      links.push_back(r);
      if (newStored) ++*newStored;
    } else {
      links[static_cast<std::size_t>(index)] = r;
    }
    Close();
    return true;
  }
};

FieldDefinition MakeLink(std::int16_t app, std::int16_t key, std::int16_t target, std::int16_t conn,
                         const char* source, const char* search, const char* column,
                         std::int16_t prefixType, const char* prefix, std::int16_t suffixType = 1,
                         const char* suffix = "") {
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
  link.SuffixType = suffixType;
  link.SuffixValue = suffix;
  return link;
}

const char* const kStatements[] = {
    "SELECT NAME, CUST_NO FROM CUSTOMERS",
    "SELECT CITY, TITLE, CUST_NO FROM CUSTOMERS",
    "SELECT ORDER_NO, TOTAL FROM ORDERS",
};
// Texts a person types into the boxes; "" empties one.
const char* const kTexts[] = {"Mr", "Dr ", "", "#,##0", "words"};

QString LinkKey(int index) { return QStringLiteral("Fld:%1").arg(index, 4, 10, QLatin1Char('0')); }

// What all the sequences did, printed at the end so that a reader sees what was covered.
struct Coverage {
  int sequences = 0;
  int withNewLinkStored = 0;  // sequences that stored at least one new Link
  int newLinksStored = 0;
  int refusedUpdates = 0;
  std::map<std::string, int> fieldsChanged;  // stored Links whose field changed
  std::map<std::string, int> actions;        // how often each action ran
};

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
    Coverage coverage;
    for (int n = 0; n < count; ++n) {
      const std::uint32_t seed = first + static_cast<std::uint32_t>(n);
      const QString failure = RunSequence(seed, coverage);
      if (!failure.isEmpty())
        QFAIL(qPrintable(QStringLiteral("seed %1 (TQ_MODEL_SEED=%1): %2").arg(seed).arg(failure)));
    }
    QString actions;
    for (const auto& [name, times] : coverage.actions)
      actions += QStringLiteral(" %1 %2;").arg(QString::fromStdString(name)).arg(times);
    QString fields;
    for (const auto& [name, times] : coverage.fieldsChanged)
      fields += QStringLiteral(" %1 %2;").arg(QString::fromStdString(name)).arg(times);
    qInfo().noquote() << QStringLiteral(
                             "%1 sequences; %2 stored a new Link (%3 new Links in all); %4 "
                             "Updates refused.\nStored Links whose field changed:%5\nActions:%6")
                             .arg(coverage.sequences)
                             .arg(coverage.withNewLinkStored)
                             .arg(coverage.newLinksStored)
                             .arg(coverage.refusedUpdates)
                             .arg(fields, actions);
    // A generator that never stores a new Link or never changes a field tests nothing there.
    if (count > 1) {
      QVERIFY2(coverage.withNewLinkStored >= count / 4, "too few sequences store a new Link");
      for (const char* field : {"application", "key field", "connection", "table or statement",
                                "search column", "source column", "prefix", "suffix",
                                "target field", "data option", "data text", "format"})
        QVERIFY2(coverage.fieldsChanged[field] >= 10, field);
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
    FieldDefinition formatted =
        MakeLink(12, 1, 2, 0, "CUSTOMERS", "CUST_NO", "NAME", 0, "TITLE", 1, "/X");
    formatted.FieldFormat = ">";
    // Stored values a window would not write: options outside their ranges, texts padded
    // with blanks, a table with blanks before it.
    FieldDefinition odd =
        MakeLink(12, 2, 3, 0, "  ORDERS", " CUST_NO ", "TOTAL", 7, "  odd ", 5, " x ");
    odd.DataFormat = 9;
    odd.DataFormatText = "  words  ";
    odd.FieldFormat = "  #,##0  ";
    store.FieldDefinitions = {
        formatted,
        MakeLink(12, 1, 3, 0, kStatements[1], "CUST_NO", "CITY", 1, "Dr", 0, "TITLE"),
        MakeLink(3, 2, 3, 1, "ARCHIVED", "CUST_NO", "NOTE", 0, "YEAR"),
        odd,
        // A column the source no longer has: the Link check lists it, the list cannot show it.
        MakeLink(3, 1, 2, 1, "ARCHIVED", "CUST_NO", "GONE_COLUMN", 1, ""),
    };
    store.LastFieldIndex = 4;
    store.FieldDefinitions.resize(8);
    return store;
  }

  // One sequence; empty when the window stored what the model says, else what differed.
  QString RunSequence(std::uint32_t seed, Coverage& coverage) {
    std::mt19937 random(seed);
    const auto pick = [&random](int n) {
      return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random));
    };
    auto dialogs = std::make_unique<QueuedDialogs>();
    QueuedDialogs& asked = *dialogs;
    InstallDialogs(std::move(dialogs));
    asked.saveTo = (machine_->path() + QStringLiteral("/saved-%1.aih").arg(seed)).toStdString();
    // The Link check's list: open the Link of one of its rows (a line begins with its number).
    std::optional<int> checkedOpened;
    asked.input = [&](const std::string& prompt) -> std::optional<std::string> {
      if (prompt == "Key value to test:") return std::string("1");
      if (prompt == "What is the name of this connection?") return std::nullopt;
      const QStringList rows = QString::fromStdString(prompt).split(QLatin1Char('\n'));
      if (rows.isEmpty() || rows.front().isEmpty()) return std::nullopt;
      const QString number =
          rows[pick(static_cast<int>(rows.size()))].section(QLatin1Char(' '), 0, 0);
      checkedOpened = number.toInt();
      return FromQString(number);
    };

    Store() = InitialStore();
    Model model;
    for (int i = 0; i <= Store().LastFieldIndex; ++i)
      model.links.push_back(Store().FieldDefinitions[static_cast<std::size_t>(i)]);
    OpenWindowOnStore();
    frmMain& w = *form_;
    QStringList trail;
    std::size_t said = 0;  // messages accounted for
    int newStored = 0;
    ++coverage.sequences;

    const auto note = [&](const QString& action) {
      trail << action;
      ++coverage.actions[FromQString(action.section(QLatin1Char(' '), 0, 0))];
    };
    // Asking to save the Link in the editor: the model's answer to Yes or No.
    const auto offerToSave = [&](bool yes) {
      asked.answers.push_back({"Do you wish to save your changes?", yes});
      trail << (yes ? "yes" : "no");
    };
    // A command that asks while a Link is open: the pending step is made, then Yes stores
    // (a refusal keeps the edit, and the command stops) and No drops. False: the command stops.
    const auto settle = [&](bool yes) {
      model.MakeStep();
      if (!model.open) return true;
      offerToSave(yes);
      if (yes) {
        if (model.Update(&coverage.fieldsChanged, &newStored)) return true;
        ++said;  // the refusal's one message
        ++coverage.refusedUpdates;
        return false;
      }
      model.Close();
      return true;
    };
    const auto choose = [&](QComboBox* list) {
      if (list->count() == 0 || list->isHidden()) return -1;
      const int at = pick(list->count());
      frmMain::ChooseItem(list, at);
      return at;
    };
    // A person leaving a list after arrow steps makes the step (Enter here).
    const auto makePending = [&] {
      if (!model.pending) return;
      QComboBox* list = model.pending->list == Model::List::Apps          ? w.lstApps
                        : model.pending->list == Model::List::Connections ? w.lstConnections
                                                                          : w.lstODBCTables;
      trail << "enter";
      QTest::keyClick(list, Qt::Key_Return);
      model.MakeStep();
    };
    const auto data = [&](QComboBox* list) {
      return static_cast<std::int16_t>(ListItemData(list, list->currentIndex()));
    };
    const auto tableName = [](QComboBox* list) {
      return FromQString(list->currentText().section(QChar(11), 0, 0).trimmed());
    };
    // A box typed into as a person does: only a change reaches the editor.
    const auto type = [&](QLineEdit* box, const char* text) {
      const bool changes = box->text() != QString::fromLatin1(text);
      box->setText(QString::fromLatin1(text));
      return changes;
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

    const int steps = 6 + pick(18);
    for (int step = 0; step < steps; ++step) {
      // 0..33 below; the texts, options and affixes come up more often than their one case.
      int action = pick(42);
      if (action >= 34) action = action < 38 ? 15 : action < 40 ? 13 : 14;
      if (!model.open) {
        const int links = static_cast<int>(model.links.size());
        if (action < 16 && links > 0) {  // Edit a Link from the tree
          const int i = pick(links);
          note(QStringLiteral("edit %1").arg(i));
          if (!chooseNode(i))
            return QStringLiteral("no node for Link %1; %2").arg(i).arg(trail.join("; "));
          w.lnkEdit_Click();
          model.Edit(i);
        } else if (action < 26) {
          note("new");
          w.lnkAddNew_Click();
          model.New();
        } else if (action < 28 && links > 1) {
          const int i = pick(links);
          note(QStringLiteral("delete %1").arg(i));
          if (!chooseNode(i))
            return QStringLiteral("no node for Link %1; %2").arg(i).arg(trail.join("; "));
          asked.answers.push_back(
              {"Are you sure you want to delete the selected field definition?", true});
          w.lnkDelete_Click();
          model.links.erase(model.links.begin() + i);
        }
        continue;
      }
      // A new Link is mostly filled in, field after field, as a person entering one does.
      if (model.isNew && pick(4) < 3) {
        const std::vector<Model::Field> missing = model.Missing();
        if (missing.empty()) {
          action = 16;
        } else {
          switch (missing.front()) {
            case Model::Field::App:
              action = 0;
              break;
            case Model::Field::Key:
              action = 1;
              break;
            case Model::Field::Conn:
              action = 4;
              break;
            case Model::Field::Source:
              action = model.statement ? 8 : 6;
              break;
            case Model::Field::Search:
              action = 9;
              break;
            case Model::Field::Column:
              action = 11;
              break;
            default:
              action = 2;
              break;
          }
        }
      }
      // A person going to another control leaves the list stepped through, which makes the step
      // (Enter here); a command makes it itself, as the model does where the command runs.
      const bool command = action >= 16 && action <= 28;
      if (!command && action < 29) makePending();
      switch (action) {
        case 0: {
          if (choose(w.lstApps) < 0) break;
          note("app " + w.lstApps->currentText());
          model.App(data(w.lstApps));
          break;
        }
        case 1:
          if (choose(w.lstReferenceField) < 0) break;
          note("key " + w.lstReferenceField->currentText());
          model.key = data(w.lstReferenceField);
          model.Choose(Model::Field::Key);
          break;
        case 2:
        case 3:
          if (choose(w.lstAXField) < 0) break;
          note("target " + w.lstAXField->currentText());
          model.target = data(w.lstAXField);
          model.Choose(Model::Field::Target);
          break;
        case 4: {
          if (choose(w.lstConnections) < 0) break;
          note("connection " + w.lstConnections->currentText());
          model.Conn(data(w.lstConnections));
          break;
        }
        case 5: {
          const int mode = pick(2);
          note(QStringLiteral("mode %1").arg(mode));
          // A click on an option, the one chosen already included.
          w.optUseTable[static_cast<std::size_t>(mode)]->click();
          model.Mode(mode == 1);
          break;
        }
        case 6:
        case 7:
          if (model.statement || choose(w.lstODBCTables) < 0) break;
          note("table " + w.lstODBCTables->currentText().trimmed());
          model.Table(tableName(w.lstODBCTables));
          break;
        case 8: {
          if (!model.statement || w.lstConnections->currentIndex() < 0) break;
          const char* text = kStatements[pick(3)];
          note(QStringLiteral("statement %1").arg(QLatin1String(text)));
          w.txtSQLStatement->setPlainText(QString::fromLatin1(text));
          w.lnkCheckSql_Click();
          model.CheckStatement(text);
          break;
        }
        case 9:
        case 10:
          if (choose(w.lstSearchField) < 0) break;
          note("search " + w.lstSearchField->currentText());
          model.search = FromQString(w.lstSearchField->currentText());
          model.Choose(Model::Field::Search);
          break;
        case 11:
        case 12:
          if (choose(w.lstODBCFields) < 0) break;
          note("column " + w.lstODBCFields->currentText());
          model.column = FromQString(w.lstODBCFields->currentText());
          model.Choose(Model::Field::Column);
          break;
        case 13:
        case 14: {
          // The prefix (13) or the suffix (14): its options, its column list, its text box.
          const bool pre = action == 13;
          const Model::Field field = pre ? Model::Field::Prefix : Model::Field::Suffix;
          Model::Affix& affix = pre ? model.prefix : model.suffix;
          const auto& options = pre ? w.optPrefixType : w.optSuffixType;
          QComboBox* list = pre ? w.lstAXField_Prefix : w.lstAxField_Suffix;
          QLineEdit* box = pre ? w.txtAxField_Prefix : w.txtAXField_Suffix;
          const char* name = pre ? "prefix" : "suffix";
          const int what = pick(3);
          if (what == 0) {
            const int t = pick(2);
            note(QStringLiteral("%1 type %2").arg(QLatin1String(name)).arg(t));
            options[static_cast<std::size_t>(t)]->click();
            model.AffixType(field, static_cast<std::int16_t>(t));
          } else if (what == 1) {
            if (list->parentWidget()->isHidden() || choose(list) < 0) break;
            note(QStringLiteral("%1 column %2").arg(QLatin1String(name), list->currentText()));
            affix.column = FromQString(list->currentText());
            model.Choose(field);
          } else {
            if (box->parentWidget()->isHidden()) break;
            const char* text = kTexts[pick(3)];
            note(QStringLiteral("%1 text '%2'").arg(QLatin1String(name), QLatin1String(text)));
            if (!type(box, text)) break;
            affix.text = text;
            model.Choose(field);
          }
          break;
        }
        case 15: {
          const int what = pick(4);
          if (what == 0) {
            const int option = pick(3);
            note(QStringLiteral("data option %1").arg(option));
            w.optDataFormat[static_cast<std::size_t>(option)]->click();
            model.dataFormat = static_cast<std::int16_t>(option);
            model.Choose(Model::Field::DataFormat);
          } else if (what == 1) {
            if (w.txtDataFormat->isHidden()) {
              // The box is beside "Parse Word After:" and "Skip if Equals:": one is chosen first.
              const int option = 1 + pick(2);
              note(QStringLiteral("data option %1").arg(option));
              w.optDataFormat[static_cast<std::size_t>(option)]->click();
              model.dataFormat = static_cast<std::int16_t>(option);
              model.Choose(Model::Field::DataFormat);
            }
            const char* text = kTexts[2 + pick(3)];
            note(QStringLiteral("data text '%1'").arg(QLatin1String(text)));
            if (!type(w.txtDataFormat, text)) break;
            model.dataText = text;
            model.Choose(Model::Field::DataText);
          } else if (what == 2) {
            const bool check = !w.optApplyFormatting->isChecked();
            note(QStringLiteral("apply format %1").arg(check));
            w.optApplyFormatting->click();
            model.formatChecked = check;
            if (!check) model.formatBox.clear();
            model.format = model.formatBox;
            model.Choose(Model::Field::Format);
          } else {
            if (!w.optApplyFormatting->isChecked()) {
              note("apply format 1");
              w.optApplyFormatting->click();
              model.formatChecked = true;
              model.format = model.formatBox;
              model.Choose(Model::Field::Format);
            }
            const char* text = kTexts[2 + pick(3)];
            note(QStringLiteral("format '%1'").arg(QLatin1String(text)));
            if (!type(w.txtFieldFormat, text)) break;
            model.formatBox = model.format = text;
            model.Choose(Model::Field::Format);
          }
          break;
        }
        case 16:
        case 17: {
          note("update");
          model.MakeStep();
          const bool stored = model.Update(&coverage.fieldsChanged, &newStored);
          w.lnkUpdate_Click();
          if (!stored) {
            ++said;  // the refusal's one message
            ++coverage.refusedUpdates;
          }
          break;
        }
        case 18:
          if (model.isNew) {
            note("cancel");
            w.lnkCancel_Click();
            model.Close();
          } else if (model.links.size() > 1) {
            // Another Link's node while editing: asked first.
            int i = pick(static_cast<int>(model.links.size()) - 1);
            if (i >= model.index) ++i;
            note(QStringLiteral("node %1").arg(i));
            const bool went = settle(pick(2) == 1);
            w.TreeView1->setCurrentItem(NodeByKey(LinkKey(i)));
            (void)went;
          }
          break;
        case 19:
          if (!model.isNew) {
            note("new");
            if (settle(pick(2) == 1)) model.New();
            w.lnkAddNew_Click();
          }
          break;
        case 20:
          if (!model.isNew) {
            // Edit again: the open Link is reloaded, asked first.
            note("edit again");
            const int i = model.index;
            if (settle(pick(2) == 1)) model.Edit(i);
            w.lnkEdit_Click();
          }
          break;
        case 21:
          if (!model.isNew && model.links.size() > 1) {
            // Delete the Link in the editor: its own question; the edit goes with the Link.
            const bool yes = pick(2) == 1;
            note(QStringLiteral("delete open %1").arg(yes));
            model.MakeStep();
            asked.answers.push_back(
                {"Are you sure you want to delete the selected field definition?", yes});
            w.lnkDelete_Click();
            if (yes) {
              model.links.erase(model.links.begin() + model.index);
              model.Close();
            }
          }
          break;
        case 22: {
          note("load");
          settle(pick(2) == 1);
          w.mnuLoadSettings_Click();  // the file dialog is cancelled
          break;
        }
        case 23: {
          note("clear");
          if (!settle(pick(2) == 1)) {
            w.mnuClearSettings_Click();
            break;
          }
          const bool clear = pick(4) == 0;
          asked.answers.push_back({"Are you sure you want to clear all settings?", clear});
          if (clear)
            asked.answers.push_back(
                {"Do you also want to clear all ODBC server connection "
                 "settings?",
                 false});
          w.mnuClearSettings_Click();
          if (clear) model.links.clear();
          break;
        }
        case 24:
          note("change login");
          settle(pick(2) == 1);
          w.mnuChangeLogin_Click();  // the login dialog is cancelled; the tree is listed anew
          break;
        case 25: {
          note("check links");
          checkedOpened.reset();
          const bool yes = pick(2) == 1;
          // The question comes only when a Link is opened from the list; queued for that case.
          if (model.open) asked.answers.push_back({"Do you wish to save your changes?", yes});
          w.mnuCheckLinks_Click();
          if (!checkedOpened) {
            if (model.open) asked.answers.pop_back();
            said = asked.messages.size();
            break;
          }
          trail << QStringLiteral("opened %1").arg(*checkedOpened);
          model.MakeStep();  // opening asks the session, which makes the step first
          bool goesOn = true;
          if (model.open) {
            trail << (yes ? "yes" : "no");
            if (yes) {
              goesOn = model.Update(&coverage.fieldsChanged, &newStored);
              if (!goesOn) ++coverage.refusedUpdates;
            } else {
              model.Close();
            }
          }
          if (goesOn) model.Edit(*checkedOpened);
          said = asked.messages.size();
          break;
        }
        case 26:
          note("test");
          model.MakeStep();
          w.lnkTest_Click();
          said = asked.messages.size();
          break;
        case 27:
          note("new connection");
          model.MakeStep();
          w.lnkNewConnection_Click();  // its name is not given
          break;
        case 28:
          if (w.lstConnections->currentIndex() < 0 && !model.pending) break;
          note("edit connection");
          model.MakeStep();
          w.lnkEditConnection_Click();  // the connection dialog is cancelled
          said = asked.messages.size();
          break;
        case 29:
        case 30:
        case 31:
        case 32:
        case 33: {
          // Arrow steps through the application, connection or table list.
          QComboBox* lists[] = {w.lstApps, w.lstConnections, w.lstODBCTables};
          const int which = pick(3);
          QComboBox* list = lists[which];
          if (list->isHidden() || list->count() == 0) break;
          // Going to another list made the step of the one before.
          if (model.pending && static_cast<int>(model.pending->list) != which) makePending();
          const int before = list->currentIndex();
          const bool down = pick(3) > 0;
          QTest::keyClick(list, down ? Qt::Key_Down : Qt::Key_Up);
          note(QStringLiteral("step %1 %2").arg(which).arg(down ? "down" : "up"));
          if (list->currentIndex() == before) break;
          Model::Step pending{static_cast<Model::List>(which), 0, {}};
          if (which == 2)
            pending.table = tableName(list);
          else
            pending.data = data(list);
          model.pending = pending;
          break;
        }
        default:
          break;
      }
      if (asked.messages.size() != said)
        return QStringLiteral("messages said: %1 (expected %2); %3")
            .arg(QString::fromStdString(asked.messages.empty() ? "" : asked.messages.back()))
            .arg(said)
            .arg(trail.join("; "));
      if (!asked.unexpected.empty())
        return QStringLiteral("unexpected question: %1; %2")
            .arg(QString::fromStdString(asked.unexpected.front()), trail.join("; "));
      // The window shows the draft: each text box holds what the model says it holds.
      if (model.open) {
        const std::pair<QLineEdit*, const std::string*> boxes[] = {
            {w.txtAxField_Prefix, &model.prefix.text},
            {w.txtAXField_Suffix, &model.suffix.text},
            {w.txtDataFormat, &model.dataText},
            {w.txtFieldFormat, &model.formatBox},
        };
        for (const auto& [box, text] : boxes)
          if (FromQString(box->text()) != *text)
            return QStringLiteral("%1 shows '%2', the model '%3'; %4")
                .arg(box->objectName(), box->text(), QString::fromStdString(*text),
                     trail.join("; "));
      }
    }

    // Save Settings, or Exit: a Link still open is offered first.
    const bool exits = pick(2) == 1;
    note(exits ? "exit" : "save");
    bool saves = true;
    model.MakeStep();
    if (model.open) {
      const bool yes = pick(2) == 1;
      offerToSave(yes);
      if (yes) {
        saves = model.Update(&coverage.fieldsChanged, &newStored);
        if (!saves) ++said;
      } else {
        model.Close();
      }
      // Exit after No closes the window, whose shut-down offers the save.
      if (exits && !yes)
        asked.answers.push_back({"Do you wish to save your settings at this time?", true});
      if (exits && yes && saves)
        asked.answers.push_back({"Do you wish to save your settings at this time?", false});
    } else if (exits) {
      asked.answers.push_back({"Do you wish to save your settings at this time?", true});
    }
    if (exits)
      w.mnuExit_Click();
    else
      w.mnuSaveSettings_Click();
    if (newStored > 0) ++coverage.withNewLinkStored;
    coverage.newLinksStored += newStored;
    if (!asked.unexpected.empty())
      return QStringLiteral("unexpected question: %1; %2")
          .arg(QString::fromStdString(asked.unexpected.front()), trail.join("; "));
    if (!asked.answers.empty())
      return QStringLiteral("a question was not asked: %1; %2")
          .arg(QString::fromStdString(asked.answers.front().first), trail.join("; "));
    if (!saves) {
      if (QFile::exists(QString::fromStdString(asked.saveTo)))
        return QStringLiteral("saved although Update was refused; ") + trail.join("; ");
      if (exits && w.ShutDown()) return QStringLiteral("closed with the edit; ") + trail.join("; ");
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
