// frmMain: layout, start-up and shut-down, the settings commands, the AX login and the help
// texts. The link editor, the tree, the ODBC lists and the error report have files of their
// own (see frmMain.h).
#include "config/frmMain.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>

#include "config/ControlNames.h"
#include "config/ListBox.h"
#include "config/MakerSettings.h"
#include "config/frmAbout.h"
#include "config/frmLogin.h"
#include "config/frmSplash.h"
#include "config/modApplicationXtender.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/lookup/LinkNames.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/qt/AccessibleInterfaces.h"
#include "shared/platform/qt/BusyGuard.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/basRegistry.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace tq {

namespace {

// A settings file typed without an extension gets ".aih", as the file dialog's filter shows
// only such files: "kbdtest" saved as it stands would be hidden from every later Load. A dot
// in a folder's name is no extension.
std::string WithSettingsExtension(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (name.empty() || name.find('.') != std::string::npos) return file;
  return file + ".aih";
}

const char* const kTitle = "AX Trelawneyquill";
const char* const kFirstHelpText =
    "This box will display help and information about the option or item under the mouse "
    "pointer. As you move the mouse over, or select different items, this box will display "
    "additional information about it.";

// The fixed-pitch font of the table list and the query box ("Courier New" 8.25).
QFont TableFont() { return WindowsFont(QStringLiteral("Courier New"), 8.25); }

DialogAnswer Ask(const std::string& text, const std::string& title = kTitle) {
  return CurrentDialogs().Message(text, title, DialogButtons::YesNo, DialogIcon::Question);
}

void Tell(const std::string& text, DialogIcon icon = DialogIcon::None) {
  CurrentDialogs().Message(text, kTitle, DialogButtons::OK, icon);
}

// A settings file that is missing or empty, at start-up or chosen in Load Settings.
void TellNotAvailable(const std::string& file) {
  Tell("Settings information is not available on this workstation.\r\nFile: " + file);
}

}  // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
  NameWindow(this, QStringLiteral("frmMain"), QStringLiteral("Configure ODBC Lookup"),
             QStringLiteral("Defines the connections to data sources, and the Links that fill AX "
                            "index fields from them."));
  // Fixed size, no maximize button.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  CreateMenus();
  CreateControls();
  ConnectHandlers();
  SetHelpTexts();
  setFixedSize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));
}

frmMain::~frmMain() = default;

template <typename W>
W* frmMain::Add(W* control, const QString& name, const QString& accessibleName, int index) {
  // Described by SetHelpTexts once every control is made.
  NameControl(control, ControlName(name, index), accessibleName, QString());
  controls_.push_back({name, index, control});
  return control;
}

QComboBox* frmMain::NewList(QWidget* parent, const QString& name, QLabel* label) {
  auto* list = new QComboBox(parent);
  list->setEditable(false);
  list->setInsertPolicy(QComboBox::NoInsert);
  if (label) label->setBuddy(list);
  return Add(list, name, label ? label->text() : name);
}

void frmMain::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  NameControl(file, QStringLiteral("mnuFile"), file->title(),
              QStringLiteral("The settings file, the Link check, the AX login, and Exit."));
  mnuClearSettings = file->addAction(QStringLiteral("Cl&ear Settings"));
  mnuLoadSettings = file->addAction(QStringLiteral("&Load Settings"));
  mnuSaveSettings = file->addAction(QStringLiteral("&Save Settings"));
  mnuCheckLinks = file->addAction(QStringLiteral("Chec&k Links"));
  mnuCheckLinks->setObjectName(QStringLiteral("mnuCheckLinks"));
  mnuCheckLinks->setStatusTip(
      QStringLiteral("Checks every Link against AX and its data source, without looking anything "
                     "up, and lists the Links with a problem."));
  file->addSeparator();
  mnuChangeLogin = file->addAction(QStringLiteral("Change &AX Login"));
  file->addSeparator();
  mnuExit = file->addAction(QStringLiteral("E&xit"));
  mnuAbout = menuBar()->addAction(QStringLiteral("&About"));
  mnuClearSettings->setObjectName(QStringLiteral("mnuClearSettings"));
  mnuLoadSettings->setObjectName(QStringLiteral("mnuLoadSettings"));
  mnuSaveSettings->setObjectName(QStringLiteral("mnuSaveSettings"));
  mnuChangeLogin->setObjectName(QStringLiteral("mnuChangeLogin"));
  mnuExit->setObjectName(QStringLiteral("mnuExit"));
  mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
  NameControl(menuBar(), QStringLiteral("MenuBar"), QStringLiteral("Menu"),
              QStringLiteral("The program's commands: the settings file, the Link check, the AX "
                             "login, Exit, and About."));
  // What each command does, read with its name (the status bar shows it too).
  const std::pair<QAction*, const char*> commands[] = {
      {mnuClearSettings,
       "Empties the window of every Link and, when you agree a second time, of every "
       "connection. The settings file changes only when you save."},
      {mnuLoadSettings,
       "Loads the Links and connections of a settings file you choose, in place of those the "
       "window holds."},
      {mnuSaveSettings, "Saves the window's Links and connections to a settings file you choose."},
      {mnuCheckLinks, nullptr},
      {mnuChangeLogin, "Logs in to AX as another user and lists that user's applications."},
      {mnuExit, "Closes the program; it asks first whether to save the settings."},
      {mnuAbout, "Shows the program's version and who made it."},
  };
  for (const auto& [command, help] : commands)
    DescribeAction(command, help ? QString::fromLatin1(help) : command->statusTip());
}

