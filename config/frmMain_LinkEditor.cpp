// frmMain's link editor: New, Edit, Update, Cancel, Delete, the application list's handler,
// the option handlers, and loading a stored Link into the controls.
//
// The editor is in one of three states (browsing, new-link entry, editing); every handler
// below leaves the controls as its state wants them. Loading a Link works by choosing list
// items one after the other: each choice runs that list's own handler, which fills the lists
// the next choice needs (AX fields after the application, columns after the table).
//
// Nothing of an edit reaches the record before Update, and Update stores only what the
// controls show: a list that shows no choice (its stored value is not listed, or the source
// could not be reached) keeps what the record holds.
#include <QButtonGroup>
#include <QCoreApplication>
#include <QScopedValueRollback>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>

#include "config/ListBox.h"
#include "config/TreeImages.h"
#include "config/frmMain.h"
#include "config/modApplicationXtender.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/ComError.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/qt/BusyGuard.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/LinkTable.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

namespace {

const char* const kTitle = "AX Trelawneyquill";
// The data options' box stands 80 twips above the option it belongs to.
const int kDataFormatRaise = TwipsToPixels(80);
constexpr double kStepLogin = 15.021;
constexpr int kStatementWidth = 1024;  // TableOrQuery's width in the record

[[noreturn]] void RaiseNoControl(int index) {
  throw ComError(340, "Control array element '" + std::to_string(index) + "' doesn't exist",
                 kTitle);
}

// "15.05" followed by the field's number in at least two digits: 15.0501, 15.0512, 15.05100.
double FieldStep(std::int32_t i) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "15.05%02d", static_cast<int>(i));
  double step = 15.05;
  std::from_chars(text, text + n, step);
  return step;
}

// The table name part of an item of the table list.
QString TableNamePart(const QString& item) { return ToQString(TableNameOf(FromQString(item))); }

// A list with no choice whose field holds a value the list does not offer (gone from the
// source, or the source out of reach) says so: that value is what Update stores.
void ShowUnlisted(QComboBox* list, const QString& stored) {
  list->setPlaceholderText(list->currentIndex() < 0 && !stored.isEmpty()
                               ? stored + QStringLiteral(" (not listed)")
                               : QString());
}

// The list's choice: the item the stored value names, or none when it is not listed or the
// field is `cleared`. Unlike a person's choice this never keeps another Link's item.
void ChooseStoredData(QComboBox* list, std::int32_t itemData, bool cleared = false) {
  list->setCurrentIndex(-1);
  if (!cleared) ListChooseByData(list, itemData);
  ShowUnlisted(list, cleared || itemData == 0 ? QString() : QStringLiteral("no. %1").arg(itemData));
}

void ChooseStoredText(QComboBox* list, const QString& text, bool cleared = false) {
  list->setCurrentIndex(-1);
  if (!cleared) ListChooseByText(list, text);
  ShowUnlisted(list, cleared ? QString() : text);
}

// The characters of `text` that the ANSI code page cannot hold, as "U+4E2D" each.
QString UnstorableCharacters(const QString& text) {
  QStringList found;
  for (const uint code : text.toUcs4()) {
    const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    if (ToQString(FromQString(one)) != one)
      found << QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
  }
  found.removeDuplicates();
  return found.join(QStringLiteral(", "));
}

// Tells, when `text` holds characters the settings file's code page cannot hold, that the
// value of `caption` cannot be stored; true then.
bool TellUnstorable(const QString& caption, const QString& text) {
  const QString bad = UnstorableCharacters(text);
  if (bad.isEmpty()) return false;
  CurrentDialogs().Message(
      FromQString(QStringLiteral("The value of \"%1\" holds characters that the settings file "
                                 "cannot store (code page %2): %3.\r\nPlease change it before "
                                 "saving the Link.")
                      .arg(caption, ToQString(AnsiCodePageName()), bad)),
      kTitle, DialogButtons::OK, DialogIcon::Information);
  return true;
}

