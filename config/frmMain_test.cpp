// The main window of lookupconfig and its small windows, offscreen, with scripted dialogs
// against an AX stand-in and real settings files in a throwaway machine directory.
#include "config/frmMain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "config/frmAbout.h"
#include "config/frmLogin.h"
#include "config/frmPleaseWait.h"
#include "config/frmSplash.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/basRegistry.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

// Reads a whole file as raw bytes, with no newline translation, for byte-for-byte comparisons. A
// file that cannot be opened gives an empty string, so a comparison against expected contents
// fails instead of throwing.
std::string ReadBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream creates or truncates the file and closes it at the end of this statement,
// so the bytes are on disk before the caller's next step. The parent folder must already exist; if
// it does not, nothing is written and no error is raised.
void WriteBytes(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// Another process holding an exclusive flock on a file until it is released (or destroyed).
class LockHolder {
 public:
  // Forks a child that opens the file, takes an exclusive flock on it and reports one byte on the
  // ready pipe. It then blocks on the release pipe until the parent closes its write end. The
  // constructor returns only after the child holds the lock or has given up. If either pipe cannot
  // be made, nothing is forked and Held() stays false.
  explicit LockHolder(const QString& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    const QByteArray file = path.toLocal8Bit();
    pid_ = ::fork();
    // The child closes the pipe ends it does not use. Without closing its copy of the release
    // write end, the child would never see end of file on the release pipe, and the destructor
    // would wait forever.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // The file must already exist, because it is opened without O_CREAT. O_RDWR lets the same
      // child hold a file that the program under test then wants to read or write.
      const int fd = ::open(file.constData(), O_RDWR);
      // _exit leaves the child without running the forked copy's exit handlers or flushing its
      // copied stdio buffers. An open or lock failure gives no ready byte, so the parent reads end
      // of file and Held() is false.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      const char ok = 'k';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      // Blocks until the parent closes its release end, which makes read return 0, and retries
      // only when a signal interrupts the wait. Exiting closes the descriptor, which drops the
      // lock.
      while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // The parent keeps only the release write end. Its own copy of the ready write end is closed
    // before this point, so a child that exits without writing makes the read below return 0
    // instead of blocking.
    release_ = release[1];
    char c = 0;
    // The lock is held only if exactly the one ready byte arrived. A failed fork also ends here
    // with no byte and a false result.
    held_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  // Copies are refused because two owners would close the same release descriptor twice and wait
  // for the same child twice.
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // Closing the release end first lets the child's blocking read return and the child exit.
  // waitpid then reaps it, so the lock is gone by the time the destructor returns. In the reverse
  // order the wait would never end.
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool Held() const { return held_; }

 private:
  // -1 means no child was forked, either because a pipe failed or, in the child, because fork
  // returned 0 there.
  pid_t pid_ = -1;
  // The write end of the release pipe. Closing it tells the child to exit; -1 when there is none.
  int release_ = -1;
  bool held_ = false;
};

// The scripted service, with something done when a given message shows.
class WhenMessageShows : public Dialogs {
 public:
  // Wraps a dialog script and runs an action when a message with exactly the given text is shown.
  // Every other call, and the message itself, goes on to the wrapped script, so the recorded
  // answers and the log stay as the script would produce them.
  WhenMessageShows(std::unique_ptr<Dialogs> script, std::string text, std::function<void()> act)
      : script_(std::move(script)), text_(std::move(text)), act_(std::move(act)) {}
  DialogAnswer Message(const std::string& text, const std::string& title, DialogButtons buttons,
                       DialogIcon icon) override {
    // The action runs before the script records the message. Anything the action reads from the
    // log therefore does not yet include this message.
    if (text == text_) act_();
    return script_->Message(text, title, buttons, icon);
  }
  std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) override {
    return script_->Input(prompt, title, defaultText);
  }
  std::string OpenFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    return script_->OpenFile(title, filter, initialPath);
  }
  std::string SaveFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    return script_->SaveFile(title, filter, initialPath);
  }
  // Reported as unattended whatever the wrapped script says, so the window treats every dialog as
  // answered by script.
  bool Unattended() const override { return true; }
  std::optional<std::string> FillBox(const std::string& title, const std::string& label,
                                     const std::string& current, bool secret) override {
    return script_->FillBox(title, label, current, secret);
  }

 private:
  std::unique_ptr<Dialogs> script_;
  std::string text_;
  std::function<void()> act_;
};

// Reads a value straight from the machine hive under the program's preference key for the section,
// bypassing the settings helpers. "<missing>" and "<not text>" make a failed comparison show why
// it failed.
std::string RawRegistryValue(const std::string& section, const std::string& name) {
  const auto value =
      HiveReadValue(RegRoot::LocalMachine, PreferenceKeyPath(section, kRegistryApplication), name);
  if (!value) return "<missing>";
  if (value->type != kRegSz) return "<not text>";
  std::string data = value->data;
  // Text values may be stored with their terminating NUL. At most one trailing NUL is dropped, so
  // the result compares equal to the plain string.
  if (!data.empty() && data.back() == '\0') data.pop_back();
  return data;
}

}  // namespace

// Each test runs against its own temporary machine directory, prepared fresh in init() and removed
// in cleanup(). The window is driven only through its methods and menu actions; the dialog log
// shows what it asked.
class frmMainTest : public QObject {
  Q_OBJECT

 private:
  // Created in init() and destroyed in cleanup(). Every file a test writes, and through
  // TQ_MACHINE_DIR the machine's state as well, lives under it, so tests cannot see each other's
  // files.
  std::unique_ptr<QTemporaryDir> dir_;
  QString Path(const QString& name) const { return dir_->path() + "/" + name; }