void frmMain::CreateControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  const auto label = [](QWidget* parent, const QString& text, int x, int y, int w = 205) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 16);
    return l;
  };
  const auto option = [](QRadioButton* o, int x, int y, int w = 200) {
    o->setGeometry(x, y, w, 20);
    return o;
  };

  // Left half: the mapping tree.
  Frame5 = Add(new QGroupBox(QStringLiteral("Current Data Mappings:"), central),
               QStringLiteral("Frame5"), QStringLiteral("Current Data Mappings:"));
  Frame5->setGeometry(6, 4, 276, 442);
  auto* listTypes = new QButtonGroup(this);
  optListType[1] = Add(new QRadioButton(QStringLiteral("List &By AX Application"), Frame5),
                       QStringLiteral("optListType"), QStringLiteral("List By AX Application"), 1);
  optListType[0] = Add(new QRadioButton(QStringLiteral("List By Connection"), Frame5),
                       QStringLiteral("optListType"), QStringLiteral("List By Connection"), 0);
  option(optListType[1], 10, 20);
  option(optListType[0], 10, 20);
  optListType[0]->hide();  // never shown or selected
  listTypes->addButton(optListType[0], 0);
  listTypes->addButton(optListType[1], 1);
  MakeOneTabStop(listTypes);
  TreeView1 = Add(new QTreeWidget(Frame5), QStringLiteral("TreeView1"),
                  QStringLiteral("Current Data Mappings:"));
  TreeView1->setGeometry(10, 44, 256, 360);
  TreeView1->setHeaderHidden(true);
  TreeView1->setIconSize(QSize(16, 16));
  TreeView1->setMouseTracking(true);
  TreeView1->viewport()->setMouseTracking(true);
  lnkDelete = Add(new LinkButton(QStringLiteral("&Delete"), Frame5), QStringLiteral("lnkDelete"),
                  QStringLiteral("Delete"));
  lnkAddNew = Add(new LinkButton(QStringLiteral("&New"), Frame5), QStringLiteral("lnkAddNew"),
                  QStringLiteral("New Link"));
  lnkEdit = Add(new LinkButton(QStringLiteral("&Edit"), Frame5), QStringLiteral("lnkEdit"),
                QStringLiteral("Edit Link"));
  lnkDelete->setGeometry(10, 412, 70, 20);
  lnkAddNew->setGeometry(104, 412, 70, 20);
  lnkEdit->setGeometry(198, 412, 70, 20);
  lnkDelete->setEnabled(false);
  lnkEdit->setEnabled(false);

  // Right half: the link editor.
  frmProperties = Add(new QGroupBox(central), QStringLiteral("frmProperties"),
                      QStringLiteral("Link Properties"));
  frmProperties->setGeometry(288, 4, 441, 442);
  QWidget* p = frmProperties;
  lblApps = label(p, QStringLiteral("Select A&pplication:"), 10, 14);
  lstApps = NewList(p, QStringLiteral("lstApps"), lblApps);
  lstApps->setGeometry(10, 30, 205, 22);
  lblReferenceField = label(p, QStringLiteral("Select AX field to use as &key"), 10, 56);
  lstReferenceField = NewList(p, QStringLiteral("lstReferenceField"), lblReferenceField);
  lstReferenceField->setGeometry(10, 72, 205, 22);
  lstReferenceField->hide();
  lblConnections = label(p, QStringLiteral("Select C&onnection to Use"), 10, 100, 130);
  lnkNewConnection = Add(new LinkButton(QStringLiteral("Ne&w"), p),
                         QStringLiteral("lnkNewConnection"), QStringLiteral("New connection"));
  lnkEditConnection = Add(new LinkButton(QStringLiteral("Ed&it"), p),
                          QStringLiteral("lnkEditConnection"), QStringLiteral("Edit connection"));
  lnkNewConnection->setGeometry(140, 98, 36, 20);
  lnkEditConnection->setGeometry(178, 98, 36, 20);
  lnkEditConnection->setEnabled(false);
  lstConnections = NewList(p, QStringLiteral("lstConnections"), lblConnections);
  lstConnections->setGeometry(10, 116, 205, 22);
  auto* useTable = new QButtonGroup(this);
  optUseTable[0] = Add(new QRadioButton(QStringLiteral("Select Table"), p),
                       QStringLiteral("optUseTable"), QStringLiteral("Select Table"), 0);
  optUseTable[1] = Add(new QRadioButton(QStringLiteral("Enter SQL Query"), p),
                       QStringLiteral("optUseTable"), QStringLiteral("Enter SQL Query"), 1);
  option(optUseTable[0], 10, 142, 96);
  option(optUseTable[1], 108, 142, 110);
  useTable->addButton(optUseTable[0], 0);
  useTable->addButton(optUseTable[1], 1);
  optUseTable[0]->setChecked(true);
  MakeOneTabStop(useTable);
  optUseTable[0]->hide();
  optUseTable[1]->hide();
  lnkCheckSql = Add(new LinkButton(QStringLiteral("Update Fie&lds"), p),
                    QStringLiteral("lnkCheckSql"), QStringLiteral("Update Fields"));
  lnkCheckSql->setGeometry(130, 238, 85, 20);
  lnkCheckSql->hide();
  lstODBCTables = NewList(p, QStringLiteral("lstODBCTables"), nullptr);
  lstODBCTables->setAccessibleName(QStringLiteral("Select Table"));
  lstODBCTables->setGeometry(10, 164, 205, 22);
  lstODBCTables->setFont(TableFont());
  lstODBCTables->hide();
  txtSQLStatement = Add(new QPlainTextEdit(p), QStringLiteral("txtSQLStatement"),
                        QStringLiteral("Enter SQL Query"));
  txtSQLStatement->setGeometry(10, 164, 205, 72);  // the same place as the table list
  txtSQLStatement->setFont(TableFont());
  txtSQLStatement->setTabChangesFocus(true);
  txtSQLStatement->viewport()->setMouseTracking(true);
  txtSQLStatement->hide();
  lblSearchField = label(p, QStringLiteral("Select Database field to searc&h"), 10, 258);
  lstSearchField = NewList(p, QStringLiteral("lstSearchField"), lblSearchField);
  lstSearchField->setGeometry(10, 274, 205, 22);
  lstSearchField->hide();
  lblODBCFields = label(p, QStringLiteral("&Get Data From:"), 10, 302);
  lstODBCFields = NewList(p, QStringLiteral("lstODBCFields"), lblODBCFields);
  lstODBCFields->setGeometry(10, 318, 205, 22);
  lstODBCFields->hide();

  auto* dataFormats = new QButtonGroup(this);
  const char* const kDataFormats[3] = {"Leave Data Alone", "Parse Word After:", "Skip if Equals:"};
  for (int i = 0; i < 3; ++i) {
    optDataFormat[i] =
        Add(new QRadioButton(QString::fromLatin1(kDataFormats[i]), p),
            QStringLiteral("optDataFormat"), QString::fromLatin1(kDataFormats[i]), i);
    option(optDataFormat[i], 225, 14 + i * 22, 118);
    dataFormats->addButton(optDataFormat[i], i);
  }
  optDataFormat[0]->setChecked(true);
  MakeOneTabStop(dataFormats);
  txtDataFormat =
      Add(new QLineEdit(p), QStringLiteral("txtDataFormat"), QStringLiteral("Parse Word After:"));
  txtDataFormat->setMaxLength(100);
  txtDataFormat->setGeometry(345, 14 - TwipsToPixels(80), 86, 22);
  txtDataFormat->hide();
  lblAXField = label(p, QStringLiteral("Set &Value To:"), 225, 88);
  lstAXField = NewList(p, QStringLiteral("lstAXField"), lblAXField);
  lstAXField->setGeometry(225, 104, 206, 22);
  lstAXField->hide();

  const auto affix = [&](std::array<QRadioButton*, 2>& options, const QString& optionName,
                         const QString& kind, int top, QWidget*& fieldPanel,
                         const QString& fieldPanelName, QComboBox*& list, const QString& listName,
                         QWidget*& textPanel, const QString& textPanelName, QLineEdit*& text,
                         const QString& textName) {
    auto* group = new QButtonGroup(this);
    options[0] = Add(new QRadioButton(kind + QStringLiteral(" with Fields"), p), optionName,
                     kind + QStringLiteral(" with Fields"), 0);
    options[1] = Add(new QRadioButton(kind + QStringLiteral(" with Fixed Values"), p), optionName,
                     kind + QStringLiteral(" with Fixed Values"), 1);
    option(options[0], 225, top, 206);
    option(options[1], 225, top + 20, 206);
    group->addButton(options[0], 0);
    group->addButton(options[1], 1);
    MakeOneTabStop(group);
    const QString caption = kind + QStringLiteral(" With:");
    // The access keys R and X: the first letters are taken by other controls.
    QString keyed = caption;
    keyed.insert(kind == QStringLiteral("Prefix") ? 1 : 5, QLatin1Char('&'));
    fieldPanel = Add(new QWidget(p), fieldPanelName, caption);
    fieldPanel->setGeometry(225, top + 42, 206, 44);
    QLabel* fieldLabel = label(fieldPanel, keyed, 0, 0);
    list = NewList(fieldPanel, listName, fieldLabel);
    list->setGeometry(0, 16, 206, 22);
    fieldPanel->hide();
    textPanel = Add(new QWidget(p), textPanelName, caption);
    textPanel->setGeometry(225, top + 42, 206, 44);  // the same place as the list's panel
    QLabel* textLabel = label(textPanel, keyed, 0, 0);
    text = Add(new QLineEdit(textPanel), textName, caption);
    textLabel->setBuddy(text);
    text->setMaxLength(64);
    text->setGeometry(0, 16, 206, 22);
    textPanel->hide();
  };
  affix(optPrefixType, QStringLiteral("optPrefixType"), QStringLiteral("Prefix"), 134,
        frmPrefix_FieldSelection, QStringLiteral("frmPrefix_FieldSelection"), lstAXField_Prefix,
        QStringLiteral("lstAXField_Prefix"), frame_PrefixField_Text,
        QStringLiteral("frame_PrefixField_Text"), txtAxField_Prefix,
        QStringLiteral("txtAxField_Prefix"));
  affix(optSuffixType, QStringLiteral("optSuffixType"), QStringLiteral("Suffix"), 226,
        frmSuffix_FieldSelection, QStringLiteral("frmSuffix_FieldSelection"), lstAxField_Suffix,
        QStringLiteral("lstAxField_Suffix"), frame_SuffixField_Text,
        QStringLiteral("frame_SuffixField_Text"), txtAXField_Suffix,
        QStringLiteral("txtAXField_Suffix"));

  optApplyFormatting = Add(new QCheckBox(QStringLiteral("Apply For&mat:"), p),
                           QStringLiteral("optApplyFormatting"), QStringLiteral("Apply Format:"));
  optApplyFormatting->setGeometry(225, 322, 100, 20);
  txtFieldFormat =
      Add(new QLineEdit(p), QStringLiteral("txtFieldFormat"), QStringLiteral("Apply Format:"));
  txtFieldFormat->setMaxLength(64);
  txtFieldFormat->setGeometry(330, 320, 101, 22);
  txtFieldFormat->hide();
  lnkCancel = Add(new LinkButton(QStringLiteral("&Cancel"), p), QStringLiteral("lnkCancel"),
                  QStringLiteral("Cancel"));
  lnkUpdate = Add(new LinkButton(QStringLiteral("&Update"), p), QStringLiteral("lnkUpdate"),
                  QStringLiteral("Update"));
  lnkTest = Add(new LinkButton(QStringLiteral("&Test"), p), QStringLiteral("lnkTest"),
                QStringLiteral("Test"));
  lnkCancel->setGeometry(10, 412, 70, 20);
  lnkUpdate->setGeometry(361, 412, 70, 20);
  lnkTest->setGeometry(286, 412, 70, 20);
  lnkTest->setEnabled(false);
  lnkCancel->hide();
  frmProperties->hide();

  HelpLabel = Add(new HelpBar(central), QStringLiteral("HelpLabel"), QStringLiteral("Help"));
  HelpLabel->setGeometry(4, 450, TwipsToPixels(kWidthTwips) - 8, 24);

  // Tab order follows the layout: the tree's side, then the editor top to bottom, left column
  // before right.
  QWidget* order[] = {optListType[1],    TreeView1,         lnkDelete,          lnkAddNew,
                      lnkEdit,           lstApps,           lstReferenceField,  lnkNewConnection,
                      lnkEditConnection, lstConnections,    optUseTable[0],     optUseTable[1],
                      lstODBCTables,     txtSQLStatement,   lnkCheckSql,        lstSearchField,
                      lstODBCFields,     optDataFormat[0],  optDataFormat[1],   optDataFormat[2],
                      txtDataFormat,     lstAXField,        optPrefixType[0],   optPrefixType[1],
                      lstAXField_Prefix, txtAxField_Prefix, optSuffixType[0],   optSuffixType[1],
                      lstAxField_Suffix, txtAXField_Suffix, optApplyFormatting, txtFieldFormat,
                      lnkCancel,         lnkTest,           lnkUpdate};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void frmMain::ConnectHandlers() {
  connect(mnuClearSettings, &QAction::triggered, this, &frmMain::mnuClearSettings_Click);
  connect(mnuLoadSettings, &QAction::triggered, this, &frmMain::mnuLoadSettings_Click);
  connect(mnuSaveSettings, &QAction::triggered, this, &frmMain::mnuSaveSettings_Click);
  connect(mnuCheckLinks, &QAction::triggered, this, &frmMain::mnuCheckLinks_Click);
  connect(mnuChangeLogin, &QAction::triggered, this, &frmMain::mnuChangeLogin_Click);
  connect(mnuExit, &QAction::triggered, this, &frmMain::mnuExit_Click);
  connect(mnuAbout, &QAction::triggered, this, &frmMain::mnuAbout_Click);

  // Options: a person's click runs the handler; code selects through SelectOption.
  const auto options = [this](auto& array, void (frmMain::*handler)(int)) {
    for (int i = 0; i < static_cast<int>(array.size()); ++i)
      connect(array[i], &QRadioButton::clicked, this, [this, handler, i] { (this->*handler)(i); });
  };
  for (int i = 0; i < static_cast<int>(optListType.size()); ++i)
    connect(optListType[i], &QRadioButton::clicked, this, [this, i] {
      // Listing the tree anew ends an edit: the session is asked first.
      if (BeginCommand(EditCommand::kListOption)) optListType_Click(i);
    });
  options(optUseTable, &frmMain::optUseTable_Click);
  options(optDataFormat, &frmMain::optDataFormat_Click);
  options(optPrefixType, &frmMain::optPrefixType_Click);
  options(optSuffixType, &frmMain::optSuffixType_Click);
  connect(optApplyFormatting, &QCheckBox::toggled, this, &frmMain::optApplyFormatting_Click);

  // Lists: a person's choice (a click, a key, the item chosen already included). Code fills
  // the lists from the editor's draft and runs what it needs itself.
  // The application, connection and table lists each log in or list when a choice is made, so
  // a keyboard step through them is held as pending (eventFilter) until it is made.
  const auto stepped = [this](QComboBox* list, SteppedList which, void (frmMain::*handler)()) {
    connect(list, &QComboBox::activated, this, [this, which, handler] {
      if (stepping_) {
        // One list's step at a time: another list's pending step is made before this one.
        if (const std::optional<SteppedList> other = session_.Pending(); other && *other != which) {
          session_.TakePending();
          MakeStep(*other);
        }
        session_.Step(which);
        return;
      }
      if (session_.Pending() == which) session_.TakePending();
      (this->*handler)();
    });
    list->installEventFilter(this);
  };
  stepped(lstApps, SteppedList::kApps, &frmMain::lstApps_Click);
  connect(lstReferenceField, &QComboBox::activated, this, &frmMain::lstReferenceField_Click);
  connect(lstAXField, &QComboBox::activated, this, &frmMain::lstAXField_Click);
  stepped(lstConnections, SteppedList::kConnections, &frmMain::lstConnections_Click);
  stepped(lstODBCTables, SteppedList::kTables, &frmMain::lstODBCTables_Click);
  connect(lstSearchField, &QComboBox::activated, this, &frmMain::lstSearchField_Click);
  connect(lstODBCFields, &QComboBox::activated, this, &frmMain::lstODBCFields_Click);
  connect(lstAXField_Prefix, &QComboBox::activated, this, &frmMain::lstAXField_Prefix_Click);
  connect(lstAxField_Suffix, &QComboBox::activated, this, &frmMain::lstAxField_Suffix_Click);

  connect(lnkAddNew, &LinkButton::clicked, this, &frmMain::lnkAddNew_Click);
  connect(lnkEdit, &LinkButton::clicked, this, &frmMain::lnkEdit_Click);
  connect(lnkDelete, &LinkButton::clicked, this, &frmMain::lnkDelete_Click);
  connect(lnkUpdate, &LinkButton::clicked, this, &frmMain::lnkUpdate_Click);
  connect(lnkCancel, &LinkButton::clicked, this, &frmMain::lnkCancel_Click);
  connect(lnkTest, &LinkButton::clicked, this, &frmMain::lnkTest_Click);
  for (QComboBox* list : {lstConnections, lstODBCTables, lstSearchField, lstODBCFields})
    connect(list, &QComboBox::currentIndexChanged, this, &frmMain::UpdateTestAvailability);
  connect(txtSQLStatement, &QPlainTextEdit::textChanged, this, &frmMain::UpdateTestAvailability);
  for (QRadioButton* option : optUseTable)
    connect(option, &QRadioButton::toggled, this, &frmMain::UpdateTestAvailability);
  connect(lnkCheckSql, &LinkButton::clicked, this, &frmMain::lnkCheckSql_Click);
  connect(lnkNewConnection, &LinkButton::clicked, this, &frmMain::lnkNewConnection_Click);
  connect(lnkEditConnection, &LinkButton::clicked, this, &frmMain::lnkEditConnection_Click);

  // A node chosen by the keyboard, a click or code runs the click handler once; a click on
  // the node that was already chosen runs it again, as a click always did.
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
    if (node && !rebuildingTree_) TreeView1_NodeClick(node);
  });
  connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) {
    if (node == currentBeforePress_) TreeView1_NodeClick(node);
  });
  connect(txtSQLStatement, &QPlainTextEdit::textChanged, this, &frmMain::LimitStatementBox);
  // Texts typed go to the draft as they are typed (after the statement box kept its length).
  connect(txtSQLStatement, &QPlainTextEdit::textChanged, this, [this] {
    if (draft() && !showingDraft_ && optUseTable[1]->isChecked())
      draft()->TypeStatement(StatementFromBox());
  });
  const auto typed = [this](QLineEdit* box, void (LinkDraft::*take)(std::string_view)) {
    connect(box, &QLineEdit::textChanged, this, [this, take](const QString& text) {
      if (draft() && !showingDraft_) ((*draft()).*take)(FromQString(text));
    });
  };
  typed(txtAxField_Prefix, &LinkDraft::TypePrefixText);
  typed(txtAXField_Suffix, &LinkDraft::TypeSuffixText);
  typed(txtDataFormat, &LinkDraft::TypeDataFormatText);
  connect(txtFieldFormat, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (draft() && !showingDraft_ && optApplyFormatting->isChecked())
      draft()->SetFieldFormat(FromQString(text));
  });
  connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1_DblClick(); });
}