// The captions that name the controls of a missing field in Update's message.
QString MissingCaption(const frmMain& form, LinkField field) {
  const auto caption = [](const QLabel* label) { return label->text().remove(QLatin1Char('&')); };
  switch (field) {
    case LinkField::kApp:
      return caption(form.lblApps);
    case LinkField::kKeyField:
      return caption(form.lblReferenceField);
    case LinkField::kConnection:
      return caption(form.lblConnections);
    case LinkField::kTableOrQuery:
      return (form.optUseTable[1]->isChecked() ? form.optUseTable[1] : form.optUseTable[0])
          ->text()
          .remove(QLatin1Char('&'));
    case LinkField::kSearchColumn:
      return caption(form.lblSearchField);
    case LinkField::kSourceColumn:
      return caption(form.lblODBCFields);
    case LinkField::kTargetField:
      return caption(form.lblAXField);
    default:
      return {};
  }
}

}  // namespace

void frmMain::ChooseItem(QComboBox* list, int index) {
  list->setCurrentIndex(index);
  emit list->activated(index);
}

bool frmMain::BeginCommand(EditCommand command, bool* answeredYes) {
  if (answeredYes) *answeredYes = false;
  EditSession::Window window;
  window.makeStep = [this](SteppedList list) { MakeStep(list); };
  window.askToSave = [answeredYes] {
    const bool yes = CurrentDialogs().Message(kSaveChangesQuestion, kTitle, DialogButtons::YesNo,
                                              DialogIcon::Question) == DialogAnswer::Yes;
    if (answeredYes) *answeredYes = yes;
    return yes;
  };
  window.store = [this] { return UpdateLink(); };
  window.drop = [this] { DropEdit(); };
  return session_.Settle(command, window);
}

void frmMain::MakeStep(SteppedList list) {
  switch (list) {
    case SteppedList::kApps:
      lstApps_Click();
      break;
    case SteppedList::kConnections:
      lstConnections_Click();
      break;
    case SteppedList::kTables:
      lstODBCTables_Click();
      break;
  }
}

void frmMain::DropEdit() {
  // Nothing of the edit reaches the record; a new Link took none.
  const bool focusInEditor = frmProperties->isAncestorOf(focusWidget());
  const bool wasNew = draft() && draft()->IsNew();
  session_.End();
  lnkAddNew->setEnabled(true);
  frmProperties->hide();
  lnkUpdate->SetCaption(QStringLiteral("&Update"));
  lnkCancel->hide();
  TreeView1->setEnabled(true);
  ClearLists();
  // New left Edit and Delete unavailable; the node chosen in the tree offers them again.
  if (wasNew) {
    const QTreeWidgetItem* node = TreeView1->currentItem();
    const bool onLink =
        node && node->data(0, kNodeKeyRole).toString().startsWith(QLatin1String("Fld:"));
    lnkEdit->setEnabled(onLink);
    lnkDelete->setEnabled(onLink);
  }
  // The keyboard goes on in the tree, as after Update.
  if (focusInEditor) TreeView1->setFocus(Qt::OtherFocusReason);
}

void frmMain::lnkAddNew_Click() {
  try {
    if (!BeginCommand(EditCommand::kNew)) return;
    if (Store().LastFieldIndex >= kMaxRecords - 1) {
      CurrentDialogs().Message(
          "No more Links can be added: the settings hold the most Links "
          "they can (" +
              std::to_string(kMaxRecords) + ").",
          kTitle, DialogButtons::OK, DialogIcon::Information);
      return;
    }
    // The new Link takes the record after the last one, but only once it is stored.
    CurrentFieldID = static_cast<std::int16_t>(Store().LastFieldIndex + 1);
    session_.Begin(LinkDraft::New());
    lnkAddNew->setEnabled(false);
    lnkEdit->setEnabled(false);
    lnkDelete->setEnabled(false);
    frmProperties->show();
    lnkUpdate->SetCaption(QStringLiteral("&Save"));
    lnkCancel->show();
    TreeView1->setEnabled(false);
    ShowDraft();
    // A Link starts with its application; the keyboard goes there rather than back to the
    // link that is now unavailable.
    lstApps->setFocus(Qt::OtherFocusReason);
  } catch (const ComError& e) {
    ShowError(e);
  }
}

