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
#include <QCoreApplication>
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

// The list's choice: the item the stored value names, or none when it is not listed. Unlike
// a person's choice this never keeps another Link's item.
void ChooseStoredData(QComboBox* list, std::int32_t itemData) {
  ListChooseByData(list, itemData);
  if (list->currentIndex() >= 0 && ListItemData(list, list->currentIndex()) != itemData)
    list->setCurrentIndex(-1);
}

void ChooseStoredText(QComboBox* list, const QString& text) {
  ListChooseByText(list, text);
  if (list->currentIndex() >= 0 && list->itemText(list->currentIndex()) != text)
    list->setCurrentIndex(-1);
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

}  // namespace

void frmMain::lnkAddNew_Click() {
  try {
    if (EditInProgress_ &&
        CurrentDialogs().Message("Do you wish to save your changes?", kTitle, DialogButtons::YesNo,
                                 DialogIcon::Question) == DialogAnswer::Yes)
      lnkUpdate_Click();
    const std::optional<std::int16_t> added = AddLink(Store());
    if (!added) {
      CurrentDialogs().Message(
          "No more Links can be added: the settings hold the most Links "
          "they can (" +
              std::to_string(kMaxRecords) + ").",
          kTitle, DialogButtons::OK, DialogIcon::Information);
      return;
    }
    CurrentFieldID = *added;
    listedSource_.clear();
    lnkAddNew->setEnabled(false);
    frmProperties->show();
    lnkUpdate->SetCaption(QStringLiteral("Save"));
    lnkCancel->show();
    EditInProgress_ = false;
    TreeView1->setEnabled(false);
    // The other controls keep what they showed: a new Link starts from the last one shown.
    ClearLists();
  } catch (const ComError& e) {
    ShowError(e);
  }
}

void frmMain::lnkEdit_Click() {
  // Edit opens the Link node that is selected; on any other node it has nothing to open.
  const QTreeWidgetItem* node = TreeView1->currentItem();
  const QString key = node ? node->data(0, kNodeKeyRole).toString() : QString();
  if (!key.startsWith(QLatin1String("Fld:"))) {
    lnkEdit->setEnabled(false);
    return;
  }
  frmProperties->show();
  CurrentFieldID = static_cast<std::int16_t>(key.mid(4).toInt());
  RefreshItemDisplay();
}

bool frmMain::StoreLinkFromControls() {
  // The settings file holds ANSI bytes: a text the code page cannot hold would be stored as
  // "?" and looked up wrong ever after, so it is refused while the person can still mend it.
  const std::pair<QString, QString> texts[] = {
      {QStringLiteral("Enter SQL Query"),
       optUseTable[0]->isChecked() ? QString() : txtSQLStatement->toPlainText()},
      {QStringLiteral("Select Table"), TableNamePart(ListText(lstODBCTables))},
      {lblSearchField->text(), ListText(lstSearchField)},
      {lblODBCFields->text(), ListText(lstODBCFields)},
      {optDataFormat[1]->text() + QStringLiteral(" / ") + optDataFormat[2]->text(),
       txtDataFormat->text()},
      {QStringLiteral("Prefix With:"),
       optPrefixType[0]->isChecked() ? ListText(lstAXField_Prefix) : txtAxField_Prefix->text()},
      {QStringLiteral("Suffix With:"),
       optSuffixType[0]->isChecked() ? ListText(lstAxField_Suffix) : txtAXField_Suffix->text()},
      {optApplyFormatting->text(), txtFieldFormat->text()},
  };
  for (const auto& [caption, text] : texts) {
    const QString bad = UnstorableCharacters(text);
    if (bad.isEmpty()) continue;
    CurrentDialogs().Message(
        FromQString(QStringLiteral("The value of \"%1\" holds characters that the settings file "
                                   "cannot store (code page %2): %3.\r\nPlease change it before "
                                   "saving the Link.")
                        .arg(caption, ToQString(AnsiCodePageName()), bad)),
        kTitle, DialogButtons::OK, DialogIcon::Information);
    return false;
  }

  LinkFromControls(LinkInHand());
  return true;
}

