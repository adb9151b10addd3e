// The ODBC connection dialog. The lists come from the driver manager; the database list from
// the catalogs of the described connection. Values go into the connection string exactly as
// typed or chosen: no trimming, quoting or escaping, which is what the stored strings of
// existing settings files hold. Only a port typed with the server is moved into the key its
// driver reads.
#include "config/frmODBCLogon.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "config/ControlNames.h"
#include "config/ListBox.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/ComError.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/format/AnsiCase.h"
#include "shared/platform/format/ValueText.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/DataSources.h"
#include "shared/platform/odbc/OdbcFault.h"
#include "shared/platform/qt/QtDialogs.h"
#include "shared/platform/qt/QtText.h"

namespace tq {

namespace {

const char* const kNoDataSource = "(None)";

template <typename W>
W* Named(W* control, const char* name, const QString& caption, const char* help) {
  NameControl(control, QString::fromLatin1(name), caption, QString::fromLatin1(help));
  return control;
}

bool ContainsNoCase(std::string_view text, std::string_view what) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))
      .contains(QLatin1String(what.data(), static_cast<qsizetype>(what.size())),
                Qt::CaseInsensitive);
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const int port = std::stoi(std::string(text));
  return port >= 1 && port <= 65535;
}

// The person moved into the box: by Tab, a click or its access key, or the program put the
// focus there. The window coming back (after a message box, or from another program) and the
// box's own drop-down closing are not a move.
bool IsVisit(Qt::FocusReason reason) {
  switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
      return true;
    default:
      return false;
  }
}

// The entry of that key (any case) that has a value, or none.
const ConnectStringEntry* FindPair(const std::vector<ConnectStringEntry>& pairs,
                                   std::string_view key) {
  for (const ConnectStringEntry& pair : pairs)
    if (pair.hasValue && EqualTextNoCase(pair.key, key)) return &pair;
  return nullptr;
}

// The stored string with its password replaced, every other byte as it was.
std::string WithPassword(const std::string& stored, const std::string& password) {
  const std::vector<ConnectStringEntry> pairs = ConnectStringEntries(stored);
  if (const ConnectStringEntry* pwd = FindPair(pairs, "PWD")) {
    std::string changed = stored;
    changed.replace(pwd->valueBegin, pwd->valueEnd - pwd->valueBegin, ConnectStringValue(password));
    return changed;
  }
  const bool open = !stored.empty() && stored.back() != ';';
  return stored + (open ? ";" : "") + ConnectStringPair("PWD", password);
}

// What the password box holds for a stored password: eight characters, shown as eight marks,
// that no key types (DEL), and that every ANSI code page holds, so that an unattended run's
// answer "OK" gives them back unchanged.
QString PasswordMask() { return QString(8, QChar(0x7F)); }

// Chooses the item of that text, adding it when the list lacks it (a data source or driver
// named on another workstation).
void ChooseOrAdd(QComboBox* list, const QString& text) {
  if (list->findText(text) < 0) ListAddItem(list, text, 0);
  list->setCurrentIndex(list->findText(text));
}

}  // namespace

std::string ServerPart(std::string_view driver, std::string_view server) {
  const char* portKey = nullptr;
  if (ContainsNoCase(driver, "postgres")) portKey = "Port=";
  if (ContainsNoCase(driver, "mariadb") || ContainsNoCase(driver, "mysql")) portKey = "PORT=";
  std::string_view host;
  std::string_view port;
  if (const std::size_t comma = server.rfind(','); comma != std::string_view::npos) {
    host = server.substr(0, comma);
    port = server.substr(comma + 1);
  } else if (server.starts_with('[')) {
    if (const std::size_t end = server.find("]:"); end != std::string_view::npos) {
      host = server.substr(1, end - 1);
      port = server.substr(end + 2);
    }
  } else if (const std::size_t colon = server.find(':');
             colon != std::string_view::npos &&
             server.find(':', colon + 1) == std::string_view::npos) {
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
  }
  if (portKey == nullptr || host.empty() || !IsPort(port))
    return ConnectStringPair("Server", server);
  return ConnectStringPair("Server", host) + portKey + std::string(port) + ";";
}