void frmMain::lnkEdit_Click() {
  // Edit opens the Link node that is selected; on any other node, or while a new Link is
  // being entered, it has nothing to open.
  const QTreeWidgetItem* node = TreeView1->currentItem();
  const QString key = node ? node->data(0, kNodeKeyRole).toString() : QString();
  if (!key.startsWith(QLatin1String("Fld:")) || (draft() && draft()->IsNew())) {
    lnkEdit->setEnabled(false);
    return;
  }
  // Edit again while a Link is open reloads it: asked first. Yes lists the tree afresh, so the
  // node is found again.
  if (!BeginCommand(EditCommand::kEdit)) return;
  node = TreeView1->currentItem();
  if (!node || node->data(0, kNodeKeyRole).toString() != key) return;
  frmProperties->show();
  CurrentFieldID = static_cast<std::int16_t>(key.mid(4).toInt());
  RefreshItemDisplay();
  lstApps->setFocus(Qt::OtherFocusReason);
}

bool frmMain::EditorTextsStorable() {
  // The settings file holds ANSI bytes: a text the code page cannot hold would be stored as
  // "?" and looked up wrong ever after, so it is refused while the person can still mend it.
  const std::pair<QString, QString> texts[] = {
      {QStringLiteral("Enter SQL Query"),
       optUseTable[0]->isChecked() ? QString() : txtSQLStatement->toPlainText()},
      {optDataFormat[1]->text() + QStringLiteral(" / ") + optDataFormat[2]->text(),
       txtDataFormat->text()},
      {QStringLiteral("Prefix With:"),
       optPrefixType[1]->isChecked() ? txtAxField_Prefix->text() : QString()},
      {QStringLiteral("Suffix With:"),
       optSuffixType[1]->isChecked() ? txtAXField_Suffix->text() : QString()},
      {QString(optApplyFormatting->text()).remove(QLatin1Char('&')), txtFieldFormat->text()},
  };
  for (const auto& [caption, text] : texts)
    if (TellUnstorable(caption, text)) return false;
  return true;
}

bool frmMain::RefuseUnstorableChoice(QComboBox* list, const QString& caption) {
  // A column the source names with characters the code page cannot hold would be stored as
  // "?" and never found again: the choice is refused, and the lists show the draft's again.
  if (!TellUnstorable(QString(caption).remove(QLatin1Char('&')), list->currentText())) return false;
  ShowColumnChoices();
  return true;
}

bool frmMain::RefuseUnstorableTable() {
  // A table the source names with characters the code page cannot hold would be stored as
  // "?" and never found again: the choice is refused, and the list shows the draft's table
  // (and its columns) again, or none while no Link is open.
  // The name part of the item as listed (UTF-8 keeps the separator and blanks as they are).
  const QString name =
      QString::fromStdString(TableNameOf(lstODBCTables->currentText().toStdString()));
  if (!TellUnstorable(QStringLiteral("Select Table"), name)) return false;
  if (draft()) {
    ShowSourceFromDraft(true);
  } else {
    const QSignalBlocker quiet(lstODBCTables);
    lstODBCTables->setCurrentIndex(-1);
    ClearOdbcLists(false);
  }
  return true;
}

std::string frmMain::StatementFromBox() const {
  // The box shows line breaks as the Windows text box held them, CR LF; a statement the
  // person left as it was loaded goes back byte for byte.
  const QString shown = txtSQLStatement->toPlainText();
  if (shown == loadedStatement_) return storedStatement_;
  QString text = shown;
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQString(text);
}

void frmMain::SetStatementBox(const std::string& stored) {
  QString shown = ToQString(stored);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  txtSQLStatement->setPlainText(shown);
  loadedStatement_ = txtSQLStatement->toPlainText();
  storedStatement_ = stored;
}

void frmMain::LimitStatementBox() {
  const QString text = txtSQLStatement->toPlainText();
  // Stored with CR LF, each line break takes two of the record's characters.
  const qsizetype stored = text.size() + text.count(QLatin1Char('\n'));
  if (stored <= kStatementWidth) return;
  qsizetype keep = 0;
  for (qsizetype used = 0; keep < text.size(); ++keep) {
    used += text[keep] == QLatin1Char('\n') ? 2 : 1;
    if (used > kStatementWidth) break;
  }
  const QSignalBlocker quiet(txtSQLStatement);
  txtSQLStatement->setPlainText(text.left(keep));
  QTextCursor end = txtSQLStatement->textCursor();
  end.movePosition(QTextCursor::End);
  txtSQLStatement->setTextCursor(end);
}

