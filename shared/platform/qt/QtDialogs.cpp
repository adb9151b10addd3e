// Modal message boxes, the input box, the row choice and the file dialogs in Qt.
#include "shared/platform/qt/QtDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "shared/platform/dialogs/DialogLog.h"
#include "shared/platform/qt/AccessibleText.h"
#include "shared/platform/qt/QtText.h"
#include "shared/platform/qt/WindowPictures.h"

namespace tq {

namespace {

// Each icon has its own Qt icon; None, and any value not listed, gives no icon at all.
QMessageBox::Icon QtIcon(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::Information:
      return QMessageBox::Information;
    case DialogIcon::Question:
      return QMessageBox::Question;
    case DialogIcon::Warning:
      return QMessageBox::Warning;
    case DialogIcon::Critical:
      return QMessageBox::Critical;
    case DialogIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

// Windows message boxes break lines at CR LF; Qt wants a plain line feed.
QString BoxText(const std::string& text) {
  QString q = ToQString(text);
  // Only the CR LF pair is changed, so "a\r\nb" becomes "a\nb" while a lone CR stays as it is.
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return q;
}

// A box's label as shown: the accessible name without its mnemonic marks.
std::string BoxLabel(const QWidget* box) {
  QString label = box->accessibleName();
  // A doubled mark stands for a plain ampersand, so it is set aside as \x01 while the single marks
  // are removed, then put back: "&Save && Quit" becomes "Save & Quit".
  label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  label.remove(QLatin1Char('&'));
  label.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return FromQString(label);
}

QString BoxText(const QWidget* box) {
  // The text a box holds for the script: the line's text, or the list's current text; any other
  // widget gives an empty string.
  if (const auto* line = qobject_cast<const QLineEdit*>(box)) return line->text();
  if (const auto* list = qobject_cast<const QComboBox*>(box)) return list->currentText();
  return {};
}

bool BoxIsSecret(const QWidget* box) {
  // Any echo mode but Normal, such as a password box, counts as secret when the box is put to
  // FillBox.
  const auto* line = qobject_cast<const QLineEdit*>(box);
  return line && line->echoMode() != QLineEdit::Normal;
}

// Types into a text box, or chooses in a list as a person would (the list's handler runs).
void SetBoxText(QWidget* box, const QString& text) {
  // An answer already in the box sets nothing, so this call starts no change handler.
  if (BoxText(box) == text) return;
  if (auto* line = qobject_cast<QLineEdit*>(box)) {
    line->setText(text);
  } else if (auto* list = qobject_cast<QComboBox*>(box)) {
    // An editable list takes any text; a fixed one only the exact text of one of its items, and
    // any other text leaves its choice as it was.
    if (list->isEditable()) {
      list->setCurrentText(text);
    } else if (const int at = list->findText(text); at >= 0) {
      list->setCurrentIndex(at);
    }
  }
}

// When a modal box closes, the window it was asked over takes the keyboard back, with the
// focus on the control that had it. A window manager does this on a desktop; without one (a
// kiosk, a test's X server) nobody would, and the keyboard would be lost.
void GiveKeyboardBack(QWidget* owner) {
  // Nothing happens without an owner, or while its window is hidden.
  if (owner && owner->window()->isVisible()) owner->window()->activateWindow();
}

}  // namespace

// Attended, the dialog simply runs; unattended, it is answered in rounds until the finished signal
// says it has closed.
int ExecModal(QDialog& dialog, const ModalAnswers& answers) {
  Dialogs& dialogs = CurrentDialogs();
  if (!dialogs.Unattended()) {
    const int result = dialog.exec();
    GiveKeyboardBack(dialog.parentWidget());
    return result;
  }
  // Not shown, but pictured as it would have been.
  PictureWindow(dialog);
  bool closed = false;
  // `closed` lives on this stack while the dialog may outlive the call, so the connection is cut
  // before returning.
  const QMetaObject::Connection watch =
      QObject::connect(&dialog, &QDialog::finished, [&closed] { closed = true; });
  const std::string title = FromQString(dialog.windowTitle());
  while (!closed) {
    bool cancelled = false;
    bool asked = false;
    // With no boxes, the window takes one message answer, offering Cancel only when it has a
    // cancel button.
    if (answers.boxes.empty()) {
      cancelled = dialogs.Message(answers.text, title,
                                  answers.cancel ? DialogButtons::OKCancel : DialogButtons::OK,
                                  DialogIcon::None) == DialogAnswer::Cancel;
    } else {
      for (QWidget* box : answers.boxes) {
        // A disabled box is passed over, and `asked` stays false unless some box was put to the
        // script.
        if (!box->isEnabled()) continue;
        asked = true;
        const std::optional<std::string> text =
            dialogs.FillBox(title, BoxLabel(box), FromQString(BoxText(box)), BoxIsSecret(box));
        // No text means Cancel: the boxes still unfilled are left as they are, and Cancel is
        // pressed.
        if (!text) {
          cancelled = true;
          break;
        }
        SetBoxText(box, ToQString(*text));
      }
    }
    QAbstractButton* press = cancelled ? answers.cancel : answers.ok;
    // With no button to press, nothing is clicked and the check below closes the window.
    if (press) press->click();
    // Only a round that filled boxes can be answered anew; anything else that leaves the
    // window open closes it.
    if (!closed && (cancelled || !asked || !press)) dialog.done(QDialog::Rejected);
  }
  QObject::disconnect(watch);
  // The code given to done, such as Accepted from OK's accept or Rejected from the close above.
  return dialog.result();
}

DialogAnswer QtDialogs::Message(const std::string& text, const std::string& title,
                                DialogButtons buttons, DialogIcon icon) {
  // The box starts with no buttons; the switch below adds the set that was asked for.
  QMessageBox box(QtIcon(icon), ToQString(title), BoxText(text), QMessageBox::NoButton, parent_);
  switch (buttons) {
    case DialogButtons::OK:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case DialogButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case DialogButtons::OKCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case DialogButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      // Escape then answers Cancel rather than Yes or No.
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  // exec returns the standard button pressed, which the checks below turn into an answer; any
  // other value, such as Ok, stays OK.
  const int pressed = box.exec();
  GiveKeyboardBack(parent_);
  DialogAnswer answer = DialogAnswer::OK;
  if (pressed == QMessageBox::Yes) answer = DialogAnswer::Yes;
  if (pressed == QMessageBox::No) answer = DialogAnswer::No;
  if (pressed == QMessageBox::Cancel) answer = DialogAnswer::Cancel;
  // Closing a Yes/No box by its title bar counts as No, as Windows does.
  if (buttons == DialogButtons::YesNo && pressed != QMessageBox::Yes) answer = DialogAnswer::No;
  // Every box is logged with its title, text, buttons, icon and the name of the answer given.
  LogDialog({MessageKind(buttons), title, text, buttons, icon, {}, DialogAnswerName(answer)});
  return answer;
}

std::optional<std::string> QtDialogs::Input(const std::string& prompt, const std::string& title,
                                            const std::string& defaultText) {
  QInputDialog dialog(parent_);
  // The fixed object names are what automation finds the controls by, and they must be set before
  // DescribeControl reads them.
  dialog.setObjectName("dlgInput");
  dialog.setWindowTitle(ToQString(title));
  dialog.setAccessibleName(ToQString(title));
  DescribeControl(&dialog, BoxText(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setLabelText(BoxText(prompt));
  dialog.setTextValue(ToQString(defaultText));
  (void)dialog.sizeHint();  // makes the box's parts, which are named here
  // Qt builds the line edit and buttons itself; they are named only when sizeHint has created
  // them.
  if (auto* box = dialog.findChild<QLineEdit*>()) {
    box->setObjectName("txtInput");
    box->setAccessibleName(BoxText(prompt));
    DescribeControl(box, "The text the question asks for; Enter takes it.");
  }
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
      ok->setObjectName("cmdOK");
      DescribeControl(ok, "Takes the text typed.");
    }
    if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) {
      cancel->setObjectName("cmdCancel");
      DescribeControl(cancel, "Closes the question without taking any text.");
    }
  }
  std::optional<std::string> result;
  // Only an accepted dialog gives a value; an empty text accepted is still a value, not no answer.
  if (dialog.exec() == QDialog::Accepted) result = FromQString(dialog.textValue());
  GiveKeyboardBack(parent_);
  LogDialog({DialogKind::Input,
             title,
             prompt,
             DialogButtons::OKCancel,
             DialogIcon::None,
             {},
             result ? *result : "Cancel"});
  return result;
}

std::optional<std::size_t> QtDialogs::ChooseRow(const std::string& title, const std::string& prompt,
                                                const std::vector<std::string>& columns,
                                                const std::vector<std::vector<std::string>>& rows) {
  QDialog dialog(parent_);
  dialog.setObjectName("frmChooseRow");
  dialog.setWindowTitle(ToQString(title));
  dialog.setAccessibleName(ToQString(title));
  DescribeControl(&dialog, BoxText(prompt));
  // The layout and every widget made below are children of the stack dialog and go with it.
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(BoxText(prompt), &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* table =
      new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(columns.size()), &dialog);
  table->setObjectName("grdRows");
  table->setAccessibleName("Matching rows");
  DescribeControl(table, "The rows the key found; Enter takes the row chosen, Escape none.");
  // The label's mnemonic moves the focus to the table.
  label->setBuddy(table);
  QStringList heads;
  for (const std::string& column : columns) heads << ToQString(column);
  table->setHorizontalHeaderLabels(heads);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size() && c < columns.size(); ++c) {
      table->setItem(static_cast<int>(r), static_cast<int>(c),
                     new QTableWidgetItem(ToQString(rows[r][c])));
    }
  }
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab leaves the table rather than walking its cells, so the keyboard can reach the buttons.
  table->setTabKeyNavigation(false);
  table->resizeColumnsToContents();
  // Enter at once takes row 0; Down twice then Enter takes row 2.
  if (!rows.empty()) table->selectRow(0);
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  ok->setObjectName("cmdOK");
  DescribeControl(ok, "Takes the row chosen.");
  cancel->setObjectName("cmdCancel");
  DescribeControl(cancel, "Takes none of the rows.");
  // With OK as the default, Enter in the read-only table accepts the dialog.
  ok->setDefault(true);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(table, &QTableWidget::cellDoubleClicked, &dialog, &QDialog::accept);
  dialog.resize(640, 360);
  table->setFocus();
  std::optional<std::size_t> chosen;
  // An empty table has no current row (-1), so OK with no rows still chooses none.
  if (dialog.exec() == QDialog::Accepted && table->currentRow() >= 0) {
    chosen = static_cast<std::size_t>(table->currentRow());
  }
  GiveKeyboardBack(parent_);
  LogDialog(ChooseRowRecord(title, prompt, columns, rows, chosen));
  return chosen;
}