frmODBCLogon::frmODBCLogon(QWidget* parent) : QDialog(parent) {
  NameWindow(this, QStringLiteral("frmODBCLogon"), QStringLiteral("ODBC Logon"),
             QStringLiteral("How to reach a data source: its name, or a driver with its server, "
                            "and the login."));
  // A fixed dialog border with a caption only: no system menu, no minimise or maximise box.
  // A dialog with an owner stays out of the task bar.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  fraConnection =
      Named(new QGroupBox(QStringLiteral("Connection Values"), this), "fraConnection",
            QStringLiteral("Connection Values"), "The values the connection is made with.");
  auto* form = new QFormLayout(fraConnection);
  const auto row = [&](QWidget* control, const char* name, const char* caption, const char* help) {
    auto* label = new QLabel(QString::fromLatin1(caption), fraConnection);
    label->setBuddy(control);
    NameControl(control, QString::fromLatin1(name), label->text(), QString::fromLatin1(help));
    form->addRow(label, control);
  };
  cboDSNList = new QComboBox(fraConnection);
  cboDrivers = new QComboBox(fraConnection);
  txtServer = new QLineEdit(fraConnection);
  txtUID = new QLineEdit(fraConnection);
  txtPWD = new QLineEdit(fraConnection);
  txtDatabase = new QComboBox(fraConnection);
  row(cboDSNList, "cboDSNList",
      "&DSN:", "The ODBC data source to connect to, or (None) to name a driver and its server.");
  row(cboDrivers, "cboDrivers",
      "Dri&ver:", "The ODBC driver to connect with when no data source is chosen.");
  row(txtServer, "txtServer", "&Server:",
      "The server the driver connects to, with its port where it is not the usual one.");
  row(txtUID, "txtUID", "&UID:", "The user name the data source is logged in with.");
  row(txtPWD, "txtPWD", "&Password:", "The password of that user. It is not shown as you type.");
  row(txtDatabase, "txtDatabase",
      "Data&base:", "The database to work in: typed, or chosen from those the server lists.");
  for (QComboBox* list : {cboDSNList, cboDrivers}) {
    list->setEditable(false);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setMinimumWidth(220);
  }
  cboDrivers->setEnabled(false);
  txtServer->setEnabled(false);
  // Shown in clear, a password would stand on the screen for anyone passing by.
  txtPWD->setEchoMode(QLineEdit::Password);
  // The database may be typed or taken from the list; the list keeps the server's order.
  txtDatabase->setEditable(true);
  txtDatabase->setInsertPolicy(QComboBox::NoInsert);
  // The keyboard is in the box typed in, which a screen reader reads as the Database box.
  txtDatabase->lineEdit()->setAccessibleName(txtDatabase->accessibleName());
  txtDatabase->lineEdit()->setAccessibleDescription(txtDatabase->accessibleDescription());
  txtDatabase->installEventFilter(this);

  cmdOK = Named(new QPushButton(QStringLiteral("&OK"), this), "cmdOK", QStringLiteral("&OK"),
                "Connects with these values.");
  cmdCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel",
                    QStringLiteral("Cancel"), "Closes this window without connecting.");
  // OK is the default: Enter in any box confirms, as a keyboard user expects. Esc cancels.
  for (QPushButton* button : {cmdOK, cmdCancel}) button->setAutoDefault(false);
  cmdOK->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fraConnection);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cboDSNList, &QComboBox::currentIndexChanged, this, &frmODBCLogon::cboDSNList_Click);
  connect(cboDrivers, &QComboBox::currentIndexChanged, this, &frmODBCLogon::SourceChanged);
  connect(cmdOK, &QPushButton::clicked, this, &frmODBCLogon::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmODBCLogon::cmdCancel_Click);

  GetDSNsAndDrivers();
}

void frmODBCLogon::ShowModal() {
  ExecModal(
      *this,
      {{cboDSNList, cboDrivers, txtServer, txtUID, txtPWD, txtDatabase}, cmdOK, cmdCancel, {}});
}

void frmODBCLogon::GetDSNsAndDrivers() {
  // Every step goes on past a failure of its own.
  try {
    ListAddItem(cboDSNList, QString::fromLatin1(kNoDataSource), 0);
  } catch (...) {
  }
  try {
    // The driver manager reports a data source's driver as its description. Without an
    // environment it lists nothing.
    for (const DataSource& source : ListDataSources()) {
      ListAddItem(cboDSNList, ToQString(source.name), 0);
      ListAddItem(cboDrivers, ToQString(source.description), 0);
      driverOfSource_.insert(ToQString(source.name), ToQString(source.description));
    }
  } catch (...) {
  }
  try {
    // Every installed driver, whether a data source uses it or not.
    for (const std::string& driver : ListDrivers()) ListAddItem(cboDrivers, ToQString(driver), 0);
  } catch (...) {
  }
  try {
    // The sorted list holds equal names side by side; keep one of each.
    const QSignalBlocker quiet(cboDrivers);
    for (int i = 0; i + 1 < cboDrivers->count();) {
      if (cboDrivers->itemText(i) == cboDrivers->itemText(i + 1)) {
        cboDrivers->removeItem(i + 1);
      } else {
        ++i;
      }
    }
  } catch (...) {
  }
  try {
    // Runs the selection rule, which enables Driver and Server for "(None)".
    if (cboDSNList->currentIndex() == 0) cboDSNList_Click();
    cboDSNList->setCurrentIndex(0);
  } catch (...) {
  }
}