void frmMain::SetHelpTexts() {
  focusHelp_ = {
      {lstApps, QStringLiteral("This will allow you to choose the AX Application you would like "
                               "this Link to be associated with.")},
      {lstReferenceField,
       QStringLiteral("This will allow you to choose a Field within your AX Application you would "
                      "to use to lookup information. This program will use this value when "
                      "searching for a return value.")},
      {lstConnections,
       QStringLiteral("Select the ODBC datasource that you wish to use for this perticular Link.")},
      {lstODBCTables,
       QStringLiteral("This will allow you to choose a Table from the above ODBC connection. You "
                      "must choose a Table to query before you may choose a Field below.")},
      {lstSearchField,
       QStringLiteral("This will allow you to select a Field to query\\search upon for the value "
                      "that is held in the 'Select AX field to use as key' you choose above.")},
      {lstODBCFields,
       QStringLiteral(
           "This is where you select a field to Retrieve the information from. This information "
           "will then be either tested or formated upon as you choose below.")},
      {lstAXField, QStringLiteral("This will allow you to choose the AX Field you would like to be "
                                  "populated by the information returned above.")},
  };
  hoverHelp_ = {
      {txtSQLStatement->viewport(),
       QStringLiteral("This will allow you to enter a SQL statement to help return perticular "
                      "information. ie: You may use this to say something like SELECT DOCID,DOCNUM "
                      "FROM DOCS WHERE DOC_TYPE='PERSONAL' - which will return DOCID and DOCNUM "
                      "from the DOCS table where the DOC_TYPE field is equal to PERSONAL.")},
      {lnkAddNew,
       QStringLiteral("Click this to create a new Link. This is where you get started.")},
      {lnkNewConnection,
       QStringLiteral(
           "This will allow you to connect to another ODBC datasource. You must create an ODBC "
           "datasource in order to select the Tables and Fields you will be using below.")},
      {lnkTest,
       QStringLiteral(
           "This will ask you for a key value and look it up the way this Link now stands, before "
           "you save it. It shows the statement, what was read, each step applied to it, and the "
           "value that would be stored into the AX field. Nothing is stored.")},
      {lnkCheckSql,
       QStringLiteral(
           "This will repopulate the 'Get Data From' and 'Prefix\\Suffix With' lists with the "
           "fields that will be returned based on the SQL statement you have entered. This will "
           "also notify you if there is an error in you SQL statement.")},
      {optPrefixType[0],
       QStringLiteral("This will allow you to prefix this field value with another field value.")},
      {optPrefixType[1],
       QStringLiteral("This will allow you to prefix this field value with a fixed value.")},
      {optDataFormat[0], QStringLiteral("This means you would like to return the entire value of "
                                        "the 'Get Data From:' Field you choose above.")},
      {optDataFormat[1],
       QStringLiteral(
           "Choose this if you would like to return just one perticular word from the field.")},
      {optDataFormat[2], QStringLiteral("This means you do not want information to be returned if "
                                        "the field is Equal to a value.")},
      {TreeView1->viewport(),
       QStringLiteral("This list will display all of the ApplicationXtender databases you have in "
                      "your selected data-source. You may click on any application to see the AX "
                      "Fields that have a ODBC link associated with them.")},
  };
  // A person on the keyboard reads the same help when the control takes the focus; a list
  // or box that shows its help on hover through its viewport takes the focus itself.
  for (auto& [widget, text] : hoverHelp_) {
    QObject* focusTaker = widget;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parent());
        area && area->viewport() == widget)
      focusTaker = area;
    focusHelp_.try_emplace(focusTaker, text);
  }
  for (auto& [widget, text] : focusHelp_) widget->installEventFilter(this);
  // What the help bar shows for a control is what a screen reader says it is for; a link or
  // an option shows it on hover only, and is described all the same.
  for (auto& [widget, text] : focusHelp_) DescribeControl(static_cast<QWidget*>(widget), text);
  for (auto& [widget, text] : hoverHelp_)
    if (!focusHelp_.count(widget) && !widget->objectName().isEmpty())
      DescribeControl(static_cast<QWidget*>(widget), text);
  // Controls the help bar has no text for, where the label beside them names several: the
  // prefix and suffix panels with their list and box, the format check box and its box.
  const std::pair<QWidget*, const char*> described[] = {
      {frmPrefix_FieldSelection, "Shown when the value is prefixed with a field."},
      {lstAXField_Prefix,
       "The database column, of the row found, whose value is put before the value returned."},
      {frame_PrefixField_Text, "Shown when the value is prefixed with a fixed value."},
      {txtAxField_Prefix, "The fixed text put before the value returned."},
      {frmSuffix_FieldSelection, "Shown when the value is suffixed with a field."},
      {lstAxField_Suffix,
       "The database column, of the row found, whose value is put after the value returned."},
      {frame_SuffixField_Text, "Shown when the value is suffixed with a fixed value."},
      {txtAXField_Suffix, "The fixed text put after the value returned."},
      {optApplyFormatting, "Formats the value returned with the format typed beside it."},
      {txtFieldFormat, "The format the value returned is given, such as a number or date format."},
      // Controls the help bar has no text for at all.
      {Frame5, "The Links defined so far, listed by application or by connection."},
      {optListType[1], "Lists the Links under the AX application whose fields they fill."},
      {optListType[0], "Lists the Links under the connection they read from."},
      {lnkDelete, "Deletes the Link chosen in the list."},
      {lnkEdit, "Opens the Link chosen in the list in the editor below."},
      {frmProperties, "The Link being edited: where its value is read and which field it fills."},
      {lnkEditConnection, "Changes how the connection chosen in the list is reached."},
      {optUseTable[0], "Reads the value from a table of the data source."},
      {optUseTable[1], "Reads the value with a SELECT statement typed below."},
      {txtDataFormat,
       "The text the option chosen above uses: the word the value follows, or the "
       "value that is skipped."},
      {optSuffixType[0],
       "This will allow you to suffix this field value with another field value."},
      {optSuffixType[1], "This will allow you to suffix this field value with a fixed value."},
      {lnkCancel, "Drops the changes to this Link and closes the editor."},
      {lnkUpdate, "Stores this Link as the editor shows it."},
      {HelpLabel, "Says what the control under the pointer, or with the keyboard focus, is for."},
  };
  for (const auto& [control, text] : described) DescribeControl(control, QString::fromLatin1(text));
  for (auto& [widget, text] : hoverHelp_) {
    if (auto* link = qobject_cast<LinkButton*>(widget)) {
      const QString help = text;
      connect(link, &LinkButton::hovered, this, [this, help] { HelpLabel->SetText(help); });
    } else {
      static_cast<QWidget*>(widget)->setMouseTracking(true);
      widget->installEventFilter(this);
    }
  }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched == TreeView1->viewport())
    currentBeforePress_ = TreeView1->currentItem();
  if (const std::optional<SteppedList> list = SteppedListOf(watched)) {
    bool step = event->type() == QEvent::Wheel;
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      step = !(key->modifiers() & Qt::AltModifier) &&
             (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
              key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown ||
              key->key() == Qt::Key_Home || key->key() == Qt::Key_End);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          session_.Pending() == *list) {
        session_.TakePending();
        MakeStep(*list);
        return true;
      }
      // Tab out of the list makes the step before the focus moves, so that the controls the
      // choice shows (an application's key field, a table's columns) are there to go to.
      if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
          session_.Pending() == *list) {
        session_.TakePending();
        MakeStep(*list);
      }
    }
    if (step) {
      // The list takes the key here, so that its choice is known to be a step.
      stepping_ = true;
      static_cast<QObject*>(watched)->event(event);
      stepping_ = false;
      return true;
    }
    if (event->type() == QEvent::FocusOut && session_.Pending() == *list) {
      // Made once the focus has moved; a command that comes first makes it itself.
      const SteppedList which = *list;
      QTimer::singleShot(0, this, [this, which] {
        if (session_.Pending() != which) return;
        session_.TakePending();
        MakeStep(which);
      });
    }
  }
  if (event->type() == QEvent::FocusIn) {
    if (auto it = focusHelp_.find(watched); it != focusHelp_.end()) HelpLabel->SetText(it->second);
  } else if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
    if (auto it = hoverHelp_.find(watched); it != hoverHelp_.end()) HelpLabel->SetText(it->second);
  }
  return QMainWindow::eventFilter(watched, event);
}