  // Rewrites the script file and installs a new scripted dialog service that reads it from the
  // start. A later call therefore replaces any answers still unused. Answers are taken one per
  // line, in order: button names, "file <path>" for file dialogs and "text <value>" for input
  // boxes.
  void Answers(const QString& lines) {
    WriteBytes(Path("answers.txt"), lines.toStdString());
    InstallDialogs(MakeScriptedDialogs(Path("answers.txt").toStdString()));
  }
  // One JSON object per line, in the order the dialogs were shown. A missing log file gives an
  // empty list, which is how ClearLog() resets it.
  std::vector<nlohmann::json> Log() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(Path("dialogs.jsonl").toStdString());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const auto& line : Log()) texts.push_back(line["text"].get<std::string>());
    return texts;
  }
  // Removing the log lets a test check only the dialogs shown after this point, without the
  // start-up's messages.
  void ClearLog() { QFile::remove(Path("dialogs.jsonl")); }

  // A settings file holding two connections and three Links.
  SettingsStore SampleStore() const {
    // The tables are sized larger than the entries used. The last indices mark what counts:
    // connections 0 and 1, and Links 0 to 2. Only the first connection gets a connect string,
    // which is stored scrambled as a saved file holds it.
    SettingsStore store;
    store.Connections.resize(4);
    store.FieldDefinitions.resize(5);
    store.LastConnectionIndex = 1;
    store.LastFieldIndex = 2;
    store.Connections[0].Name = "Customers";
    store.Connections[0].ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=Customers;", ConnectStringKey());
    store.Connections[1].Name = "Orders";
    // All three Links belong to application 1, which init() adds, and set target fields 2, 3 and
    // 4. Only the second one carries a format.
    for (int i = 0; i < 3; ++i) {
      FieldDefinition& f = store.FieldDefinitions[static_cast<std::size_t>(i)];
      f.AppId = 1;
      f.KeyFieldId = 1;
      f.TargetFieldId = static_cast<std::int16_t>(i + 2);
      f.TableOrQuery = "CUSTOMERS";
      f.SearchColumn = "CUST_NO";
      f.SourceColumn = "NAME";
      f.FieldFormat = i == 1 ? "dd mmm yyyy" : "";
    }
    return store;
  }

  // Loads a window, as the program does, with the given answers.
  std::unique_ptr<frmMain> Loaded(const QString& answers) {
    // The answers are installed before the window exists, so the dialogs that Form_Load's start-up
    // shows are already scripted.
    Answers(answers);
    auto form = std::make_unique<frmMain>();
    form->Form_Load();
    return form;
  }

 private slots:
  // The tests that follow expect this version to be shown as "Version 3.0.8", with its leading
  // zeros dropped.
  void initTestCase() { SetProgramIdentity("AX Trelawneyquill", "3.00.0008"); }

  // The three environment variables send the machine state, the dialog log and the dialog script
  // into the fresh directory. The applications are added out of name order so that firstStart can
  // check the sorted listing. The shared settings store is emptied, so no test inherits another's
  // tables.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("TQ_MACHINE_DIR", dir_->path().toUtf8());
    qputenv("TQ_DIALOG_LOG", Path("dialogs.jsonl").toUtf8());
    qputenv("TQ_DIALOG_SCRIPT", Path("answers.txt").toUtf8());
    Answers("");
    ax::CreateInstallation(ax::Generation::kFive);
    ax::AddUser("ihgrz", "qzx");
    ax::AddUser("boss", "pw2");
    ax::AddApp("zeta", 7, {"A"});
    ax::AddApp("Invoices", 1, {"CustNo", "Name", "City"});
    ax::AddApp("archive", 3, {"DocNo"});
    Store() = SettingsStore{};
  }

  // failedCommandsChangeNothing shortens the held-file wait, so it is restored to ten seconds for
  // the next test. Resetting dir_ deletes the directory and everything written in it.
  void cleanup() {
    SetHeldFileWait(std::chrono::seconds(10));
    dir_.reset();
  }

  // The variable is set only while the window is built and is removed right after. The accessible
  // descriptions are fixed at construction, and no later test gets them.
  void layoutAsDesigned() {
    // Descriptions carry the control names, as automation reads them.
    qputenv("TQ_ACCESSIBLE_IDS", "1");
    frmMain form;
    qunsetenv("TQ_ACCESSIBLE_IDS");
    QCOMPARE(form.windowTitle(), QStringLiteral("Configure ODBC Lookup"));
    // 11025 / 15 = 735 and 7470 / 15 = 498, at 15 twips per pixel.
    QCOMPARE(form.size(), QSize(735, 498));  // 11025 x 7470 twips
    // Equal minimum and maximum sizes mean the window cannot be resized, and with no maximize
    // button it cannot be maximized either.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    // name is the object name, with array members written as "name.index". hidden and enabled give
    // the state each control has right after construction.
    struct Control {
      const char* name;
      const char* accessibleName;
      bool hidden;
      bool enabled;
    };
    const Control controls[] = {
        {"Frame5", "Current Data Mappings:", false, true},
        {"optListType.1", "List By AX Application", false, true},
        {"optListType.0", "List By Connection", true, true},
        {"TreeView1", "Current Data Mappings:", false, true},
        {"lnkDelete", "Delete", false, false},
        {"lnkAddNew", "New Link", false, true},
        {"lnkEdit", "Edit Link", false, false},
        {"frmProperties", "Link Properties", true, true},
        {"lstApps", "Select Application:", false, true},
        {"lstReferenceField", "Select AX field to use as key", true, true},
        {"lstConnections", "Select Connection to Use", false, true},
        {"lnkNewConnection", "New connection", false, true},
        {"lnkEditConnection", "Edit connection", false, false},
        {"optUseTable.0", "Select Table", true, true},
        {"optUseTable.1", "Enter SQL Query", true, true},
        {"lnkCheckSql", "Update Fields", true, true},
        {"lstODBCTables", "Select Table", true, true},
        {"txtSQLStatement", "Enter SQL Query", true, true},
        {"lstSearchField", "Select Database field to search", true, true},
        {"lstODBCFields", "Get Data From:", true, true},
        {"optDataFormat.0", "Leave Data Alone", false, true},
        {"optDataFormat.1", "Parse Word After:", false, true},
        {"optDataFormat.2", "Skip if Equals:", false, true},
        {"txtDataFormat", "Parse Word After:", true, true},
        {"lstAXField", "Set Value To:", true, true},
        {"optPrefixType.0", "Prefix with Fields", false, true},
        {"optPrefixType.1", "Prefix with Fixed Values", false, true},
        {"frmPrefix_FieldSelection", "Prefix With:", true, true},
        {"lstAXField_Prefix", "Prefix With:", false, true},
        {"frame_PrefixField_Text", "Prefix With:", true, true},
        {"txtAxField_Prefix", "Prefix With:", false, true},
        {"optSuffixType.0", "Suffix with Fields", false, true},
        {"optSuffixType.1", "Suffix with Fixed Values", false, true},
        {"frmSuffix_FieldSelection", "Suffix With:", true, true},
        {"lstAxField_Suffix", "Suffix With:", false, true},
        {"frame_SuffixField_Text", "Suffix With:", true, true},
        {"txtAXField_Suffix", "Suffix With:", false, true},
        {"optApplyFormatting", "Apply Format:", false, true},
        {"txtFieldFormat", "Apply Format:", true, true},
        {"lnkCancel", "Cancel", true, true},
        {"lnkUpdate", "Update", false, true},
        {"HelpLabel", "Help", false, true},
    };
    // isHidden() is used rather than isVisible(): the window is never shown, so only an explicit
    // hide tells the panels that start hidden apart from the rest.
    for (const Control& c : controls) {
      auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.name));
      QVERIFY2(widget, c.name);
      QCOMPARE(widget->accessibleDescription(), QString::fromLatin1(c.name));
      QCOMPARE(widget->accessibleName(), QString::fromLatin1(c.accessibleName));
      QVERIFY2(widget->isHidden() == c.hidden, c.name);
      QVERIFY2(widget->isEnabled() == c.enabled, c.name);
    }
    QVERIFY(form.optDataFormat[0]->isChecked());
    QVERIFY(form.optUseTable[0]->isChecked());
    QVERIFY(!form.optPrefixType[0]->isChecked() && !form.optPrefixType[1]->isChecked());
    QVERIFY(!form.optSuffixType[0]->isChecked() && !form.optSuffixType[1]->isChecked());
    QVERIFY(!form.optApplyFormatting->isChecked());
    // Either the requested font asks for fixed pitch, or the font actually resolved for the list
    // has it.
    QVERIFY(form.lstODBCTables->font().fixedPitch() ||
            QFontInfo(form.lstODBCTables->font()).fixedPitch());
    QVERIFY(QFontInfo(form.txtSQLStatement->font()).fixedPitch());
    // Controls that share one place.
    QCOMPARE(form.txtSQLStatement->pos(), form.lstODBCTables->pos());
    QCOMPARE(form.frame_PrefixField_Text->geometry(), form.frmPrefix_FieldSelection->geometry());
    QCOMPARE(form.frame_SuffixField_Text->geometry(), form.frmSuffix_FieldSelection->geometry());
    QCOMPARE(form.txtAxField_Prefix->maxLength(), 64);
    QCOMPARE(form.txtDataFormat->maxLength(), 100);
    // The report walks the controls in creation order, array members with their index.
    QCOMPARE(form.Controls().front().name, QStringLiteral("Frame5"));
    QCOMPARE(form.Controls()[1].name + "." + QString::number(form.Controls()[1].index),
             QStringLiteral("optListType.1"));

    // Separators are listed as "-", so the comparison also checks where they fall.
    QStringList fileMenu;
    const QList<QAction*> menus = form.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&About"));
    for (QAction* a : menus[0]->menu()->actions()) fileMenu << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(fileMenu, (QStringList{"Cl&ear Settings", "&Load Settings", "&Save Settings",
                                    "Chec&k Links", "-", "Change &AX Login", "-", "E&xit"}));
  }

  // A 50 ms timer counts ticks while the start-up runs. Three seconds allow about 60 ticks, and at
  // least 40 must have fired. A start-up that slept without running the event loop would fail here
  // even with the elapsed time met.
  void firstStart() {
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    QTimer answering;
    connect(&answering, &QTimer::timeout, [&ticks] { ++ticks; });
    answering.start(50);
    auto form = Loaded("");
    const qint64 elapsed = clock.elapsed();
    // At least 3 seconds, and window messages ran all along (no blocking sleep).
    QVERIFY2(elapsed >= 3000, qPrintable(QString::number(elapsed)));
    QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
    // The splash goes away after Form_Load returns, so the check waits for it.
    QTRY_VERIFY(form->Splash() == nullptr);

    QCOMPARE(LogTexts(),
             std::vector<std::string>{"No settings are configured for this workstation."});
    // With nothing stored, the tables are empty: six slots each, no last connection or Link, and
    // no command running.
    QCOMPARE(Store().Connections.size(), std::size_t{6});
    QCOMPARE(Store().FieldDefinitions.size(), std::size_t{6});
    QCOMPARE(Store().LastConnectionIndex, std::int16_t{-1});
    QCOMPARE(Store().LastFieldIndex, std::int16_t{-1});
    QCOMPARE(form->CurrentCommand, std::int16_t{-1});
    QCOMPARE(form->UserName, std::string("ihgrz"));
    QCOMPARE(form->Password, std::string("qzx"));
    QStringList apps;
    QList<int> ids;
    // The applications come back sorted by name regardless of case, each carrying its AX id. The
    // 3, 1, 7 order follows from that, not from the order init() added them.
    for (int i = 0; i < form->lstApps->count(); ++i) {
      apps << form->lstApps->itemText(i);
      ids << form->lstApps->itemData(i).toInt();
    }
    QCOMPARE(apps, (QStringList{"archive", "Invoices", "zeta"}));
    QCOMPARE(ids, (QList<int>{3, 1, 7}));
    QCOMPARE(form->lstApps->currentIndex(), -1);
    QVERIFY(form->HelpLabel->Text().startsWith("This box will display help"));
    QCOMPARE(form->HelpLabel->ScrollDelay(), 0.15);

    // Closing asks whether to save. The empty script gives that question its default, and the
    // login is then written scrambled under Config. The comparison scrambles with a fixed key
    // string, not with the program's key functions.
    ClearLog();
    form->close();
    const auto log = Log();
    QCOMPARE(log.size(), std::size_t{1});
    QCOMPARE(log[0]["text"], "Do you wish to save your settings at this time?");
    QCOMPARE(log[0]["title"], "AX Trelawneyquill");
    QCOMPARE(log[0]["buttons"], "YesNo");
    QCOMPARE(RawRegistryValue("Config", "UID"), ScrambleText("ihgrz", "copperfennel"));
    QCOMPARE(RawRegistryValue("Config", "PWD"), ScrambleText("qzx", "quartzlantern"));
  }

  // The third row shows that a stored password counts for nothing without a stored user: the
  // default login is used instead.
  void storedLogin_data() {
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("stored login") << "boss"
                                  << "pw2"
                                  << "boss"
                                  << "pw2";
    QTest::newRow("user without password") << "clerk"
                                           << ""
                                           << "clerk"
                                           << "";
    QTest::newRow("no user: the default login") << ""
                                                << "secret"
                                                << "ihgrz"
                                                << "qzx";
  }

  void storedLogin() {
    QFETCH(QString, uid);
    QFETCH(QString, pwd);
    QFETCH(QString, user);
    QFETCH(QString, password);
    // The values are stored as the program stores them, scrambled with its user-name and password
    // keys, so the start-up must unscramble them.
    SaveRegSetting("Config", "UID", ScrambleText(uid.toStdString(), UserNameKey()),
                   kRegistryApplication);
    SaveRegSetting("Config", "PWD", ScrambleText(pwd.toStdString(), PasswordKey()),
                   kRegistryApplication);
    auto form = Loaded("");
    QCOMPARE(QString::fromStdString(form->UserName), user);
    QCOMPARE(QString::fromStdString(form->Password), password);
    // A login AX refuses leaves the application list empty, without a word.
    QCOMPARE(form->lstApps->count(), user == "clerk" ? 0 : 3);
  }

  // An empty settings file is taken the same way as a missing one.
  void storedLocationNotAvailable_data() {
    QTest::addColumn<bool>("emptyFile");
    QTest::newRow("empty file") << true;
    QTest::newRow("missing file") << false;
  }

  void storedLocationNotAvailable() {
    QFETCH(bool, emptyFile);
    const QString file = Path("share/lookup.aih");
    QDir().mkpath(Path("share"));
    if (emptyFile) WriteBytes(file, "");
    SaveRegSetting("Settings", "Location", file.toStdString(), kRegistryApplication);
    // The store is filled before loading to show that a failed load leaves empty tables (six
    // slots, no Links), not the tables held before.
    Store() = SampleStore();
    auto form = Loaded("");
    QCOMPARE(LogTexts(),
             std::vector<std::string>{
                 "Settings information is not available on this workstation.\r\nFile: " +
                 file.toStdString()});
    QCOMPARE(Store().FieldDefinitions.size(), std::size_t{6});
    QCOMPARE(Store().LastFieldIndex, std::int16_t{-1});
  }

  // A stored settings file cut short: one report naming it, the window starts empty, and
  // closing it offers no save over that file until something has been changed.
  void storedLocationCutShort_data() {
    QTest::addColumn<bool>("changed");
    QTest::newRow("nothing changed") << false;
    QTest::newRow("a Link added") << true;
  }

  // The last 1000 bytes of a valid file are cut off. Loading reports that the file ends before its
  // records and starts with empty tables.
  void storedLocationCutShort() {
    QFETCH(bool, changed);
    const QString file = Path("lookup.aih");
    const std::string whole = SettingsFileBytes(SampleStore());
    WriteBytes(file, whole.substr(0, whole.size() - 1000));
    SaveRegSetting("Settings", "Location", file.toStdString(), kRegistryApplication);
    // Only the first answer, OK, is taken at start-up. When something has changed, closing uses
    // the rest: Yes to save, the same file, Yes to overwrite, OK to the success message. That
    // makes the four log entries counted below.
    auto form = Loaded("OK\nYes\nfile " + file + "\nYes\nOK\n");
    const auto log = Log();
    QCOMPARE(log.size(), std::size_t{1});
    QCOMPARE(log[0]["title"], "System Error");
    const std::string text = log[0]["text"];
    QVERIFY2(text.find(file.toStdString() + " ends before its records") != std::string::npos,
             text.c_str());
    QCOMPARE(Store().LastFieldIndex, std::int16_t{-1});
    QCOMPARE(Store().LastConnectionIndex, std::int16_t{-1});
    // One Link counts as a change. With nothing changed, closing shows no dialog at all and leaves
    // the shortened file as it was.
    if (changed) {
      Store() = SampleStore();
      Store().LastFieldIndex = 0;
    }
    ClearLog();
    form->close();
    QCOMPARE(Log().size(), changed ? std::size_t{4} : std::size_t{0});
    QCOMPARE(ReadBytes(file),
             changed ? SettingsFileBytes(Store()) : whole.substr(0, whole.size() - 1000));
    // Either way, the stored location still names the damaged file.
    QCOMPARE(GetRegSetting("Settings", "Location", "", kRegistryApplication), file.toStdString());
  }

  void storedLocationLoads() {
    const QString file = Path("lookup.aih");
    SaveSettings(file.toStdString(), SampleStore());
    SaveRegSetting("Settings", "Location", file.toStdString(), kRegistryApplication);
    auto form = Loaded("");
    QVERIFY(LogTexts().empty());
    QCOMPARE(Store().LastFieldIndex, std::int16_t{2});
    QCOMPARE(Store().Connections[0].Name.Trimmed(), std::string("Customers"));
    // Index 1 of the list-type options is listing by AX application.
    QVERIFY(form->optListType[1]->isChecked());
  }

  void loadThenSaveRoundTrips() {
    const QString in = Path("in.aih");
    const QString out = Path("out.aih");
    SaveSettings(in.toStdString(), SampleStore());
    // The answers run in order: OK to the start-up's message (no location is stored yet), the file
    // to load, OK, the file to save to, OK.
    auto form = Loaded("OK\nfile " + in + "\nOK\nfile " + out + "\nOK\n");
    ClearLog();
    form->mnuLoadSettings_Click();
    form->mnuSaveSettings_Click();
    const auto log = Log();
    QCOMPARE(log.size(), std::size_t{4});
    QCOMPARE(log[0]["kind"], "open");
    QCOMPARE(log[0]["title"], "Load Settings Information");
    QCOMPARE(log[0]["filter"], "Settings File|*.aih");
    QCOMPARE(log[1]["text"], "Settings loaded sucessfully.");
    QCOMPARE(log[2]["kind"], "save");
    QCOMPARE(log[2]["title"], "Save Settings Information");
    QCOMPARE(log[2]["filter"], "Settings Information|*.aih");
    QCOMPARE(log[2]["text"], in.toStdString());  // the dialog offers the name chosen last time
    QCOMPARE(log[3]["text"], "Settings saved sucessfully.");
    // Loading and saving again gives the same bytes, and the location then names the file saved
    // last.
    QCOMPARE(ReadBytes(out), ReadBytes(in));
    QCOMPARE(GetRegSetting("Settings", "Location", "", kRegistryApplication), out.toStdString());
  }

  void saveOverExistingFile_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("No keeps file and registry") << "No";
    QTest::newRow("Yes overwrites") << "Yes";
  }

  void saveOverExistingFile() {
    QFETCH(QString, answer);
    const QString file = Path("existing.aih");
    WriteBytes(file, "old contents");
    // The location points at a file that does not exist, so the start-up shows its "not available"
    // message, which the "OK" below answers.
    SaveRegSetting("Settings", "Location", "/elsewhere.aih", kRegistryApplication);
    auto form = Loaded("OK\n");  // the start-up's "not available" message
    Store() = SampleStore();
    // The file dialog's answer comes first. Then come the answer to the overwrite question and OK
    // to the success message that follows a Yes.
    Answers("file " + file + "\n" + answer + "\nOK\n");
    ClearLog();
    form->mnuSaveSettings_Click();
    const auto log = Log();
    // log[0] is the save dialog and log[1] the overwrite question. A No ends the command, with
    // nothing written and the location unchanged.
    QCOMPARE(log[1]["text"], "File already exists.  Do you wish to overwrite?");
    QCOMPARE(log[1]["buttons"], "YesNo");
    if (answer == "No") {
      QCOMPARE(log.size(), std::size_t{2});
      QCOMPARE(ReadBytes(file), std::string("old contents"));
      QCOMPARE(GetRegSetting("Settings", "Location", "", kRegistryApplication),
               std::string("/elsewhere.aih"));
    } else {
      QCOMPARE(log.size(), std::size_t{3});
      QCOMPARE(ReadBytes(file), SettingsFileBytes(SampleStore()));
      QCOMPARE(GetRegSetting("Settings", "Location", "", kRegistryApplication), file.toStdString());
    }
  }

  // The name as typed in the save dialog, and the file that is saved and remembered.
  // Every access key of the main window leads to one control: the menu bar's, the labels'
  // (to their lists), the links' and the check boxes'. The one label caption that stands in
  // two panels taking turns ("Prefix With:" over its list or its text box) counts once.
  void accessKeysAreUnique() {
    // The first '&' in a caption marks its key. Keys are grouped case-insensitively, and a caption
    // is counted once per key. A label caption shared by two alternating panels therefore passes,
    // while two different captions on one key fail.
    auto form = Loaded("OK\n");
    std::map<QChar, QStringList> keys;
    const auto note = [&](const QString& text) {
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      if (amp < 0 || amp + 1 >= text.size()) return;
      const QString caption = QString(text).remove(QLatin1Char('&'));
      QStringList& holders = keys[text.at(amp + 1).toLower()];
      if (!holders.contains(caption)) holders << caption;
    };
    for (QAction* menu : form->menuBar()->actions()) note(menu->text());
    for (QWidget* w : form->findChildren<QWidget*>()) {
      if (auto* label = qobject_cast<QLabel*>(w)) note(label->text());
      if (auto* button = qobject_cast<QAbstractButton*>(w)) note(button->text());
    }
    // Update and Save are the same link's two captions.
    form->lnkAddNew->click();
    note(form->lnkUpdate->text());
    for (const auto& [key, holders] : keys)
      QVERIFY2(holders.size() == 1, qPrintable(holders.join(", ")));
    // Each of these captions must carry some key, besides all keys being distinct.
    for (const char* needed : {"Delete", "New", "Edit", "Test", "Cancel", "Update", "Save"}) {
      const bool keyed = std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
        return k.second.contains(QString::fromLatin1(needed));
      });
      QVERIFY2(keyed, needed);
    }
    QVERIFY(!form->lnkNewConnection->shortcut().isEmpty());
    QVERIFY(!form->lnkEditConnection->shortcut().isEmpty());
    // A label tied to a list must show its key in its caption. A label tied to nothing may go
    // without one.
    QVERIFY(!form->lblApps->buddy() || form->lblApps->text().contains(QLatin1Char('&')));
    // In the File menu too.
    std::map<QChar, int> inMenu;
    auto* fileMenu = form->findChild<QMenu*>(QStringLiteral("mnuFile"));
    QVERIFY(fileMenu);
    // Within the File menu, each key must also be used just once. At least six commands must carry
    // one.
    for (QAction* command : fileMenu->actions()) {
      const QString text = command->text();
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      if (amp >= 0) QCOMPARE(++inMenu[text.at(amp + 1).toLower()], 1);
    }
    QVERIFY(inMenu.size() >= 6);
  }

  // The extension is added only when the file's own name has no dot. The last row has a dot only
  // in its folder and still gets ".aih".
  void saveAddsTheExtensionWhenNoneIsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no extension") << "kbdtest"
                                  << "kbdtest.aih";
    QTest::newRow("the extension") << "kbdtest.aih"
                                   << "kbdtest.aih";
    QTest::newRow("another extension") << "kbdtest.bak"
                                       << "kbdtest.bak";
    QTest::newRow("a dot in the folder only") << "v1.2/kbdtest"
                                              << "v1.2/kbdtest.aih";
  }

  void saveAddsTheExtensionWhenNoneIsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    // The folder with a dot in its name is created, so the last row saves into an existing folder.
    QDir().mkpath(Path("v1.2"));
    auto form = Loaded("OK\n");
    Store() = SampleStore();
    Answers("file " + Path(typed) + "\nOK\n");
    ClearLog();
    form->mnuSaveSettings_Click();
    QCOMPARE(Log().back()["text"], "Settings saved sucessfully.");
    QCOMPARE(ReadBytes(Path(saved)), SettingsFileBytes(SampleStore()));
    // When the extension was added, no file under the typed name must have been created next to
    // the real one.
    QVERIFY(typed == saved || !QFileInfo::exists(Path(typed)));
    QCOMPARE(GetRegSetting("Settings", "Location", "", kRegistryApplication),
             Path(saved).toStdString());
  }

  // The overwrite question is about the file that would be overwritten, extension added.
  void saveAsksBeforeOverwritingTheFileWithTheExtension() {
    // The file exists only under the name with the extension, yet the question is still asked for
    // the bare name typed. Answering No leaves it untouched.
    WriteBytes(Path("kbdtest.aih"), "old contents");
    auto form = Loaded("OK\n");
    Store() = SampleStore();
    Answers("file " + Path("kbdtest") + "\nNo\n");
    ClearLog();
    form->mnuSaveSettings_Click();
    const auto log = Log();
    QCOMPARE(log.size(), std::size_t{2});
    QCOMPARE(log[1]["text"], "File already exists.  Do you wish to overwrite?");
    QCOMPARE(ReadBytes(Path("kbdtest.aih")), std::string("old contents"));
  }

  // OK answers the start-up's message. The two Cancels end the load and the save at their file
  // dialogs, so only those two dialogs are logged. The tables and the empty location are
  // unchanged.
  void cancelledFileDialogsStop() {
    auto form = Loaded("OK\nCancel\nCancel\n");
    Store() = SampleStore();
    ClearLog();
    form->mnuLoadSettings_Click();
    form->mnuSaveSettings_Click();
    QCOMPARE(Log().size(), std::size_t{2});
    QCOMPARE(Store().LastFieldIndex, std::int16_t{2});
    QCOMPARE(GetRegSetting("Settings", "Location", "", kRegistryApplication), std::string());
  }

  // Both file dialogs start at the file named by the stored location.
  void fileDialogsOfferTheSettingsFileInUse() {
    const QString file = Path("share/lookup.aih");
    QDir().mkpath(Path("share"));
    SaveSettings(file.toStdString(), SampleStore());
    SaveRegSetting("Settings", "Location", file.toStdString(), kRegistryApplication);
    auto form = Loaded("Cancel\nCancel\n");
    form->mnuSaveSettings_Click();
    form->mnuLoadSettings_Click();
    const auto log = Log();
    QCOMPARE(log.size(), std::size_t{2});
    QCOMPARE(log[0]["kind"], "save");
    QCOMPARE(log[0]["text"], file.toStdString());
    QCOMPARE(log[1]["kind"], "open");
    QCOMPARE(log[1]["text"], file.toStdString());
  }

  // A settings command that fails changes nothing: not the location, not the tables or the
  // lists, not the file; no success is announced, and a later save writes what was held.
  void failedCommandsChangeNothing_data() {
    QTest::addColumn<QString>("command");  // "load" or "save"
    QTest::addColumn<QString>("target");   // "held", "cut", "text", "empty", "missing", "no folder"
    QTest::addColumn<QString>("message");  // the start of the one message shown
    QTest::newRow("load a held file") << "load"
                                      << "held"
                                      << "System Error";
    QTest::newRow("load a file cut short") << "load"
                                           << "cut"
                                           << "System Error";
    QTest::newRow("load a text file") << "load"
                                      << "text"
                                      << "System Error";
    QTest::newRow("load an empty file") << "load"
                                        << "empty"
                                        << "Settings information is not available";
    QTest::newRow("load a missing file") << "load"
                                         << "missing"
                                         << "Settings information is not available";
    QTest::newRow("save over a held file") << "save"
                                           << "held"
                                           << "System Error";
    QTest::newRow("save into a missing folder") << "save"
                                                << "no folder"
                                                << "System Error";
  }

  // The window starts with a valid file loaded. The bytes of its tables, the connection count and
  // the number of top-level nodes are kept to compare after the failed command.
  void failedCommandsChangeNothing() {
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QString, message);
    const QString current = Path("current.aih");
    SaveSettings(current.toStdString(), SampleStore());
    SaveRegSetting("Settings", "Location", current.toStdString(), kRegistryApplication);
    auto form = Loaded("");
    const std::string held = SettingsFileBytes(Store());
    const int connections = form->lstConnections->count();
    const int nodes = form->TreeView1->topLevelItemCount();
    QVERIFY(connections > 0 && nodes > 0);

    // "held" is a valid settings file that another process keeps locked. "missing" is other.aih,
    // never written. "no folder" is a path whose folders do not exist.
    QString file = Path("other.aih");
    if (target == "held") {
      SettingsStore other;
      other.Connections.resize(1);
      other.LastConnectionIndex = 0;
      other.Connections[0].Name = "Elsewhere";
      SaveSettings(file.toStdString(), other);
    } else if (target == "cut") {
      const std::string whole = SettingsFileBytes(SampleStore());
      WriteBytes(file, whole.substr(0, whole.size() - 1000));
    } else if (target == "text") {
      WriteBytes(file, "Dear all,\nthe settings are on the share.\n");
    } else if (target == "empty") {
      WriteBytes(file, "");
    } else if (target == "no folder") {
      file = Path("no/such/folder/other.aih");
    }
    // Whether the target existed decides whether a save asks to overwrite, and whether its
    // contents must survive.
    const bool existed = QFile::exists(file);
    const std::string before = existed ? ReadBytes(file) : std::string();
    // The wait for a held file is shortened; the holder keeps it past any wait.
    SetHeldFileWait(std::chrono::milliseconds(300));
    // The holder must hold the lock before the command starts; a holder that failed to take it
    // would make the "held" rows test nothing.
    std::optional<LockHolder> holder;
    if (target == "held") {
      holder.emplace(file);
      QVERIFY(holder->Held());
    }
    // No answer is given after the file, or after the overwrite Yes, so the failure's report takes
    // its default.
    Answers("file " + file + "\n" + (command == "save" && existed ? "Yes\n" : ""));
    ClearLog();
    if (command == "load")
      form->mnuLoadSettings_Click();
    else
      form->mnuSaveSettings_Click();
    // The lock is released after the command, so the file can be read back below.
    holder.reset();

    const auto texts = LogTexts();
    // Two entries are the file dialog and the one message. A save over an existing file adds the
    // overwrite question between them, making three.
    QCOMPARE(texts.size(), existed && command == "save" ? std::size_t{3} : std::size_t{2});
    // The one message: the failure's report, or the start-up's word for such a file.
    const auto last = Log().back();
    // A failure's report names itself in the title, while the "not available" word is in the text,
    // so either may match.
    QVERIFY2(QString::fromStdString(last["title"]).startsWith(message) ||
                 QString::fromStdString(last["text"]).startsWith(message),
             texts.back().c_str());
    if (target == "empty" || target == "missing")
      QCOMPARE(texts.back(),
               "Settings information is not available on this workstation.\r\nFile: " +
                   file.toStdString());
    for (const std::string& text : texts)
      QVERIFY2(text.find("sucessfully") == std::string::npos, text.c_str());
    QCOMPARE(GetRegSetting("Settings", "Location", "", kRegistryApplication),
             current.toStdString());
    // The tables held after the failure serialize to the same bytes as before it.
    QCOMPARE(SettingsFileBytes(Store()), held);
    QCOMPARE(form->lstConnections->count(), connections);
    QCOMPARE(form->TreeView1->topLevelItemCount(), nodes);
    QCOMPARE(QFile::exists(file), existed);
    if (existed) QCOMPARE(ReadBytes(file), before);

    // What the window held is what the next save writes.
    const QString after = Path("after.aih");
    // A later save must write exactly what the current file holds, which shows the failed command
    // left the tables intact.
    Answers("file " + after + "\nOK\n");
    form->mnuSaveSettings_Click();
    QCOMPARE(ReadBytes(after), ReadBytes(current));
  }

  // Whatever the scrambled login looks like, it is stored as text and comes back whole.
  void scrambledLoginsThatLookLikeNumbers_data() {
    QTest::addColumn<QString>("scrambled");
    // Each value looks like a number: leading zeros, a sign, a hexadecimal prefix. A reader that
    // took it as a number would lose it.
    for (const char* s : {"000", "1", "-5", "0x1"}) QTest::newRow(s) << QString::fromLatin1(s);
  }

  void scrambledLoginsThatLookLikeNumbers() {
    QFETCH(QString, scrambled);
    // The user name and password are chosen so that what is stored for them is the number-like
    // text itself. The comparison of the raw password value below checks this directly.
    const std::string user = ScrambleText(scrambled.toStdString(), UserNameKey());
    const std::string password = ScrambleText(scrambled.toStdString(), PasswordKey());
    // AX must accept this login, so the application list can fill after the change.
    ax::AddUser(user, password);
    auto form = Loaded("");
    // The two input boxes of the login dialog are answered with the new user name and password.
    Answers(QString::fromLatin1(("text " + user + "\ntext " + password + "\n").c_str()));
    form->mnuChangeLogin_Click();
    QCOMPARE(form->lstApps->count(), 3);
    form->close();
    QCOMPARE(RawRegistryValue("Config", "UID"), ScrambleText(user, "copperfennel"));
    QCOMPARE(RawRegistryValue("Config", "PWD"), ScrambleText(password, "quartzlantern"));
    QCOMPARE(RawRegistryValue("Config", "PWD"), scrambled.toStdString());
    // Two starts in a row: each loads the login stored by the close before it and stores it again,
    // so a value lost or changed would show on the second pass.
    for (int start = 0; start < 2; ++start) {
      form = Loaded("");
      QCOMPARE(form->UserName, user);
      QCOMPARE(form->Password, password);
      QCOMPARE(form->lstApps->count(), 3);  // logged in again
      form->close();
    }
  }

  // While the start-up runs (the splash is up) the commands are refused, and Exit waits for
  // the start-up to end, then closes the window with its question.
  void commandsDuringStartUp() {
    // The empty script is written directly rather than through Answers(), because the installed
    // service wraps the script in WhenMessageShows.
    WriteBytes(Path("answers.txt"), "");
    frmMain form;
    bool splashUp = false;
    std::size_t loggedBeforeExit = 0;
    // The action runs while the start-up shows its first message, with the splash still up. It
    // triggers every command, Exit included, plus a direct load. A log still empty afterwards
    // means none of them opened a dialog during the start-up.
    InstallDialogs(std::make_unique<WhenMessageShows>(
        MakeScriptedDialogs(Path("answers.txt").toStdString()),
        "No settings are configured for this workstation.", [&] {
          splashUp = form.Splash() != nullptr && form.Splash()->isVisible();
          for (QAction* command :
               {form.mnuLoadSettings, form.mnuSaveSettings, form.mnuClearSettings,
                form.mnuChangeLogin, form.mnuAbout, form.mnuExit})
            command->trigger();
          form.mnuLoadSettings_Click();
          loggedBeforeExit = Log().size();
        }));
    form.Form_Load();
    QVERIFY(splashUp);
    QCOMPARE(loggedBeforeExit, std::size_t{0});
    // Exit was only deferred: after the start-up's message, its save question follows once
    // Form_Load is done.
    QCOMPARE(LogTexts(),
             (std::vector<std::string>{"No settings are configured for this workstation.",
                                       "Do you wish to save your settings at this time?"}));
    QVERIFY(form.ShutDown());
    QVERIFY(form.mnuLoadSettings->isEnabled() && form.mnuAbout->isEnabled());
  }

  void clearSettings_data() {
    QTest::addColumn<QString>("answers");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("lastConnection");
    QTest::addColumn<int>("fields");
    QTest::addColumn<int>("lastField");
    // With the Links cleared, the Link table ends with 11 slots and no last Link. Connections
    // change only on a second Yes, and a first No leaves both tables as loaded.
    QTest::newRow("links only") << "Yes\nNo\n" << 4 << 1 << 11 << -1;
    QTest::newRow("links and connections") << "Yes\nYes\n" << 11 << -1 << 11 << -1;
    QTest::newRow("refused") << "No\n" << 4 << 1 << 5 << 2;
  }

  void clearSettings() {
    QFETCH(QString, answers);
    QFETCH(int, connections);
    QFETCH(int, lastConnection);
    QFETCH(int, fields);
    QFETCH(int, lastField);
    const QString file = Path("lookup.aih");
    SaveSettings(file.toStdString(), SampleStore());
    SaveRegSetting("Settings", "Location", file.toStdString(), kRegistryApplication);
    auto form = Loaded("");
    // The store is set again after loading, so each row starts from the sample tables regardless
    // of what the start-up did.
    Store() = SampleStore();
    Answers(answers);
    ClearLog();
    form->mnuClearSettings_Click();
    const auto log = Log();
    QCOMPARE(log[0]["text"], "Are you sure you want to clear all settings?");
    QCOMPARE(log[0]["title"], "Clear Settings");
    // The question about connections comes only after the first question was answered Yes.
    if (log.size() > 1) {
      QCOMPARE(log[1]["text"], "Do you also want to clear all ODBC server connection settings?");
      QCOMPARE(log[1]["title"], "Clear ODBC Server Settings");
    }
    QCOMPARE(static_cast<int>(Store().Connections.size()), connections);
    QCOMPARE(static_cast<int>(Store().LastConnectionIndex), lastConnection);
    QCOMPARE(static_cast<int>(Store().FieldDefinitions.size()), fields);
    QCOMPARE(static_cast<int>(Store().LastFieldIndex), lastField);
    // Neither the file nor the registry is touched.
    QCOMPARE(ReadBytes(file), SettingsFileBytes(SampleStore()));
  }

  void changeLogin() {
    auto form = Loaded("");
    QCOMPARE(form->lstApps->count(), 3);
    // This application is added after the start-up, so only a reload after a new login lists it.
    ax::AddApp("Beta", 9, {"X"});
    frmLogin* login = form->LoginDialog();
    // OK without a password leaves the dialog open (it takes the boxes again); then a good
    // login reloads the list.
    Answers("text boss\ntext \ntext boss\ntext pw2\n");
    ClearLog();
    form->mnuChangeLogin_Click();
    auto log = Log();
    QCOMPARE(log.size(), std::size_t{4});
    QCOMPARE(log[0]["kind"], "input");
    QCOMPARE(log[0]["title"], "Login to ApplicationXtender");
    QCOMPARE(log[0]["text"], "User Name:");
    QCOMPARE(log[1]["text"], "Password:");
    QCOMPARE(log[3]["answer"], "***");  // shown as the box shows it
    QVERIFY(login->LoginSucceeded);
    QVERIFY(!login->isVisible());
    QCOMPARE(form->UserName, std::string("boss"));
    QCOMPARE(form->Password, std::string("pw2"));
    QCOMPARE(form->lstApps->count(), 4);
    // The list is reloaded and sorted: archive, Beta, Invoices, zeta.
    QCOMPARE(form->lstApps->itemText(1), QStringLiteral("Beta"));
    QVERIFY(form->optListType[1]->isChecked());
    QCOMPARE(login->txtPassword->echoMode(), QLineEdit::Password);

    // Reopened, it shows what was typed last; Cancel changes nothing.
    Answers("OK\nCancel\n");
    ClearLog();
    form->mnuChangeLogin_Click();
    log = Log();
    QCOMPARE(log.size(), std::size_t{2});
    QCOMPARE(log[0]["answer"], "boss");
    QCOMPARE(log[1]["answer"], "Cancel");
    QVERIFY(!login->LoginSucceeded);
    QCOMPARE(form->UserName, std::string("boss"));
    QCOMPARE(form->lstApps->count(), 4);

    // A refused login keeps the list and the new login, which is the one stored at exit.
    Answers("text nobody\ntext wrong\n");
    form->mnuChangeLogin_Click();
    QCOMPARE(form->UserName, std::string("nobody"));
    QCOMPARE(form->lstApps->count(), 4);
    Answers("");
    form->close();
    QCOMPARE(RawRegistryValue("Config", "UID"), ScrambleText("nobody", "copperfennel"));

    // With AX out of reach the list is cleared.
    QVERIFY(QFile::remove(Path("ax/ax.db")));
    Answers("OK\ntext pw2\n");
    form->mnuChangeLogin_Click();
    QCOMPARE(form->lstApps->count(), 0);
  }

  // Every menu command ends by itself when nobody answers: each of its dialogs, the login and
  // the about box included, takes its default.
  void commandsEndUnanswered() {
    // Each command is started with an empty script, so every dialog it shows takes its default,
    // and each must log at least one dialog. After the loop the log holds only the about box's
    // single message.
    auto form = Loaded("");
    for (QAction* command : {form->mnuLoadSettings, form->mnuSaveSettings, form->mnuClearSettings,
                             form->mnuChangeLogin, form->mnuAbout}) {
      Answers("");
      ClearLog();
      command->trigger();
      QVERIFY2(!Log().empty(), qPrintable(command->objectName()));
    }
    const auto log = Log();
    QCOMPARE(log.size(), std::size_t{1});
    QCOMPARE(log[0]["kind"], "message");
    QCOMPARE(log[0]["title"], "About AX Trelawneyquill");
    QVERIFY(QString::fromStdString(log[0]["text"]).startsWith("This program group intergrates"));
    // An unanswered login dialog leaves the login that was loaded.
    QCOMPARE(form->UserName, std::string("ihgrz"));
  }

  void helpTexts() {
    auto form = Loaded("");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->frmProperties->show();
    // Focus events are delivered through the event loop, so the help text is waited for, not
    // checked at once.
    form->lstApps->setFocus();
    QTRY_COMPARE(form->HelpLabel->Text(),
                 QStringLiteral("This will allow you to choose the AX Application you would like "
                                "this Link to be associated with."));
    // A synthetic Enter event stands for the mouse moving onto a control.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(form->optDataFormat[2], &enter);
    QCOMPARE(form->HelpLabel->Text(),
             QStringLiteral("This means you do not want information to be returned if the field "
                            "is Equal to a value."));
    // An option without a text of its own leaves the bar as it was.
    QApplication::sendEvent(form->optSuffixType[0], &enter);
    QVERIFY(form->HelpLabel->Text().startsWith("This means you do not want"));
    emit form->lnkAddNew->hovered();
    QCOMPARE(form->HelpLabel->Text(),
             QStringLiteral("Click this to create a new Link. This is where you get started."));
    // A long text scrolls; a short one stands still and no timer runs.
    QApplication::sendEvent(form->TreeView1->viewport(), &enter);
    QVERIFY(form->HelpLabel->Text().startsWith("This list will display all of the"));
    QVERIFY(form->HelpLabel->IsScrolling());
    // An offset that moves over time shows the scroll timer is running. Setting a short text must
    // stop it.
    const int before = form->HelpLabel->Offset();
    QTRY_VERIFY(form->HelpLabel->Offset() != before);
    form->HelpLabel->SetText("Short");
    QVERIFY(!form->HelpLabel->IsScrolling());
  }

  // The help bar shows on keyboard focus what it shows on hover: the links', the options' and
  // the boxes' that show theirs through a viewport.
  void helpFollowsKeyboardFocus() {
    auto form = Loaded("");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The properties panel and the controls tested below start hidden or disabled, so they are
    // shown or enabled to be able to take focus.
    form->frmProperties->show();
    form->txtSQLStatement->show();
    form->lnkCheckSql->show();
    form->lnkTest->setEnabled(true);
    const std::pair<QWidget*, const char*> cases[] = {
        {form->lnkAddNew, "Click this to create a new Link."},
        {form->TreeView1, "This list will display all of the"},
        {form->lnkNewConnection, "This will allow you to connect to another ODBC"},
        {form->txtSQLStatement, "This will allow you to enter a SQL statement"},
        {form->lnkCheckSql, "This will repopulate the 'Get Data From'"},
        {form->lnkTest, "This will ask you for a key value"},
        {form->optDataFormat[1], "Choose this if you would like to return just one"},
        {form->lstConnections, "Select the ODBC datasource"},
    };
    // The bar is reset to a short text before each focus change. A help text left over from the
    // previous control therefore cannot pass the check.
    for (const auto& [control, help] : cases) {
      form->HelpLabel->SetText("Short");
      control->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY2(form->HelpLabel->Text().startsWith(QString::fromLatin1(help)),
                   qPrintable(control->objectName() + ": " + form->HelpLabel->Text()));
    }
  }

  void splashPicture_data() {
    // A WxH shape writes a filled picture of that size, and "empty" writes a zero-byte file.
    QTest::addColumn<QString>("jpg");  // "" none, "empty", or "WxH"
    QTest::addColumn<QString>("bmp");
    QTest::addColumn<QString>("shown");  // the file taken, "" for the built-in picture
    QTest::addColumn<QSize>("size");
    // The splash is sized to the picture plus 3 pixels each way: 200 x 100 gives 203 x 103, and
    // 120 x 60 gives 123 x 63.
    QTest::newRow("jpeg before bitmap") << "200x100"
                                        << "120x60"
                                        << "usersplash.jpg" << QSize(203, 103);
    QTest::newRow("empty jpeg counts as missing") << "empty"
                                                  << "120x60"
                                                  << "usersplash.bmp" << QSize(123, 63);
    QTest::newRow("no picture") << ""
                                << ""
                                << "" << QSize();
  }

  void splashPicture() {
    QFETCH(QString, jpg);
    QFETCH(QString, bmp);
    QFETCH(QString, shown);
    QFETCH(QSize, size);
    const auto make = [this](const QString& name, const QString& shape, const char* format) {
      if (shape.isEmpty()) return;
      if (shape == "empty") {
        WriteBytes(Path(name), "");
        return;
      }
      const QStringList wh = shape.split('x');
      QImage image(wh[0].toInt(), wh[1].toInt(), QImage::Format_RGB32);
      image.fill(Qt::darkGreen);
      QVERIFY(image.save(Path(name), format));
    };
    make("usersplash.jpg", jpg, "JPG");
    make("usersplash.bmp", bmp, "BMP");
    // The splash looks for its pictures in the given folder. It is held by a QPointer because
    // closing deletes it, which the null checks below wait for.
    QPointer<frmSplash> splash = new frmSplash(nullptr, dir_->path().toStdString());
    QCOMPARE(splash->lblVersion->text(), QStringLiteral("Version 3.0.8"));
    if (shown.isEmpty()) {
      QVERIFY(splash->PictureFile.isEmpty());
      QVERIFY(!splash->Frame1->isHidden());
      QVERIFY(!splash->Picture1->pixmap().isNull());
    } else {
      QCOMPARE(splash->PictureFile, Path(shown));
      QVERIFY(splash->Frame1->isHidden());
      QCOMPARE(splash->size(), size);
    }
    splash->show();
    // A typing key closes it; a key that types nothing does not.
    QTest::keyClick(splash.data(), Qt::Key_Shift);
    QVERIFY(splash->isVisible());
    QTest::keyClick(splash.data(), Qt::Key_Escape);
    QTRY_VERIFY(splash.isNull());
  }

  void splashClosesOnClick() {
    QPointer<frmSplash> splash = new frmSplash(nullptr, dir_->path().toStdString());
    splash->show();
    // A click on a label closes it, not only a click on the splash window itself.
    QTest::mouseClick(splash->lblPlatform, Qt::LeftButton);
    QTRY_VERIFY(splash.isNull());
  }

  void aboutBox() {
    frmAbout about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About AX Trelawneyquill"));
    QCOMPARE(about.lblTitle->text(), QStringLiteral("AX Trelawneyquill"));
    QCOMPARE(about.lblVersion->text(), QStringLiteral("Version 3.0.8"));
    QVERIFY(about.lblDescription->text().startsWith(
        "This program group intergrates ODBC database lookup features into your existing Legato "
        "ApplicationXtender product."));
    QCOMPARE(about.cmdSysInfo->text(), QStringLiteral("&System Info..."));
  }

  void systemInfo_data() {
    QTest::addColumn<QString>("path");      // value PATH of ...\Shared Tools\MSINFO
    QTest::addColumn<QString>("location");  // value MSINFO of ...\Shared Tools Location
    QTest::addColumn<bool>("withProgram");  // MSINFO32.EXE in that folder
    QTest::addColumn<QString>("logged");    // "start <path>" or the message
    QTest::newRow("program path") << "/usr/bin/sysinfo"
                                  << "" << false << "start /usr/bin/sysinfo";
    // The drive-letter folder is found as "c/Tools" under the machine directory, where the program
    // file is created below.
    QTest::newRow("folder with the program") << ""
                                             << "C:\\Tools" << true << "start c/Tools/MSINFO32.EXE";
    QTest::newRow("folder without the program")
        << ""
        << "C:\\Tools" << false << "System Information Is Unavailable At This Time";
    QTest::newRow("nothing") << ""
                             << "" << false << "System Information Is Unavailable At This Time";
  }

  void systemInfo() {
    QFETCH(QString, path);
    QFETCH(QString, location);
    QFETCH(bool, withProgram);
    QFETCH(QString, logged);
    // Each registry value is written only for the rows that give one, so the other rows find it
    // missing.
    if (!path.isEmpty())
      WriteRegistryValue(HKEY_LOCAL_MACHINE, R"(SOFTWARE\Microsoft\Shared Tools\MSINFO)", "PATH",
                         path.toStdString());
    if (!location.isEmpty())
      WriteRegistryValue(HKEY_LOCAL_MACHINE, R"(SOFTWARE\Microsoft\Shared Tools Location)",
                         "MSINFO", location.toStdString());
    if (withProgram) {
      QDir().mkpath(Path("c/Tools"));
      WriteBytes(Path("c/Tools/MSINFO32.EXE"), "program");
    }
    frmAbout about;
    // Starting system information logs exactly one entry: either a start of the program it found,
    // or the message that none is available.
    about.StartSysInfo();
    const auto log = Log();
    QCOMPARE(log.size(), std::size_t{1});
    if (logged.startsWith("start ")) {
      QCOMPARE(log[0]["kind"], "start");
      // The full path starts in the temporary directory, so only its end is compared.
      QVERIFY2(QString::fromStdString(log[0]["text"]).endsWith(logged.mid(6)),
               log[0]["text"].get<std::string>().c_str());
    } else {
      QCOMPARE(log[0]["kind"], "message");
      QCOMPARE(QString::fromStdString(log[0]["text"]), logged);
    }
  }

  // The 20 ms timer is stopped so that ticks are driven by hand, 3000 of them, and each step is
  // checked.
  void busyWindowColourWalk() {
    frmPleaseWait wait;
    QCOMPARE(wait.windowTitle(), QStringLiteral("Please Wait"));
    QCOMPARE(wait.Label1->text(), QStringLiteral("Please Wait For Your Requested Task To Finish."));
    QCOMPARE(wait.Timer1->interval(), 20);
    QVERIFY(wait.Timer1->isActive());
    wait.Timer1->stop();
    // Starting values lie between 2 and 207.
    for (auto v : wait.Value) QVERIFY(v >= 2 && v <= 207);
    // Every channel turns back near 5 and near 250, and never leaves [2, 260].
    std::array<bool, 3> turnedDown{}, turnedUp{};
    std::array<bool, 3> was = wait.Up;
    for (int tick = 0; tick < 3000; ++tick) {
      wait.Timer1_Timer();
      for (int c = 0; c < 3; ++c) {
        QVERIFY(wait.Value[c] >= 2 && wait.Value[c] <= 260);
        if (was[c] && !wait.Up[c]) turnedDown[c] = true;
        if (!was[c] && wait.Up[c]) turnedUp[c] = true;
        was[c] = wait.Up[c];
      }
    }
    for (int c = 0; c < 3; ++c) QVERIFY(turnedDown[c] && turnedUp[c]);
    // A channel may pass 255 within its range, so the label's colour is compared with the value
    // limited to 255.
    const QColor colour = wait.Label1->palette().color(QPalette::WindowText);
    QCOMPARE(colour.red(), std::min<int>(wait.Value[frmPleaseWait::kRed], 255));
    QCOMPARE(colour.blue(), std::min<int>(wait.Value[frmPleaseWait::kBlue], 255));
  }
};

}  // namespace tq

// Builds the test program's main with a Qt application object. The moc include that follows
// supplies the meta-object code the Q_OBJECT class in this .cpp file needs.
QTEST_MAIN(tq::frmMainTest)
#include "frmMain_test.moc"