void frmODBCLogon::Fill(const std::string& stored) {
  const std::vector<ConnectStringEntry> pairs = ConnectStringEntries(stored);
  const auto value = [&pairs](std::string_view key) {
    const ConnectStringEntry* pair = FindPair(pairs, key);
    return pair ? ToQString(pair->value) : QString();
  };
  const QString dsn = value("DSN");
  const QString driver = value("Driver");
  if (dsn.isEmpty()) {
    cboDSNList->setCurrentIndex(0);
  } else {
    ChooseOrAdd(cboDSNList, dsn);
  }
  if (driver.isEmpty()) {
    cboDrivers->setCurrentIndex(-1);
  } else {
    ChooseOrAdd(cboDrivers, driver);
  }
  // A port the connection names apart goes back beside its server, where it was typed.
  QString server = value("Server");
  if (const QString port = value("Port"); !port.isEmpty() && !server.isEmpty())
    server = (server.contains(QLatin1Char(':')) ? QLatin1Char('[') + server + QLatin1Char(']')
                                                : server) +
             QLatin1Char(':') + port;
  txtServer->setText(server);
  cboDSNList_Click();
  txtUID->setText(value("UID"));
  QString database = value("Initial Catalog");
  if (database.isEmpty()) database = value("DATABASE");
  if (txtDatabase->isEnabled()) txtDatabase->setEditText(database);
  const ConnectStringEntry* pwd = FindPair(pairs, "PWD");
  storedPassword_ = pwd ? pwd->value : std::string();
  txtPWD->setText(storedPassword_.empty() ? QString() : PasswordMask());
  stored_ = stored;
  filled_ = Showing();
}

std::string frmODBCLogon::Password() const {
  if (!storedPassword_.empty() && txtPWD->text() == PasswordMask()) return storedPassword_;
  return FromQString(txtPWD->text());
}

frmODBCLogon::Shown frmODBCLogon::Showing() const {
  return {cboDSNList->currentText(), ListText(cboDrivers), txtServer->text(), txtUID->text(),
          txtDatabase->currentText()};
}

void frmODBCLogon::cboDSNList_Click() {
  const bool none = cboDSNList->currentText() == QLatin1String(kNoDataSource);
  // A chosen data source names its driver and server itself; what was typed there stays.
  cboDrivers->setEnabled(none);
  txtServer->setEnabled(none);
  SourceChanged();
}

void frmODBCLogon::SourceChanged() {
  // A data source of a file database names its file itself: its database box takes nothing.
  const bool fileSource = !NoDataSourceChosen() && FileDatabase();
  if (fileSource) {
    const QSignalBlocker quiet(txtDatabase);
    txtDatabase->clear();
    txtDatabase->clearEditText();
  }
  txtDatabase->setEnabled(!fileSource);
}

bool frmODBCLogon::FileDatabase() const {
  const QString driver = NoDataSourceChosen() ? ListText(cboDrivers)
                                              : driverOfSource_.value(cboDSNList->currentText());
  return driver.contains(QLatin1String("sqlite"), Qt::CaseInsensitive);
}

bool frmODBCLogon::NothingToConnectTo() const {
  return NoDataSourceChosen() && ListText(cboDrivers).isEmpty();
}

std::string frmODBCLogon::SourcePart() const {
  if (NoDataSourceChosen()) {
    const std::string driver = FromQString(ListText(cboDrivers));
    // The file must be there already: a mistyped path is refused instead of becoming a new,
    // empty database.
    if (FileDatabase()) return ConnectStringPair("Driver", driver) + "NoCreat=1;";
    return ConnectStringPair("Driver", driver) + ServerPart(driver, FromQString(txtServer->text()));
  }
  return ConnectStringPair("DSN", FromQString(cboDSNList->currentText()));
}