void frmMain::LinkFromControls(FieldDefinition& link) const {
  // A list without a chosen item leaves its field as the record held it: the stored value is
  // not listed (gone from the source, or the source could not be reached), and nothing the
  // person chose replaces it.
  const auto chosen = [](const QComboBox* list, std::int16_t& field) {
    if (list->currentIndex() >= 0)
      field = static_cast<std::int16_t>(ListItemData(list, list->currentIndex()));
  };
  const auto chosenText = [](const QComboBox* list, auto& field) {
    if (list->currentIndex() >= 0) field = FromQString(list->currentText());
  };
  chosen(lstApps, link.AppId);
  chosen(lstReferenceField, link.KeyFieldId);
  chosen(lstConnections, link.ConnectionIndex);
  if (optUseTable[0]->isChecked()) {
    if (lstODBCTables->currentIndex() >= 0)
      link.TableOrQuery = FromQString(TableNamePart(lstODBCTables->currentText()));
  } else {
    link.TableOrQuery = StatementFromBox();
  }
  chosenText(lstSearchField, link.SearchColumn);
  chosenText(lstODBCFields, link.SourceColumn);
  // A prefix or suffix column keeps the stored column only while the Link took its prefix
  // from a column before; a fixed text was never a column.
  const auto affix = [&](bool fromColumn, const QComboBox* list, const QLineEdit* text,
                         std::int16_t& type, FixedString<64>& value) {
    if (!fromColumn) {
      value = FromQString(text->text());
    } else if (list->currentIndex() >= 0) {
      value = FromQString(list->currentText());
    } else if (type != 0) {
      value = "";
    }
    type = fromColumn ? 0 : 1;
  };
  affix(optPrefixType[0]->isChecked(), lstAXField_Prefix, txtAxField_Prefix, link.PrefixType,
        link.PrefixValue);
  affix(optSuffixType[0]->isChecked(), lstAxField_Suffix, txtAXField_Suffix, link.SuffixType,
        link.SuffixValue);
  link.FieldFormat = FromQString(txtFieldFormat->text());
  chosen(lstAXField, link.TargetFieldId);
  for (std::int16_t i = 0; i < 3; ++i)
    if (optDataFormat[static_cast<std::size_t>(i)]->isChecked()) link.DataFormat = i;
  link.DataFormatText = FromQString(txtDataFormat->text());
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

void frmMain::lnkUpdate_Click() {
  if (lstApps->currentIndex() < 0) {
    CurrentDialogs().Message("You must select an ApplicationXtender Application for this Link.",
                             kTitle, DialogButtons::OK, DialogIcon::Information);
    return;
  }
  if (lstAXField->currentIndex() < 0) {
    CurrentDialogs().Message("You must select an ApplicationXtender Field to store value into.",
                             kTitle, DialogButtons::OK, DialogIcon::Information);
    return;
  }
  try {
    if (!StoreLinkFromControls()) return;
  } catch (const ComError& e) {
    ShowError(e);
  }
  lnkAddNew->setEnabled(true);
  EditInProgress_ = false;
  lnkCancel->hide();
  lnkUpdate->SetCaption(QStringLiteral("Update"));
  const std::int16_t stored = CurrentFieldID;
  RefreshTotalList(1);
  TreeView1->setEnabled(true);
  Resume([&] { ShowStoredLink(LinkInHand().AppId, stored); });
}

void frmMain::lnkCancel_Click() {
  lnkAddNew->setEnabled(true);
  // The record New took is given back.
  GiveBackNewLink(Store());
  frmProperties->hide();
  lnkUpdate->SetCaption(QStringLiteral("Update"));
  lnkCancel->hide();
  TreeView1->setEnabled(true);
  ClearLists();
}

void frmMain::lnkDelete_Click() {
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
  // By code, so each list's own handler runs as it would for a person.
  for (QComboBox* list : {lstApps, lstAXField, lstConnections, lstODBCFields, lstReferenceField})
    list->setCurrentIndex(-1);
}

void frmMain::lstApps_Click() {
  if (lstApps->currentIndex() < 0) return;
  const BusyGuard busy(this);
  EnterEvent("Refreshing Field Info Display");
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
  LeaveEvent();
}

void frmMain::optDataFormat_Click(int index) {
  if (index < 0 || index > 2) return;
  txtDataFormat->setVisible(index != 0);
  // Beside the chosen option, whichever it is.
  txtDataFormat->move(txtDataFormat->x(),
                      optDataFormat[static_cast<std::size_t>(index)]->y() - kDataFormatRaise);
}

void frmMain::optPrefixType_Click(int index) {
  frmPrefix_FieldSelection->setVisible(index == 0);
  frame_PrefixField_Text->setVisible(index != 0);
}

void frmMain::optSuffixType_Click(int index) {
  frmSuffix_FieldSelection->setVisible(index == 0);
  frame_SuffixField_Text->setVisible(index != 0);
}

void frmMain::optApplyFormatting_Click() {
  const bool checked = optApplyFormatting->isChecked();
  txtFieldFormat->setVisible(checked);
  if (!checked) txtFieldFormat->clear();
}

void frmMain::optUseTable_Click(int index) {
  lstODBCTables->setVisible(index == 0);
  txtSQLStatement->setVisible(index != 0);
  lnkCheckSql->setVisible(index != 0);
}

void frmMain::RefreshItemDisplay() {
  EnterEvent("RefreshItemDisplay");
  frmProperties->show();
  lnkUpdate->SetCaption(QStringLiteral("Update"));
  EditInProgress_ = true;
  listedSource_.clear();
  // Each step reads the record afresh (a handler run in between may have changed it); a
  // failing step is reported and loading goes on with the next.
  const auto step = [this](const std::function<void(const FieldDefinition&)>& statement) {
    Resume([&] { statement(LinkInHand()); });
  };
  const auto letMessagesRun = [] { QCoreApplication::processEvents(); };
  const auto option = [this](auto& options, std::int16_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) RaiseNoControl(index);
    SelectOption(options[static_cast<std::size_t>(index)]);
  };

  // The application first: the AX field lists exist only once it is chosen. An application
  // AX no longer has leaves no field lists to choose from.
  step([this](const FieldDefinition& link) {
    ChooseStoredData(lstApps, link.AppId);
    if (lstApps->currentIndex() < 0) {
      ListClear(lstAXField);
      ListClear(lstReferenceField);
    }
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ChooseStoredData(lstReferenceField, link.KeyFieldId);
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ChooseStoredData(lstConnections, link.ConnectionIndex);
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    const std::string stored = link.TableOrQuery.Trimmed();
    if (IsStoredStatement(link.TableOrQuery.View())) {
      SelectOption(optUseTable[1]);
      SetStatementBox(stored);
      // "Update Fields" lists the statement's columns.
      lnkCheckSql_Click();
    } else {
      SelectOption(optUseTable[0]);
      const QString table = ToQString(stored);
      int found = -1;
      for (int i = 0; i < lstODBCTables->count(); ++i)
        if (TableNamePart(lstODBCTables->itemText(i)) == table) found = i;
      lstODBCTables->setCurrentIndex(found);
      SetStatementBox({});
    }
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ChooseStoredText(lstSearchField, ToQString(link.SearchColumn.Trimmed()));
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ChooseStoredText(lstODBCFields, ToQString(link.SourceColumn.Trimmed()));
  });
  step([&](const FieldDefinition& link) { option(optPrefixType, link.PrefixType); });
  step([this](const FieldDefinition& link) {
    const QString prefix = ToQString(link.PrefixValue.Trimmed());
    txtAxField_Prefix->setText(prefix);
    ChooseStoredText(lstAXField_Prefix, link.PrefixType == 0 ? prefix : QString());
  });
  step([&](const FieldDefinition& link) { option(optSuffixType, link.SuffixType); });
  step([this](const FieldDefinition& link) {
    const QString suffix = ToQString(link.SuffixValue.Trimmed());
    txtAXField_Suffix->setText(suffix);
    ChooseStoredText(lstAxField_Suffix, link.SuffixType == 0 ? suffix : QString());
  });
  step([this](const FieldDefinition& link) {
    const QString format = ToQString(link.FieldFormat.Trimmed());
    if (!format.isEmpty()) {
      SetApplyFormatting(true);
      txtFieldFormat->setText(format);
    } else {
      SetApplyFormatting(false);
    }
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) { ChooseStoredData(lstAXField, link.TargetFieldId); });
  step([&](const FieldDefinition& link) { option(optDataFormat, link.DataFormat); });
  step([this](const FieldDefinition& link) {
    txtDataFormat->setText(ToQString(link.DataFormatText.Trimmed()));
  });
  LeaveEvent();
}

}  // namespace tq