bool frmMain::UpdateLink() {
  if (!draft()) return true;
  if (!EditorTextsStorable()) return false;
  const std::vector<LinkField> missing = draft()->Missing();
  if (missing == std::vector<LinkField>{LinkField::kTargetField}) {
    CurrentDialogs().Message("You must select an ApplicationXtender Field to store value into.",
                             kTitle, DialogButtons::OK, DialogIcon::Information);
    return false;
  }
  if (!missing.empty()) {
    QStringList captions;
    for (const LinkField field : missing)
      captions << QStringLiteral("  ") + MissingCaption(*this, field);
    CurrentDialogs().Message(
        FromQString(QStringLiteral("The Link is not complete yet. Please choose:\r\n") +
                    captions.join(QStringLiteral("\r\n"))),
        kTitle, DialogButtons::OK, DialogIcon::Information);
    return false;
  }
  std::optional<std::int16_t> stored;
  Resume([&] { stored = StoreDraft(Store(), *draft()); });
  if (!stored) return false;
  CurrentFieldID = *stored;
  const std::int16_t appId = draft()->Link().AppId;
  session_.End();
  lnkAddNew->setEnabled(true);
  lnkCancel->hide();
  lnkUpdate->SetCaption(QStringLiteral("&Update"));
  RefreshTotalList(1);
  TreeView1->setEnabled(true);
  Resume([&] { ShowStoredLink(appId, *stored); });
  return true;
}

void frmMain::lnkCancel_Click() {
  // A new Link took no record: dropping its draft is all there is to give back.
  if (!BeginCommand(EditCommand::kCancel)) return;
  DropEdit();
}

void frmMain::lnkDelete_Click() {
  if (!BeginCommand(EditCommand::kDelete)) {
    lnkDelete->setEnabled(false);
    return;
  }
  if (CurrentDialogs().Message("Are you sure you want to delete the selected field definition?",
                               kTitle, DialogButtons::YesNo,
                               DialogIcon::Question) != DialogAnswer::Yes)
    return;
  std::int16_t appId = 0;
  Resume([&] {
    appId = LinkInHand().AppId;
    DeleteLink(Store(), CurrentFieldID);
  });
  RefreshTotalList(1);
  ShowStoredLink(appId, -1);
}

void frmMain::ClearLists() {
  // What the lists show only: the draft, if any, is not touched.
  const QSignalBlocker quiet(lstConnections);
  for (QComboBox* list : {lstApps, lstAXField, lstConnections, lstODBCFields, lstReferenceField})
    list->setCurrentIndex(-1);
  for (QComboBox* list : {lstApps, lstAXField, lstConnections, lstODBCFields, lstReferenceField,
                          lstODBCTables, lstSearchField, lstAXField_Prefix, lstAxField_Suffix})
    list->setPlaceholderText({});
  lnkEditConnection->setEnabled(false);
  lstODBCTables->hide();
  lstODBCFields->hide();
  lstSearchField->hide();
  CurrentCommand = -1;
}

void frmMain::lstApps_Click() {
  if (showingDraft_ || lstApps->currentIndex() < 0) return;
  const auto appId = static_cast<std::int16_t>(ListItemData(lstApps, lstApps->currentIndex()));
  if (draft()) draft()->ChooseApp(appId);
  // A person's choice lists the application's fields afresh, also when it was chosen already.
  ListAppFields();
  // AX out of reach empties the application list; there are no fields to choose then.
  if (!draft() || lstApps->currentIndex() < 0) return;
  ChooseStoredData(lstReferenceField, draft()->Link().KeyFieldId,
                   draft()->State(LinkField::kKeyField) == FieldState::kCleared);
  ChooseStoredData(lstAXField, draft()->Link().TargetFieldId,
                   draft()->State(LinkField::kTargetField) == FieldState::kCleared);
}

void frmMain::lstReferenceField_Click() {
  if (showingDraft_ || !draft() || lstReferenceField->currentIndex() < 0) return;
  draft()->ChooseKeyField(static_cast<std::int16_t>(
      ListItemData(lstReferenceField, lstReferenceField->currentIndex())));
}

void frmMain::lstAXField_Click() {
  if (showingDraft_ || !draft() || lstAXField->currentIndex() < 0) return;
  draft()->ChooseTargetField(
      static_cast<std::int16_t>(ListItemData(lstAXField, lstAXField->currentIndex())));
}