std::optional<SteppedList> frmMain::SteppedListOf(const QObject* watched) const {
  if (watched == lstApps) return SteppedList::kApps;
  if (watched == lstConnections) return SteppedList::kConnections;
  if (watched == lstODBCTables) return SteppedList::kTables;
  return std::nullopt;
}

void frmMain::SelectOption(QRadioButton* option) {
  option->setChecked(true);
  // The same handler as a person's click, also while the window is unavailable.
  emit option->clicked(true);
}

void frmMain::SetApplyFormatting(bool checked) { optApplyFormatting->setChecked(checked); }

frmLogin* frmMain::LoginDialog() {
  if (!login_) login_ = new frmLogin(this);
  return login_;
}

void frmMain::LetMessagesRunUntil(const QElapsedTimer& clock, qint64 total) {
  // An event loop that a precise timer ends: window messages run, nothing spins. A coarse
  // timer may fire a little early, so the clock decides when the wait is over.
  while (clock.elapsed() < total) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(total - clock.elapsed()), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
  }
}

void frmMain::EmptyStartUpState() {
  SettingsStore& store = Store();
  store.Connections.assign(6, ConnectionRecord{});
  store.FieldDefinitions.assign(6, FieldDefinition{});
  store.LastConnectionIndex = -1;
  store.LastFieldIndex = -1;
  CurrentCommand = -1;
}