std::string QtDialogs::OpenFile(const std::string& title, const std::string& filter,
                                const std::string& initialPath) {
  // An empty path is how the file dialog says it was cancelled, and the log records it as
  // "Cancel".
  const std::string chosen = FromQString(QFileDialog::getOpenFileName(
      parent_, ToQString(title), ToQString(initialPath), QtFileFilter(filter)));
  GiveKeyboardBack(parent_);
  LogDialog({DialogKind::Open, title, initialPath, DialogButtons::OKCancel, DialogIcon::None,
             filter, chosen.empty() ? "Cancel" : chosen});
  return chosen;
}

std::string QtDialogs::SaveFile(const std::string& title, const std::string& filter,
                                const std::string& initialPath) {
  // The program asks its own overwrite question; the toolkit's would be a second one.
  const std::string chosen = FromQString(QFileDialog::getSaveFileName(
      parent_, ToQString(title), ToQString(initialPath), QtFileFilter(filter), nullptr,
      QFileDialog::DontConfirmOverwrite));
  GiveKeyboardBack(parent_);
  LogDialog({DialogKind::Save, title, initialPath, DialogButtons::OKCancel, DialogIcon::None,
             filter, chosen.empty() ? "Cancel" : chosen});
  return chosen;
}

bool QtDesktopServices::OpenAddress(const std::string& address) {
  // The address goes to the browser as it is written (TolerantMode), the way the shell's
  // "open" verb took it.
  const bool ok = QDesktopServices::openUrl(QUrl(ToQString(address), QUrl::TolerantMode));
  LogDialog({DialogKind::Browse,
             {},
             address,
             DialogButtons::OK,
             DialogIcon::None,
             {},
             ok ? "OK" : "Failed"});
  return ok;
}

bool QtDesktopServices::StartProgram(const std::string& path) {
  // The path is run on its own, with no arguments and not split by any shell; the program's exit
  // is not waited for.
  const bool ok = QProcess::startDetached(ToQString(path), {});
  LogDialog(
      {DialogKind::Start, {}, path, DialogButtons::OK, DialogIcon::None, {}, ok ? "OK" : "Failed"});
  return ok;
}

QtDialogs* InstallQtDialogsUnlessScripted() {
  // Under a dialog script neither Qt service is installed and the answer is null.
  if (DialogsAreScripted()) return nullptr;
  InstallDesktopServices(std::make_unique<QtDesktopServices>());
  auto dialogs = std::make_unique<QtDialogs>();
  // The pointer is taken before ownership moves to InstallDialogs, so the program can still reach
  // the service to give it a parent.
  QtDialogs* raw = dialogs.get();
  InstallDialogs(std::move(dialogs));
  return raw;
}

}  // namespace tq
