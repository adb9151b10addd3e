// frmMain, "Configure ODBC Lookup": the configuration program's one working window. The
// left half lists the Links by AX application in a tree with New, Edit and Delete under it;
// the right half is the link editor, hidden until a Link is opened; a scrolling help bar runs
// along the bottom. The window owns the state its parts share (the AX login, the chosen
// connection, the Link selected or being edited) and the settings commands of its menus.
//
// Its routines live in one file per concern: frmMain.cpp (layout, start-up and shut-down,
// settings commands, AX login, help texts), frmMain_LinkEditor.cpp (New/Edit/Update/Cancel/
// Delete and loading a Link into the editor), frmMain_Tree.cpp (the mapping tree),
// frmMain_Odbc.cpp (connections, tables, columns and the SQL check) and
// frmMain_Errors.cpp (ShowError).
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/HelpBar.h"
#include "config/LinkButton.h"
#include "config/frmSplash.h"
#include "shared/platform/ComError.h"
#include "shared/settings/EditSession.h"
#include "shared/settings/LinkDraft.h"
#include "shared/settings/SettingsMerge.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

class frmLogin;
class frmODBCLogon;
namespace ax {
class Database;
}

class frmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit frmMain(QWidget* parent = nullptr);
  ~frmMain() override;

  // ---- State shared by the window's parts ----
  std::string UserName;  // the AX login used whenever the window logs in
  std::string Password;
  std::int16_t CurrentCommand = -1;  // index into Connections of the chosen connection
  std::int16_t CurrentFieldID = 0;   // index into FieldDefinitions of the Link in hand
  // True while a stored Link is open in the editor.
  bool EditInProgress() const { return session_.State() == EditState::kStoredLink; }

  // ---- Start-up and the menu commands ----
  // Loads the window: splash, stored login, AX application list, the stored settings, at
  // least 3 seconds in all while window messages run. While it runs (the splash is up) the
  // menu commands are refused, and Exit or a close waits for the load to end.
  void Form_Load();
  // True once the shut-down has run and the window has closed.
  bool ShutDown() const { return shutDown_; }
  void mnuClearSettings_Click();
  void mnuLoadSettings_Click();
  void mnuSaveSettings_Click() { SaveSettingsCommand(); }
  // Checks every Link the window holds and lists those with a problem (frmCheckLinks).
  void mnuCheckLinks_Click();
  void mnuChangeLogin_Click();
  void mnuExit_Click();
  void mnuAbout_Click();
  // Selecting "List By AX Application" (by a click or by code).
  void optListType_Click(int index);

  // ---- Link editor ----
  // The editor edits a draft of the Link (LinkDraft): the controls show the draft, and each
  // choice a person makes goes to it. The handlers named _Click are a person's choices.
  void RefreshItemDisplay();
  void ClearLists();
  void lnkAddNew_Click();
  void lnkEdit_Click();
  void lnkUpdate_Click() {
    if (BeginCommand(EditCommand::kUpdate)) UpdateLink();
  }
  // Update: stores the draft when it is complete and returns to browsing; otherwise one
  // message names what is missing and nothing changes (false).
  bool UpdateLink();
  void lnkCancel_Click();
  void lnkDelete_Click();
  // Looks a key up with the Link as the editor holds it now; shows the way, stores nothing.
  void lnkTest_Click();
  void lstApps_Click();
  void lstReferenceField_Click();
  void lstAXField_Click();
  void lstSearchField_Click();
  void lstODBCFields_Click();
  void lstAXField_Prefix_Click();
  void lstAxField_Suffix_Click();
  // The draft in hand while a Link is being edited or entered; none while browsing.
  const std::optional<LinkDraft>& Draft() const { return session_.Draft(); }
  // The edit session: the state of the editor and a list's pending keyboard step.
  const EditSession& Session() const { return session_; }
  // A person's choice of item `index` of `list`: chosen, and its handler runs, also when it
  // was chosen already (as the list's click did).
  static void ChooseItem(QComboBox* list, int index);
  void optDataFormat_Click(int index);
  void optPrefixType_Click(int index);
  void optSuffixType_Click(int index);
  void optApplyFormatting_Click();
  void optUseTable_Click(int index);

  // ---- Mapping tree ----
  void RefreshTotalList(std::int16_t listType);
  void TreeView1_NodeClick(QTreeWidgetItem* node);
  void TreeView1_DblClick();

  // ---- Connections, tables, columns ----
  void RefreshConnectionList();
  void lstConnections_Click();
  void lstODBCTables_Click();
  void lnkCheckSql_Click();
  void lnkNewConnection_Click();
  void lnkEditConnection_Click();

  // ---- Errors ----
  // Shows a trapped error and returns when the person has closed the report.
  void ShowError(std::int32_t number, const std::string& description, const std::string& source);
  void ShowError(const ComError& error);
  // The window's one failure rule for a step of a routine: a failure that `answer` knows is
  // answered there and ends the routine (false); any other goes to ShowError and the routine
  // goes on with its next step (true).
  using FailureAnswer = std::function<bool(const ComError&)>;
  bool Resume(const std::function<void()>& step, const FailureAnswer& answer = {});
  // Runs a step whose failure is passed over without a word.
  static void Quietly(const std::function<void()>& step);
  // The Link and the connection in hand; raise 9 outside the table, as an array did.
  FieldDefinition& LinkInHand();
  ConnectionRecord& ConnectionInHand();

  // Selects an option by code the way a click does: checked, and its handler runs (also when
  // it was checked already).
  void SelectOption(QRadioButton* option);
  void SetApplyFormatting(bool checked);

  // The controls in creation order, as the error report lists them: name, index (-1 outside
  // a control array) and widget.
  struct ControlEntry {
    QString name;
    int index;
    QWidget* widget;
  };
  const std::vector<ControlEntry>& Controls() const { return controls_; }
  // The login dialog, created on first use and kept (it remembers what was typed).
  frmLogin* LoginDialog();
  // The splash while the load runs; null once it is unloaded.
  frmSplash* Splash() const { return splash_; }

  // ---- Controls ----
  QGroupBox* Frame5;
  std::array<QRadioButton*, 2> optListType{};
  QTreeWidget* TreeView1;
  LinkButton* lnkDelete;
  LinkButton* lnkAddNew;
  LinkButton* lnkEdit;
  QGroupBox* frmProperties;
  QLabel* lblApps;
  QComboBox* lstApps;
  QLabel* lblReferenceField;
  QComboBox* lstReferenceField;
  QLabel* lblConnections;
  QComboBox* lstConnections;
  LinkButton* lnkNewConnection;
  LinkButton* lnkEditConnection;
  std::array<QRadioButton*, 2> optUseTable{};
  LinkButton* lnkCheckSql;
  QComboBox* lstODBCTables;
  QPlainTextEdit* txtSQLStatement;
  QLabel* lblSearchField;
  QComboBox* lstSearchField;
  QLabel* lblODBCFields;
  QComboBox* lstODBCFields;
  std::array<QRadioButton*, 3> optDataFormat{};
  QLineEdit* txtDataFormat;
  QLabel* lblAXField;
  QComboBox* lstAXField;
  std::array<QRadioButton*, 2> optPrefixType{};
  QWidget* frmPrefix_FieldSelection;
  QComboBox* lstAXField_Prefix;
  QWidget* frame_PrefixField_Text;
  QLineEdit* txtAxField_Prefix;
  std::array<QRadioButton*, 2> optSuffixType{};
  QWidget* frmSuffix_FieldSelection;
  QComboBox* lstAxField_Suffix;
  QWidget* frame_SuffixField_Text;
  QLineEdit* txtAXField_Suffix;
  QCheckBox* optApplyFormatting;
  QLineEdit* txtFieldFormat;
  LinkButton* lnkCancel;
  LinkButton* lnkUpdate;
  LinkButton* lnkTest;
  HelpBar* HelpLabel;

  // Menus
  QAction* mnuClearSettings;
  QAction* mnuLoadSettings;
  QAction* mnuSaveSettings;
  QAction* mnuCheckLinks;
  QAction* mnuChangeLogin;
  QAction* mnuExit;
  QAction* mnuAbout;

  // Sizes in twips (1/1440 inch).
  static constexpr int kWidthTwips = 11025;
  static constexpr int kHeightTwips = 7470;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateMenus();
  void CreateControls();
  void ConnectHandlers();
  void SetHelpTexts();
  // Registers a control under its name (and array index) for people, tools and the report.
  template <typename W>
  W* Add(W* control, const QString& name, const QString& accessibleName, int index = -1);
  QComboBox* NewList(QWidget* parent, const QString& name, QLabel* label);
  // The empty tables of a first start: six records each, both counters -1.
  void EmptyStartUpState();
  // Save Settings; false when it stopped because the Link in the editor could not be stored.
  bool SaveSettingsCommand();
  void LoadAxApplications();
  // Lists the applications of a logged-in AX database in lstApps; leaves the list as it is
  // when the login did not succeed.
  void ListAxApplications(ax::Database& database);
  // The steps of Form_Load, from the splash to the first help text.
  void LoadWindow(const QElapsedTimer& loadClock);
  // Runs window messages until `clock` has run for `total` milliseconds.
  static void LetMessagesRunUntil(const QElapsedTimer& clock, qint64 total);

  // ---- Link editor and mapping tree ----
  // Refuses, with a message, a text of the editor that the ANSI code page cannot hold.
  bool EditorTextsStorable();
  // Refuses, with the same message, a column chosen in `list` whose name the code page cannot
  // hold; the column lists then show the draft's choices again. True when refused.
  bool RefuseUnstorableChoice(QComboBox* list, const QString& caption);
  bool RefuseUnstorableTable();
  // Fills every control of the editor from the draft, listing the application's fields, the
  // connection's tables and the table's or statement's columns afresh.
  void ShowDraft();
  // The table or statement part: the mode, the table's or statement's controls and, when
  // `listColumns`, the columns listed afresh; then the column choices.
  void ShowSourceFromDraft(bool listColumns);
  void ShowColumnChoices();
  // The connection part: the draft's connection chosen in the list, its tables listed afresh,
  // then the table or statement and its columns.
  void ShowConnectionFromDraft();
  // Lists the AX fields of the application chosen in lstApps (one AX login).
  void ListAppFields();
  // Every command that touches the edit asks the session first: a pending keyboard step is
  // made, then, where the session says so, "Do you wish to save your changes?" is asked once
  // (Yes runs Update, No drops the edit). False when the command must not go on: a refused
  // Update keeps the edit, or the command has nothing to do now. `answeredYes`, when given,
  // learns whether the question was answered Yes.
  bool BeginCommand(EditCommand command, bool* answeredYes = nullptr);
  // Makes the pending keyboard step of `list`: its handler runs as for a click.
  void MakeStep(SteppedList list);
  // Drops the edit and returns to browsing; a new Link gives back nothing, it took no record.
  void DropEdit();
  // The list a keyboard step on `watched` belongs to, if it is one of the stepped lists.
  std::optional<SteppedList> SteppedListOf(const QObject* watched) const;
  // The draft in hand; null while browsing.
  LinkDraft* draft() { return session_.MutableDraft(); }
  const LinkDraft* draft() const { return session_.Draft() ? &*session_.Draft() : nullptr; }
  EditSession session_;
  bool showingDraft_ = false;              // the controls are being filled: no person's choice
  std::optional<std::int32_t> listedApp_;  // the application whose fields the lists hold
  // Test is available while the controls name a connection, a table or query, a search
  // column and a source column.
  void UpdateTestAvailability();
  // Adds a node under `parentKey` (empty: top level); throws ComError for a missing parent or
  // a key already in the tree, as the tree control did.
  QTreeWidgetItem* AddTreeNode(const QString& parentKey, const QString& key, const QString& text,
                               const QString& image);
  void SetNodeImage(QTreeWidgetItem* node, const QString& image);
  void ReturnToBrowsing();
  // After a rebuild: opens the application node of `appId` and selects the node of Link
  // `link` in it (or the application node itself when the Link has none).
  void ShowStoredLink(std::int16_t appId, std::int16_t link);
  // The statement box as the record holds it (CR LF line breaks) and as it was loaded.
  std::string StatementFromBox() const;
  void SetStatementBox(const std::string& stored);
  // Keeps the statement box within the record's 1,024 characters (a line break counts two).
  void LimitStatementBox();
  QString loadedStatement_;      // the box's text as RefreshItemDisplay put it there
  std::string storedStatement_;  // and the record's text it came from
  bool rebuildingTree_ = false;
  bool axUnreachableTold_ = false;  // the tree said once that AX lists no application
  QTreeWidgetItem* currentBeforePress_ = nullptr;
  // A stepped list under the arrow keys (or the wheel): each step only moves the choice, held
  // by the session as pending; it is made at Enter, when the focus leaves, or before any command.
  bool stepping_ = false;
  std::vector<QTreeWidgetItem*> treeNodes_;  // in order of addition: position = index + 1
  std::map<QString, QTreeWidgetItem*> treeKeys_;
  std::size_t openedNode_ = 0;  // position of the application node opened last; 0 none

  // ---- ODBC lists: the tables and columns of the chosen connection, the connection dialog ----
  // Lists the chosen connection's tables; false when the connection could not be listed.
  bool RefreshOdbcLists();
  // Lists the columns of the table or statement the editor shows.
  void UpdateOdbcFieldList();
  // Empties the column lists, and the table list with them when asked.
  void ClearOdbcLists(bool tablesToo);
  // The connection dialog, loaded on first use. Edit keeps it loaded (it then offers what it
  // held last time); New unloads it after each use.
  frmODBCLogon* OdbcLogon();
  void UnloadOdbcLogon();
  frmODBCLogon* odbcLogon_ = nullptr;

  std::vector<ControlEntry> controls_;
  std::map<QObject*, QString> focusHelp_;
  std::map<QObject*, QString> hoverHelp_;
  QPointer<frmSplash> splash_;
  frmLogin* login_ = nullptr;
  // What the file dialogs offer: the name chosen last time, else the settings file in use.
  std::string OfferedSettingsFile() const;
  QString lastSettingsFile_;
  bool loading_ = false;         // Form_Load is running
  bool closeAfterLoad_ = false;  // Exit or a close came while it ran
  bool shutDown_ = false;
  // The settings file bytes of the empty tables a failed start-up load left; none otherwise.
  std::optional<std::string> unloadedSettings_;
  // What was last loaded from or saved to the settings file: a save there merges from it.
  SettingsBase settingsBase_;
};

}  // namespace tq