void frmMain::LoadAxApplications() {
  ax::Database database = ax::Database::Create();
  LoadAxSettings(database);
  database.Login(UserName, Password);
  ListAxApplications(database);
}

void frmMain::ListAxApplications(ax::Database& database) {
  if (database.Connected() != -1) return;
  ListClear(lstApps);
  for (const ax::App& app : database.Apps().Items())
    ListAddItem(lstApps, ToQString(app.Name()), app.Id());
}

void frmMain::Form_Load() {
  QElapsedTimer loadClock;
  loadClock.start();
  // The menu commands wait for the load: the ones that work on the settings or the login
  // are refused until it ends, Exit and a close are kept until then.
  const std::array<QAction*, 5> refused = {mnuClearSettings, mnuLoadSettings, mnuSaveSettings,
                                           mnuChangeLogin, mnuAbout};
  loading_ = true;
  for (QAction* command : refused) command->setEnabled(false);
  struct LoadEnd {
    frmMain* form;
    const std::array<QAction*, 5>& commands;
    ~LoadEnd() {
      for (QAction* command : commands) command->setEnabled(true);
      form->loading_ = false;
    }
  };
  {
    const LoadEnd end{this, refused};
    LoadWindow(loadClock);
  }
  if (closeAfterLoad_) close();
}