void frmMain::lstSearchField_Click() {
  if (showingDraft_ || !draft() || lstSearchField->currentIndex() < 0) return;
  if (RefuseUnstorableChoice(lstSearchField, lblSearchField->text())) return;
  draft()->ChooseSearchColumn(FromQString(lstSearchField->currentText()));
}

void frmMain::lstODBCFields_Click() {
  if (showingDraft_ || !draft() || lstODBCFields->currentIndex() < 0) return;
  if (RefuseUnstorableChoice(lstODBCFields, lblODBCFields->text())) return;
  draft()->ChooseSourceColumn(FromQString(lstODBCFields->currentText()));
}

void frmMain::lstAXField_Prefix_Click() {
  if (showingDraft_ || !draft()) return;
  if (RefuseUnstorableChoice(lstAXField_Prefix, QStringLiteral("Prefix With:"))) return;
  draft()->ChoosePrefixColumn(FromQString(ListText(lstAXField_Prefix)));
}

void frmMain::lstAxField_Suffix_Click() {
  if (showingDraft_ || !draft()) return;
  if (RefuseUnstorableChoice(lstAxField_Suffix, QStringLiteral("Suffix With:"))) return;
  draft()->ChooseSuffixColumn(FromQString(ListText(lstAxField_Suffix)));
}

void frmMain::ListAppFields() {
  if (lstApps->currentIndex() < 0) return;
  const BusyGuard busy(this);
  EnterEvent("Refreshing Field Info Display");
  listedApp_.reset();
  ax::Database database;
  std::optional<ax::AppList> apps;
  std::optional<ax::App> app;
  bool connected = false;
  bool refused = false;
  // Each statement traps its own failure: a refused login ends the handler with its message;
  // anything else is reported and the next statement runs.
  const auto refusedLogin = [](const ComError&) {
    if (StepNumber != kStepLogin) return false;
    CurrentDialogs().Message(
        "Legato ApplicationXtender User Name and\\or Password is incorrect.  Please verify "
        "these before configuring search parameters.",
        kTitle, DialogButtons::OK, DialogIcon::None);
    return true;
  };
  const auto step = [&](double number, const std::function<void()>& statement) {
    if (refused) return;
    if (number > 0) StepNumber = number;
    refused = !Resume(statement, refusedLogin);
  };
  const auto nothing = [] {
    return ComError(91, "Object variable or With block variable not set", kTitle);
  };
  step(15.01, [&] { database = ax::Database::Create(); });
  step(15.02, [&] { LoadAxSettings(database); });
  step(kStepLogin, [&] { database.Login(UserName, Password); });
  step(15.03, [&] { connected = database.Connected() == -1; });
  if (refused) {
    LeaveEvent();
    return;
  }
  if (!connected) {
    ListClear(lstAXField);
    ListClear(lstReferenceField);
    ListClear(lstApps);
    CurrentDialogs().Message(
        "Failed go connect to ApplicationXtender, please check your login information.", kTitle,
        DialogButtons::OK, DialogIcon::None);
    LeaveEvent();
    return;
  }
  step(0, [&] { apps = database.Apps(); });
  step(15.04, [&] {
    if (!apps) throw nothing();
    app = apps->ItemById(ListItemData(lstApps, lstApps->currentIndex()));
  });
  step(0, [&] {
    ListClear(lstAXField);
    ListClear(lstReferenceField);
  });
  std::int32_t count = 0;
  step(15.05, [&] {
    if (!app) throw nothing();
    count = app->Fields().Count();
  });
  for (std::int32_t i = 1; i <= count; ++i) {
    step(FieldStep(i), [&] {
      const QString name = ToQString(app->Fields().Item(i));
      ListAddItem(lstAXField, name, i);
      ListAddItem(lstReferenceField, name, i);
    });
  }
  step(0, [&] {
    lstReferenceField->show();
    lstAXField->show();
  });
  if (app) listedApp_ = ListItemData(lstApps, lstApps->currentIndex());
  LeaveEvent();
}

void frmMain::optDataFormat_Click(int index) {
  if (index < 0 || index > 2) {
    // A stored option outside the range: its text shows as the other options' does.
    txtDataFormat->show();
    return;
  }
  if (draft() && !showingDraft_) draft()->ChooseDataFormat(static_cast<std::int16_t>(index));
  txtDataFormat->setVisible(index != 0);
  // Beside the chosen option, whichever it is.
  txtDataFormat->move(txtDataFormat->x(),
                      optDataFormat[static_cast<std::size_t>(index)]->y() - kDataFormatRaise);
}

