// The check's result window, and the File menu's "Check Links" that shows it.
#include "config/frmCheckLinks.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "config/ControlNames.h"
#include "config/frmMain.h"
#include "config/modApplicationXtender.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/qt/BusyGuard.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

namespace {
constexpr const char* kTitle = "Check Links";
// An item data role above Qt::UserRole, so the Link number stored on column 0 does not overlap
// Qt's own roles.
constexpr int kLinkRole = Qt::UserRole + 1;

// Joins each problem as "kind: text" with "; ". A report with several problems therefore fits on
// one row.
QString ProblemsText(const runner::LinkReport& report) {
  QStringList parts;
  for (const runner::LinkProblem& p : report.problems)
    parts << ToQString(p.kind) + QStringLiteral(": ") + ToQString(p.text);
  return parts.join(QStringLiteral("; "));
}
}  // namespace

frmCheckLinks::frmCheckLinks(const std::vector<runner::LinkReport>& reports, QWidget* parent)
    : QDialog(parent) {
  NameWindow(this, QStringLiteral("frmCheckLinks"), QString::fromLatin1(kTitle),
             QStringLiteral("The Links the check found problems with."));
  resize(640, 320);
  auto* layout = new QVBoxLayout(this);
  auto* caption = new QLabel(
      QStringLiteral("These Links have problems. Double click one to open it in the editor."),
      this);
  layout->addWidget(caption);

  lstProblems = new QTreeWidget(this);
  lstProblems->setColumnCount(3);
  lstProblems->setHeaderLabels(
      {QStringLiteral("Link"), QStringLiteral("Name"), QStringLiteral("Problem")});
  lstProblems->setRootIsDecorated(false);
  NameControl(
      lstProblems, QStringLiteral("lstProblems"), QStringLiteral("Links with problems"),
      QStringLiteral(
          "One row per Link with a problem: its number, its name and what is wrong with it. "
          "Double click a row or press Enter to open that Link in the editor."));
  lstProblems->setToolTip(
      QStringLiteral("Double click a Link to open it in the editor, where you can mend it."));
  lstProblems->setWhatsThis(lstProblems->toolTip());
  // Reports without problems get no row, so rows and reports need not line up by position. The
  // Link number is read back from kLinkRole instead.
  for (const runner::LinkReport& report : reports) {
    if (report.problems.empty()) continue;
    auto* row = new QTreeWidgetItem(
        lstProblems, {QString::number(report.link), ToQString(report.name), ProblemsText(report)});
    row->setData(0, kLinkRole, report.link);
    // The problem text can be longer than its column, so it is repeated as the tooltip.
    row->setToolTip(2, row->text(2));
  }
  // The first two columns fit their contents, so the Problem column keeps the remaining width.
  lstProblems->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  lstProblems->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  caption->setBuddy(lstProblems);
  layout->addWidget(lstProblems);
  // itemActivated fires on both double click and Enter, so both open the row.
  connect(lstProblems, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* row) { Open(row); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  NameControl(close, QStringLiteral("cmdClose"), close->text(),
              QStringLiteral("Closes this list."));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void frmCheckLinks::Open(QTreeWidgetItem* row) {
  if (!row) return;
  // The number stored as int is narrowed back to the std::int16_t Link index that Choose returns.
  chosen_ = static_cast<std::int16_t>(row->data(0, kLinkRole).toInt());
  accept();
}

// Each line is "number name - problems", joined with '\n'. For example, "1 NAEM -> Customer -
// column: …". Scripted runs show this text and match answers against column 0.
QString frmCheckLinks::ReportText() const {
  QStringList lines;
  for (int i = 0; i < lstProblems->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lstProblems->topLevelItem(i);
    lines << row->text(0) + QStringLiteral(" ") + row->text(1) + QStringLiteral(" - ") +
                 row->text(2);
  }
  return lines.join(QLatin1Char('\n'));
}

std::optional<std::int16_t> frmCheckLinks::Choose() {
  // Reset so that a choice from an earlier call is not returned again.
  chosen_.reset();
  if (DialogsAreScripted()) {
    // Nobody to double click: the script names the Link to open, or nothing.
    const std::optional<std::string> answer =
        CurrentDialogs().Input(FromQString(ReportText()), kTitle, "");
    if (!answer || answer->empty()) return std::nullopt;
    // The answer must equal a row's number text exactly. If no row matches, chosen_ stays empty
    // and nothing is opened.
    for (int i = 0; i < lstProblems->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = lstProblems->topLevelItem(i);
      if (row->text(0) == ToQString(*answer)) Open(row);
    }
    return chosen_;
  }
  exec();
  return chosen_;
}

void frmMain::mnuCheckLinks_Click() {
  EnterEvent("CheckLinks");
  std::vector<runner::LinkReport> reports;
  {
    // The scope ends the busy state before any message or window appears.
    BusyGuard busy(this);
    const std::string user = UserName;
    const std::string password = Password;
    // The lambda captures the copied strings by reference. That is only valid while CheckLinks
    // runs, which is inside this block. Each call creates a database, logs in and returns its
    // applications.
    reports = runner::CheckLinks(Store(), [&user, &password] {
      ax::Database database = ax::Database::Create();
      LoadAxSettings(database);
      database.Login(user, password);
      return database.Apps();
    });
  }
  if (!runner::AnyProblem(reports)) {
    CurrentDialogs().Message("Every Link checks out: no problems were found.", kTitle,
                             DialogButtons::OK, DialogIcon::Information);
    // LeaveEvent is needed on this early return too, so every EnterEvent above is matched.
    LeaveEvent();
    return;
  }
  frmCheckLinks window(reports, this);
  if (const std::optional<std::int16_t> link = window.Choose()) {
    // Opening a Link replaces the edit in hand: the session asks once. A refused Update keeps
    // the edit, and nothing is opened.
    if (BeginCommand(EditCommand::kOpenChecked)) {
      // The chosen number comes from a listed report, and it indexes FieldDefinitions directly.
      const FieldDefinition& definition = Store().FieldDefinitions[static_cast<std::size_t>(*link)];
      ShowStoredLink(definition.AppId, *link);
      lnkEdit_Click();
    }
  }
  LeaveEvent();
}

}  // namespace tq