void frmMain::LoadWindow(const QElapsedTimer& loadClock) {
  EnterEvent("LoadMainForm");
  // Until the AX list, a failing step is reported and the next one runs.
  const auto reported = [this](const std::function<void()>& step) { Resume(step); };
  reported([this] {
    splash_ = new frmSplash(this);
    splash_->show();
    splash_->repaint();
    QApplication::processEvents();
  });
  reported([this] {
    UserName = GetRegSetting("Config", "UID", "", kRegistryApplication);
    Password = GetRegSetting("Config", "PWD", "", kRegistryApplication);
  });
  reported([this] {
    if (!UserName.empty()) {
      UserName = ScrambleText(UserName, UserNameKey());
      Password = ScrambleText(Password, PasswordKey());
    } else {
      UserName = DefaultAxUser();
      Password = DefaultAxPassword();
    }
  });

  // From here a failing step is skipped without a word.
  const auto silent = [](const std::function<void()>& step) { Quietly(step); };
  EnterEvent("Display Application Information");
  silent([this] { LoadAxApplications(); });
  silent([this] { lnkEditConnection->setEnabled(false); });
  silent([this] {
    const std::string location = GetRegSetting("Settings", "Location", "", kRegistryApplication);
    if (location.empty()) {
      Tell("No settings are configured for this workstation.");
      EmptyStartUpState();
    } else if (!FileExists(location)) {
      TellNotAvailable(location);
      EmptyStartUpState();
    } else {
      // Read apart and taken over whole: a shared file cut short is reported and the window
      // starts empty, and closing it does not offer to write that emptiness over the file.
      SettingsStore loaded;
      if (LoadSettings(location, loaded)) {
        Store() = std::move(loaded);
        settingsBase_ = {location, Store()};
      } else {
        EmptyStartUpState();
        // While the window's settings stay as they are now, closing it offers no save.
        unloadedSettings_ = SettingsFileBytes(Store());
      }
      SelectOption(optListType[1]);
    }
  });
  silent([this] { RefreshConnectionList(); });
  silent([&loadClock] { LetMessagesRunUntil(loadClock, 3000); });
  silent([this] {
    if (splash_) {
      splash_->hide();
      splash_->close();
    }
  });
  silent([this] {
    HelpLabel->SetScrollDelay(0.15);
    HelpLabel->SetText(QString::fromLatin1(kFirstHelpText));
  });
  LeaveEvent();
}