void frmMain::optPrefixType_Click(int index) {
  if (draft() && !showingDraft_) draft()->ChoosePrefixType(static_cast<std::int16_t>(index));
  frmPrefix_FieldSelection->setVisible(index == 0);
  frame_PrefixField_Text->setVisible(index != 0);
}

void frmMain::optSuffixType_Click(int index) {
  if (draft() && !showingDraft_) draft()->ChooseSuffixType(static_cast<std::int16_t>(index));
  frmSuffix_FieldSelection->setVisible(index == 0);
  frame_SuffixField_Text->setVisible(index != 0);
}

void frmMain::optApplyFormatting_Click() {
  const bool checked = optApplyFormatting->isChecked();
  txtFieldFormat->setVisible(checked);
  if (!checked) {
    const QSignalBlocker quiet(txtFieldFormat);
    txtFieldFormat->clear();
  }
  if (draft() && !showingDraft_) draft()->SetFieldFormat(FromQString(txtFieldFormat->text()));
}

void frmMain::optUseTable_Click(int index) {
  lstODBCTables->setVisible(index == 0);
  txtSQLStatement->setVisible(index != 0);
  lnkCheckSql->setVisible(index != 0);
  if (!draft() || showingDraft_) return;
  // Another mode leaves no table, statement or column chosen; the mode chosen already clears
  // nothing and lists its source's columns afresh.
  draft()->UseStatement(index != 0);
  ShowSourceFromDraft(true);
}

void frmMain::RefreshItemDisplay() {
  EnterEvent("RefreshItemDisplay");
  frmProperties->show();
  lnkUpdate->SetCaption(QStringLiteral("&Update"));
  session_.End();
  Resume([this] { session_.Begin(LinkDraft::Edit(CurrentFieldID, LinkInHand())); });
  if (draft()) ShowDraft();
  LeaveEvent();
}

void frmMain::ShowDraft() {
  const QScopedValueRollback<bool> showing(showingDraft_, true);
  const LinkDraft& draft = *this->draft();
  const FieldDefinition& link = draft.Link();
  const auto chosen = [&draft](LinkField field) {
    return draft.State(field) != FieldState::kCleared;
  };
  // The options show the draft: a stored value outside their range chooses none of them (and
  // is reported, as a missing control element is), and its controls show as for any other
  // value; it stays as stored until a person chooses an option.
  const auto option = [this](auto& options, std::int16_t index, void (frmMain::*handler)(int)) {
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) {
      // An exclusive group keeps one option checked; it lets go of it for this.
      for (QRadioButton* each : options) {
        QButtonGroup* group = each->group();
        if (group) group->setExclusive(false);
        each->setAutoExclusive(false);
        each->setChecked(false);
        each->setAutoExclusive(true);
        if (group) group->setExclusive(true);
      }
      (this->*handler)(index);
      RaiseNoControl(index);
    }
    SelectOption(options[static_cast<std::size_t>(index)]);
  };
  // A failing step is reported and showing goes on with the next.
  const auto step = [this](const std::function<void()>& statement) { Resume(statement); };

  // The application first: its fields are listed afresh when another application's are shown.
  step([&] {
    ChooseStoredData(lstApps, link.AppId, !chosen(LinkField::kApp));
    if (lstApps->currentIndex() < 0) {
      ListClear(lstAXField);
      ListClear(lstReferenceField);
      listedApp_.reset();
    } else if (listedApp_ != link.AppId) {
      ListAppFields();
    }
  });
  QCoreApplication::processEvents();
  step([&] {
    ChooseStoredData(lstReferenceField, link.KeyFieldId, !chosen(LinkField::kKeyField));
    ChooseStoredData(lstAXField, link.TargetFieldId, !chosen(LinkField::kTargetField));
  });
  ShowConnectionFromDraft();
  QCoreApplication::processEvents();
  step([&] { option(optPrefixType, link.PrefixType, &frmMain::optPrefixType_Click); });
  step([&] { txtAxField_Prefix->setText(ToQString(draft.PrefixText())); });
  step([&] { option(optSuffixType, link.SuffixType, &frmMain::optSuffixType_Click); });
  step([&] { txtAXField_Suffix->setText(ToQString(draft.SuffixText())); });
  step([&] {
    const QString format = ToQString(link.FieldFormat.Trimmed());
    optApplyFormatting->setChecked(!format.isEmpty());
    optApplyFormatting_Click();
    txtFieldFormat->setText(format);
  });
  step([&] { option(optDataFormat, link.DataFormat, &frmMain::optDataFormat_Click); });
  step([&] { txtDataFormat->setText(ToQString(link.DataFormatText.Trimmed())); });
  UpdateTestAvailability();
}

