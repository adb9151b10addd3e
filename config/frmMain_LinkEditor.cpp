// frmMain's link editor: New, Edit, Update, Cancel, Delete, the application list's handler,
// the option handlers, and loading a stored Link into the controls.
//
// The editor is in one of three states (browsing, new-link entry, editing); every handler
// below leaves the controls as its state wants them. Loading a Link works by choosing list
// items one after the other: each choice runs that list's own handler, which fills the lists
// the next choice needs (AX fields after the application, columns after the table).
#include <QApplication>
#include <QPointer>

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
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

namespace {

const char* const kTitle = "AX Trelawneyquill";
// The data options' box stands 80 twips above the option it belongs to.
constexpr int kDataFormatRaise = 80 / frmMain::kTwipsPerPixel;
constexpr double kStepLogin = 15.021;

// The hourglass and an unavailable window for the length of a long step; both undone on
// every way out.
class BusyWindow {
 public:
  explicit BusyWindow(QWidget* window) : window_(window), wasEnabled_(window->isEnabled()) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    window_->setEnabled(false);
  }
  ~BusyWindow() {
    if (window_) window_->setEnabled(wasEnabled_);
    QApplication::restoreOverrideCursor();
  }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

 private:
  QPointer<QWidget> window_;
  bool wasEnabled_;
};

[[noreturn]] void RaiseNoControl(int index) {
  throw ComError(340, "Control array element '" + std::to_string(index) + "' doesn't exist",
                 kTitle);
}

// The Link in hand; an index outside the table raises as an array would.
FieldDefinition& LinkAt(std::int16_t index) {
  SettingsStore& store = Store();
  if (index < 0 || static_cast<std::size_t>(index) >= store.FieldDefinitions.size())
    throw ComError(9, "Subscript out of range", kTitle);
  return store.FieldDefinitions[static_cast<std::size_t>(index)];
}

// "15.05" followed by the field's number in at least two digits: 15.0501, 15.0512, 15.05100.
double FieldStep(std::int32_t i) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "15.05%02d", static_cast<int>(i));
  double step = 15.05;
  std::from_chars(text, text + n, step);
  return step;
}

bool StartsWithSelect(std::string_view text) {
  constexpr std::string_view kSelect = "SELECT ";
  if (text.size() < kSelect.size()) return false;
  for (std::size_t i = 0; i < kSelect.size(); ++i) {
    const char c = text[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != kSelect[i]) return false;
  }
  return true;
}

// The table name part of an item of the table list: the text before its first separator
// (character 11), trimmed; the whole text when there is none or it stands first.
QString TableNamePart(const QString& item) {
  const qsizetype separator = item.indexOf(QChar(11));
  return (separator > 0 ? item.left(separator) : item).trimmed();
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
        CurrentDialogs().Message("Do you wish to save your changes?", kTitle,
                                 DialogButtons::YesNo, DialogIcon::Question) == DialogAnswer::Yes)
      lnkUpdate_Click();
    SettingsStore& store = Store();
    ++store.LastFieldIndex;
    CurrentFieldID = store.LastFieldIndex;
    // Grow ahead of the counter by five. A table smaller than the counter (none allocated
    // yet) grows the same way rather than letting the new Link fall outside it.
    const auto highest = static_cast<std::int64_t>(store.FieldDefinitions.size()) - 1;
    if (store.LastFieldIndex >= highest)
      store.FieldDefinitions.resize(static_cast<std::size_t>(store.LastFieldIndex) + 6);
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
  frmProperties->show();
  try {
    const QTreeWidgetItem* node = TreeView1->currentItem();
    if (!node) throw ComError(91, "Object variable or With block variable not set", kTitle);
    // A Link node's key is "Fld:" and the Link's index.
    CurrentFieldID = static_cast<std::int16_t>(node->data(0, kNodeKeyRole).toString().mid(4).toInt());
  } catch (const ComError& e) {
    ShowError(e);
  }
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
      {QStringLiteral("Prefix With:"), optPrefixType[0]->isChecked()
                                           ? ListText(lstAXField_Prefix)
                                           : txtAxField_Prefix->text()},
      {QStringLiteral("Suffix With:"), optSuffixType[0]->isChecked()
                                           ? ListText(lstAxField_Suffix)
                                           : txtAXField_Suffix->text()},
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

  LinkFromControls(LinkAt(CurrentFieldID));
  return true;
}

void frmMain::LinkFromControls(FieldDefinition& link) const {
  // A list without a chosen item leaves its field as the record held it.
  const auto chosen = [](const QComboBox* list, std::int16_t& field) {
    if (list->currentIndex() >= 0)
      field = static_cast<std::int16_t>(ListItemData(list, list->currentIndex()));
  };
  chosen(lstApps, link.AppId);
  chosen(lstReferenceField, link.KeyFieldId);
  chosen(lstConnections, link.ConnectionIndex);
  link.TableOrQuery = FromQString(optUseTable[0]->isChecked()
                                      ? TableNamePart(ListText(lstODBCTables))
                                      : txtSQLStatement->toPlainText());
  link.SearchColumn = FromQString(ListText(lstSearchField));
  link.SourceColumn = FromQString(ListText(lstODBCFields));
  link.PrefixType = optPrefixType[0]->isChecked() ? 0 : 1;
  link.PrefixValue = FromQString(link.PrefixType == 0 ? ListText(lstAXField_Prefix)
                                                      : txtAxField_Prefix->text());
  link.SuffixType = optSuffixType[0]->isChecked() ? 0 : 1;
  link.SuffixValue = FromQString(link.SuffixType == 0 ? ListText(lstAxField_Suffix)
                                                      : txtAXField_Suffix->text());
  link.FieldFormat = FromQString(txtFieldFormat->text());
  chosen(lstAXField, link.TargetFieldId);
  for (std::int16_t i = 0; i < 3; ++i)
    if (optDataFormat[static_cast<std::size_t>(i)]->isChecked()) link.DataFormat = i;
  link.DataFormatText = FromQString(txtDataFormat->text());
}