void frmMain::closeEvent(QCloseEvent* event) {
  // Closing is kept until the load has ended, and refused only while the Link in the editor
  // cannot be stored; the login is stored on every close, as text whatever its scrambled form
  // looks like.
  if (loading_) {
    closeAfterLoad_ = true;
    event->ignore();
    return;
  }
  // A pending keyboard step is made: the edit a save stores is the one the lists show.
  BeginCommand(EditCommand::kClose);
  // After a start-up load that failed, there is nothing to save until something changes.
  if (!unloadedSettings_ || *unloadedSettings_ != SettingsFileBytes(Store())) {
    // A Link in the editor that could not be stored keeps the window open with the edit.
    bool stopped = false;
    Quietly([this, &stopped] {
      if (Ask("Do you wish to save your settings at this time?") == DialogAnswer::Yes)
        stopped = !SaveSettingsCommand();
    });
    if (stopped) {
      event->ignore();
      return;
    }
  }
  // Only a login that differs from what the registry holds is stored: a clerk who merely
  // opened the window keeps reading the workstation's preset, also a later one.
  SaveRegSettingTextWhenChanged("Config", "UID", ScrambleText(UserName, UserNameKey()),
                                kRegistryApplication);
  SaveRegSettingTextWhenChanged("Config", "PWD", ScrambleText(Password, PasswordKey()),
                                kRegistryApplication);
  if (login_) login_->hide();
  shutDown_ = true;
  event->accept();
}