void frmMain::ShowConnectionFromDraft() {
  if (!draft()) return;
  const QScopedValueRollback<bool> showing(showingDraft_, true);
  const LinkDraft& draft = *this->draft();
  const FieldDefinition& link = draft.Link();
  const bool chosen = draft.State(LinkField::kConnection) != FieldState::kCleared;
  // The connection, its tables listed afresh, then the table or statement and its columns.
  bool listed = false;
  Resume([&] {
    const QSignalBlocker quiet(lstConnections);
    ChooseStoredData(lstConnections, link.ConnectionIndex, !chosen);
    // Connection 0 is a connection: a stored index the list lacks is named whatever it is.
    ShowUnlisted(lstConnections,
                 chosen ? QStringLiteral("no. %1").arg(link.ConnectionIndex) : QString());
    const bool any = lstConnections->currentIndex() >= 0;
    CurrentCommand = any ? link.ConnectionIndex : std::int16_t{-1};
    lnkEditConnection->setEnabled(any);
    for (QWidget* list :
         {static_cast<QWidget*>(lstODBCTables), static_cast<QWidget*>(lstODBCFields),
          static_cast<QWidget*>(lstSearchField)})
      list->setVisible(any);
    ClearOdbcLists(true);
    if (any) {
      optUseTable[0]->show();
      optUseTable[1]->show();
      listed = RefreshOdbcLists();
    }
  });
  QCoreApplication::processEvents();
  Resume([&] { ShowSourceFromDraft(listed); });
}

void frmMain::ShowSourceFromDraft(bool listColumns) {
  std::optional<QScopedValueRollback<bool>> showing(std::in_place, showingDraft_, true);
  const LinkDraft& draft = *this->draft();
  const int mode = draft.UsesStatement() ? 1 : 0;
  optUseTable[static_cast<std::size_t>(mode)]->setChecked(true);
  lstODBCTables->setVisible(mode == 0);
  txtSQLStatement->setVisible(mode != 0);
  lnkCheckSql->setVisible(mode != 0);
  {
    const QSignalBlocker quiet(lstODBCTables);
    int found = -1;
    const QString table = ToQString(draft.Table());
    if (!table.isEmpty())
      for (int i = 0; i < lstODBCTables->count(); ++i)
        if (TableNamePart(lstODBCTables->itemText(i)) == table) found = i;
    lstODBCTables->setCurrentIndex(found);
    ShowUnlisted(lstODBCTables, table);
  }
  SetStatementBox(draft.UsesStatement() ? draft.Link().TableOrQuery.Trimmed() : std::string());
  ClearOdbcLists(false);
  const bool source = !(draft.UsesStatement() ? draft.Statement() : draft.Table()).empty();
  if (listColumns && source) Resume([this] { UpdateOdbcFieldList(); });
  showing.reset();
  ShowColumnChoices();
}

void frmMain::ShowColumnChoices() {
  if (!draft()) return;
  const LinkDraft& draft = *this->draft();
  const auto choose = [](QComboBox* list, const std::string& stored, bool cleared) {
    ChooseStoredText(list, ToQString(TrimBlanks(stored)), cleared);
  };
  choose(lstSearchField, draft.Link().SearchColumn.Str(),
         draft.State(LinkField::kSearchColumn) == FieldState::kCleared);
  choose(lstODBCFields, draft.Link().SourceColumn.Str(),
         draft.State(LinkField::kSourceColumn) == FieldState::kCleared);
  choose(lstAXField_Prefix, draft.PrefixColumn(), draft.PrefixColumn().empty());
  choose(lstAxField_Suffix, draft.SuffixColumn(), draft.SuffixColumn().empty());
  UpdateTestAvailability();
}

}  // namespace tq