std::string frmODBCLogon::LoginPart() const {
  return ConnectStringPair("UID", FromQString(txtUID->text())) +
         ConnectStringPair("PWD", Password());
}

bool frmODBCLogon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtDatabase && event->type() == QEvent::FocusIn &&
      IsVisit(static_cast<QFocusEvent*>(event)->reason())) {
    RefreshDatabaseList();
  }
  return QDialog::eventFilter(watched, event);
}

void frmODBCLogon::RefreshDatabaseList() {
  // An empty "Driver=" would have the driver manager load whichever driver comes first.
  // A file database has no list of databases, and its driver makes a file of whatever it is
  // given, or of the connection string itself when it is given no file.
  if (refreshing_ || NothingToConnectTo() || FileDatabase()) return;
  refreshing_ = true;
  const struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{refreshing_};
  const std::string user = FromQString(txtUID->text());
  const std::string test = SourcePart() + LoginPart();
  try {
    Connection connection;
    connection.Open(test);
    RowSet catalogs = connection.OpenSchema(kSchemaCatalogs);
    // Blank names (a blank row per table, from a source without catalogs) are no databases.
    QStringList names;
    for (; !catalogs.Eof(); catalogs.MoveNext()) {
      const QString name = ToQString(ValueToText(catalogs.Fields(0).Value(), UserLocale()));
      if (!name.trimmed().isEmpty() && !names.contains(name)) names << name;
    }
    const QSignalBlocker quiet(txtDatabase);
    txtDatabase->clear();
    txtDatabase->addItems(names);
    // Like the list box it stands for, filling the list chooses nothing.
    txtDatabase->setCurrentIndex(-1);
  } catch (const ComError& e) {
    switch (ConnectFaultOf(e)) {
      case ConnectFault::kLoginRefused:
        CurrentDialogs().Message(
            "Login for user (" + user + ") failed.  Please check username and password.",
            ProgramTitle(), DialogButtons::OK);
        break;
      case ConnectFault::kUnreachable:
        CurrentDialogs().Message(UnreachableMessage(e), ProgramTitle(), DialogButtons::OK,
                                 DialogIcon::Warning);
        break;
      case ConnectFault::kNoDataSource:
        CurrentDialogs().Message(NoDataSourceMessage(e), ProgramTitle(), DialogButtons::OK,
                                 DialogIcon::Warning);
        break;
      case ConnectFault::kOther:
        ReportError(e.Number(), e.Description(), e.Source());
        break;
    }
  } catch (const std::exception& e) {
    ReportError(err::kUnspecified, e.what(), "frmODBCLogon");
  }
}

void frmODBCLogon::cmdOK_Click() {
  if (NothingToConnectTo()) {
    CurrentDialogs().Message("Please choose a data source, or a driver and its server.",
                             ProgramTitle(), DialogButtons::OK, DialogIcon::Information);
    return;
  }
  if (NoDataSourceChosen() && FileDatabase() && txtDatabase->currentText().isEmpty()) {
    CurrentDialogs().Message("Please type the path of the database file in the Database box.",
                             ProgramTitle(), DialogButtons::OK, DialogIcon::Information);
    return;
  }
  // A stored connection whose boxes were left as shown keeps its string as it was written,
  // keys the dialog does not show included; a new password replaces only the password.
  if (stored_ && Showing() == filled_) {
    const std::string password = Password();
    AdoString = password == storedPassword_ ? *stored_ : WithPassword(*stored_, password);
    hide();
    QDialog::done(Accepted);
    return;
  }
  std::string body = LoginPart();
  // An unavailable box belongs to a data source of a file database: it names no database.
  const std::string database =
      txtDatabase->isEnabled() ? FromQString(txtDatabase->currentText()) : std::string();
  if (!database.empty()) body += ConnectStringPair("Initial Catalog", database);
  AdoString = "PROVIDER=MSDASQL;" + SourcePart() + body;
  hide();
  QDialog::done(Accepted);
}

void frmODBCLogon::cmdCancel_Click() {
  AdoString.clear();
  hide();
  QDialog::done(Rejected);
}

void frmODBCLogon::reject() { cmdCancel_Click(); }

void frmODBCLogon::closeEvent(QCloseEvent* event) {
  // The dialog has no control box; a close from outside counts as Cancel.
  cmdCancel_Click();
  event->ignore();
}

void frmODBCLogon::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

}  // namespace tq