void frmMain::mnuExit_Click() {
  if (loading_) {
    closeAfterLoad_ = true;
    return;
  }
  // A Link in the editor is stored first, a new one too; when it cannot be, Exit stops and
  // the window stays open with the edit.
  bool yes = false;
  if (!BeginCommand(EditCommand::kExit, &yes)) return;
  if (yes && !SaveSettingsCommand()) return;
  close();
}

std::string frmMain::OfferedSettingsFile() const {
  if (!lastSettingsFile_.isEmpty()) return FromQString(lastSettingsFile_);
  return GetRegSetting("Settings", "Location", "", kRegistryApplication);
}

// A settings command that fails stops after its report: the window keeps its settings, the
// location stays, and no success is announced.
void frmMain::mnuLoadSettings_Click() {
  if (loading_) return;
  if (!BeginCommand(EditCommand::kLoadSettings)) return;
  const std::string file = CurrentDialogs().OpenFile("Load Settings Information",
                                                     "Settings File|*.aih", OfferedSettingsFile());
  if (file.empty()) return;
  if (!FileExists(file)) {
    lastSettingsFile_ = ToQString(file);
    TellNotAvailable(file);
    return;
  }
  // Read apart and taken over whole: a file that cannot be read leaves the tables as they were,
  // and the save dialog goes on offering the file they came from, not the one refused.
  SettingsStore loaded;
  // A refused file is reported under the load's own event, not the step of an earlier action.
  EnterEvent("Loading Settings");
  StepNumber = 0;
  const bool read = LoadSettings(file, loaded);
  LeaveEvent();
  if (!read) return;
  lastSettingsFile_ = ToQString(file);
  Store() = std::move(loaded);
  settingsBase_ = {file, Store()};
  unloadedSettings_.reset();
  SaveRegSetting("Settings", "Location", file, kRegistryApplication);
  SelectOption(optListType[1]);
  RefreshTotalList(1);
  RefreshConnectionList();
  Tell("Settings loaded sucessfully.");
}

bool frmMain::SaveSettingsCommand() {
  if (loading_) return true;
  // Nothing half-made is saved: a Link in the editor is stored first or left out (a new one
  // is then dropped); one that cannot be stored stops the command.
  if (!BeginCommand(EditCommand::kSaveSettings)) return false;
  const std::string typed = CurrentDialogs().SaveFile(
      "Save Settings Information", "Settings Information|*.aih", OfferedSettingsFile());
  if (typed.empty()) return true;
  const std::string file = WithSettingsExtension(typed);
  lastSettingsFile_ = ToQString(file);
  if (FileExists(file) &&
      Ask("File already exists.  Do you wish to overwrite?") == DialogAnswer::No)
    return true;
  // Another administrator may have saved the file since it was loaded: the save merges, asks
  // about what both changed, and the window shows what was saved.
  const SharedSave save =
      SaveSettingsShared(file, settingsBase_.For(file), Store(), AskConflict,
                         runner::AxLinkNamer([user = UserName, password = Password] {
                           ax::Database database = ax::Database::Create();
                           LoadAxSettings(database);
                           database.Login(user, password);
                           return database.Apps();
                         }));
  // Cancelled at a conflict: the file stays as the other administrator saved it.
  if (save.result != SaveResult::Saved) return true;
  if (save.merged) {
    Store() = save.saved;
    RefreshTotalList(1);
    RefreshConnectionList();
  }
  settingsBase_ = {file, Store()};
  SaveRegSetting("Settings", "Location", file, kRegistryApplication);
  Tell("Settings saved sucessfully.");
  return true;
}

void frmMain::mnuClearSettings_Click() {
  if (loading_) return;
  if (!BeginCommand(EditCommand::kClearSettings)) return;
  if (Ask("Are you sure you want to clear all settings?", "Clear Settings") == DialogAnswer::No)
    return;
  SettingsStore& store = Store();
  store.FieldDefinitions.assign(11, FieldDefinition{});
  store.LastFieldIndex = -1;
  if (Ask("Do you also want to clear all ODBC server connection settings?",
          "Clear ODBC Server Settings") != DialogAnswer::No) {
    store.Connections.assign(11, ConnectionRecord{});
    store.LastConnectionIndex = -1;
  }
  RefreshTotalList(1);
  RefreshConnectionList();
}

void frmMain::optListType_Click(int index) {
  if (index != 1) return;
  ListAppFields();
  RefreshTotalList(1);
}

void frmMain::mnuChangeLogin_Click() {
  // Every step goes on past a failure of its own.
  const auto step = [](const std::function<void()>& action) { Quietly(action); };
  if (loading_) return;
  // The tree is listed anew at the end, which ends an edit: the session is asked first.
  if (!BeginCommand(EditCommand::kChangeLogin)) return;
  frmLogin* dialog = LoginDialog();
  dialog->LoginSucceeded = false;
  step([dialog] { dialog->ShowModal(); });
  if (dialog->LoginSucceeded) {
    step([this, dialog] {
      UserName = FromQString(dialog->txtUserName->text());
      Password = FromQString(dialog->txtPassword->text());
    });
    CurrentEvent = "Saving New Login Information";
    ax::Database database;
    step([&database] {
      database = ax::Database::Create();
      LoadAxSettings(database);
    });
    step([this, &database] { database.Login(UserName, Password); });
    bool reached = false;
    step([this, &database, &reached] {
      database.Connected();
      reached = true;
      ListAxApplications(database);
    });
    // AX out of reach altogether: the list is cleared and stays empty.
    if (!reached) ListClear(lstApps);
  }
  step([this] { SelectOption(optListType[1]); });
}

void frmMain::mnuAbout_Click() {
  if (loading_) return;
  frmAbout about(this);
  about.ShowModal();
}

}  // namespace tq