void frmMain::lnkUpdate_Click() {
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
  RefreshTotalList(1);
  TreeView1->setEnabled(true);
}

void frmMain::lnkCancel_Click() {
  lnkAddNew->setEnabled(true);
  // The record New took is given back.
  --Store().LastFieldIndex;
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
  try {
    SettingsStore& store = Store();
    auto& links = store.FieldDefinitions;
    const auto last = std::min<std::int64_t>(store.LastFieldIndex,
                                             static_cast<std::int64_t>(links.size()) - 1);
    for (std::int64_t i = std::int64_t{CurrentFieldID} + 1; i <= last; ++i)
      if (i >= 1) links[static_cast<std::size_t>(i - 1)] = links[static_cast<std::size_t>(i)];
    --store.LastFieldIndex;
    // Give back spare records once more than ten stand unused, keeping two ahead.
    const auto highest = static_cast<std::int64_t>(links.size()) - 1;
    if (store.LastFieldIndex < highest - 10)
      links.resize(static_cast<std::size_t>(std::max<std::int64_t>(store.LastFieldIndex, -1) + 3));
  } catch (const ComError& e) {
    ShowError(e);
  }
  RefreshTotalList(1);
}

void frmMain::ClearLists() {
  // By code, so each list's own handler runs as it would for a person.
  for (QComboBox* list : {lstApps, lstAXField, lstConnections, lstODBCFields, lstReferenceField})
    list->setCurrentIndex(-1);
}

void frmMain::lstApps_Click() {
  if (lstApps->currentIndex() < 0) return;
  const BusyWindow busy(this);
  EnterEvent("Refreshing Field Info Display");
  ax::Database database;
  std::optional<ax::AppList> apps;
  std::optional<ax::App> app;
  bool connected = false;
  bool refused = false;
  // Each statement traps its own failure: a refused login ends the handler with its message;
  // anything else is reported and the next statement runs.
  const auto step = [&](double number, const std::function<void()>& statement) {
    if (refused) return;
    try {
      if (number > 0) StepNumber = number;
      statement();
    } catch (const ComError& e) {
      if (StepNumber == kStepLogin) {
        refused = true;
        CurrentDialogs().Message(
            "Legato ApplicationXtender User Name and\\or Password is incorrect.  Please verify "
            "these before configuring search parameters.",
            kTitle, DialogButtons::OK, DialogIcon::None);
      } else {
        ShowError(e);
      }
    }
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
  // Each step reads the record afresh (a handler run in between may have changed it); a
  // failing step is reported and loading goes on with the next.
  const auto step = [this](const std::function<void(const FieldDefinition&)>& statement) {
    try {
      statement(LinkAt(CurrentFieldID));
    } catch (const ComError& e) {
      ShowError(e);
    }
  };
  const auto letMessagesRun = [] { QCoreApplication::processEvents(); };
  const auto option = [this](auto& options, std::int16_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) RaiseNoControl(index);
    SelectOption(options[static_cast<std::size_t>(index)]);
  };

  // The application first: the AX field lists exist only once it is chosen.
  step([this](const FieldDefinition& link) { ListChooseByData(lstApps, link.AppId); });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ListChooseByData(lstReferenceField, link.KeyFieldId);
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ListChooseByData(lstConnections, link.ConnectionIndex);
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    const std::string stored = link.TableOrQuery.Trimmed();
    if (StartsWithSelect(link.TableOrQuery.View())) {
      SelectOption(optUseTable[1]);
      txtSQLStatement->setPlainText(ToQString(stored));
      // "Update Fields" stores the box (the same text) and lists the query's columns.
      lnkCheckSql_Click();
    } else {
      SelectOption(optUseTable[0]);
      const QString table = ToQString(stored);
      int found = -1;
      for (int i = 0; i < lstODBCTables->count(); ++i)
        if (TableNamePart(lstODBCTables->itemText(i)) == table) found = i;
      if (found >= 0) lstODBCTables->setCurrentIndex(found);
      txtSQLStatement->clear();
    }
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ListChooseByText(lstSearchField, ToQString(link.SearchColumn.Trimmed()));
  });
  letMessagesRun();
  step([this](const FieldDefinition& link) {
    ListChooseByText(lstODBCFields, ToQString(link.SourceColumn.Trimmed()));
  });
  step([&](const FieldDefinition& link) { option(optPrefixType, link.PrefixType); });
  step([this](const FieldDefinition& link) {
    const QString prefix = ToQString(link.PrefixValue.Trimmed());
    txtAxField_Prefix->setText(prefix);
    ListChooseByText(lstAXField_Prefix, prefix);
  });
  step([&](const FieldDefinition& link) { option(optSuffixType, link.SuffixType); });
  step([this](const FieldDefinition& link) {
    const QString suffix = ToQString(link.SuffixValue.Trimmed());
    txtAXField_Suffix->setText(suffix);
    ListChooseByText(lstAxField_Suffix, suffix);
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
  step([this](const FieldDefinition& link) { ListChooseByData(lstAXField, link.TargetFieldId); });
  step([&](const FieldDefinition& link) { option(optDataFormat, link.DataFormat); });
  step([this](const FieldDefinition& link) {
    txtDataFormat->setText(ToQString(link.DataFormatText.Trimmed()));
  });
  LeaveEvent();
}

}  // namespace tq
