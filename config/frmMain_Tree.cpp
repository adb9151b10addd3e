// frmMain's mapping tree: the Links listed by AX application, and its node handlers.
//
// Keys are unique in the whole tree: "App:" + the application's Id, "Fld:" + the Link's index,
// numbers zero-filled to at least four digits. A node keeps its key and its picture's key in
// data roles (TreeImages.h). Positions count nodes in the order they were added, from 1.
#include <QCoreApplication>
#include <functional>

#include "config/ListBox.h"
#include "config/TreeImages.h"
#include "config/frmMain.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/qt/QtText.h"
#include "shared/settings/LinkTable.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

namespace {

const char* const kTreeSource = "TreeView1";

QString NodeKey(const char* tag, std::int32_t number) {
  return QLatin1String(tag) + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

bool IsLinkKey(const QString& key) { return key.startsWith(QLatin1String("Fld:")); }

// The Link index a link node's key carries. The whole number after the tag is read, so a
// Link beyond 9999 (five digits) is not taken for another one.
std::int16_t LinkIndexOfKey(const QString& key) {
  return static_cast<std::int16_t>(key.mid(4).toInt());
}

// Whether an application is among those `lstApps` lists.
bool IsListedApp(const QComboBox* apps, std::int32_t appId) {
  for (int i = 0; i < apps->count(); ++i)
    if (ListItemData(apps, i) == appId) return true;
  return false;
}

}  // namespace

QTreeWidgetItem* frmMain::AddTreeNode(const QString& parentKey, const QString& key,
                                      const QString& text, const QString& image) {
  QTreeWidgetItem* parent = nullptr;
  if (!parentKey.isEmpty()) {
    const auto it = treeKeys_.find(parentKey);
    if (it == treeKeys_.end()) throw ComError(35601, "Element not found", kTreeSource);
    parent = it->second;
  }
  if (treeKeys_.count(key)) throw ComError(35602, "Key is not unique in collection", kTreeSource);
  auto* node = new QTreeWidgetItem(QStringList{text});
  node->setData(0, kNodeKeyRole, key);
  // Read out as it is shown, without the blanks a stored name may carry.
  if (const QString shown = text.simplified(); shown != text)
    node->setData(0, Qt::AccessibleTextRole, shown);
  SetNodeImage(node, image);
  if (parent)
    parent->addChild(node);
  else
    TreeView1->addTopLevelItem(node);
  treeKeys_.emplace(key, node);
  treeNodes_.push_back(node);
  return node;
}

void frmMain::SetNodeImage(QTreeWidgetItem* node, const QString& image) {
  node->setData(0, kNodeImageRole, image);
  node->setIcon(0, TreeImage(image));
}

void frmMain::ReturnToBrowsing() {
  // The editor going away takes the focus from its control; the keyboard goes on in the tree,
  // where the Link stored or left stands, not at the window's first control.
  const bool focusInEditor = frmProperties->isAncestorOf(focusWidget());
  session_.End();
  frmProperties->hide();
  lnkEdit->setEnabled(false);
  lnkDelete->setEnabled(false);
  lnkAddNew->setEnabled(true);
  TreeView1->setEnabled(true);
  lnkCancel->hide();
  lnkUpdate->SetCaption(QStringLiteral("&Update"));
  openedNode_ = 0;
  if (focusInEditor) TreeView1->setFocus(Qt::OtherFocusReason);
}

void frmMain::RefreshTotalList(std::int16_t listType) {
  EnterEvent("RefreshTotalList(" + std::to_string(listType) + ")");
  // A failing step is reported and the listing goes on with the next.
  const auto step = [this](const std::function<void()>& statement) { Resume(statement); };
  // The tree's own changes are no person's choice of a node.
  rebuildingTree_ = true;
  step([this] {
    TreeView1->clear();
    treeNodes_.clear();
    treeKeys_.clear();
  });
  const SettingsStore& store = Store();
  // With no application listed at all AX was out of reach: every Link goes under its
  // application's number, told once rather than once per Link.
  const bool noApps = lstApps->count() == 0;
  if (!noApps) axUnreachableTold_ = false;
  bool unplaced = false;
  if (store.LastFieldIndex >= 0) {
    for (int i = 0; i < lstApps->count(); ++i) {
      step([this, i] {
        AddTreeNode({}, NodeKey("App:", ListItemData(lstApps, i)), lstApps->itemText(i),
                    QStringLiteral("Closed"));
      });
    }
    const auto last = std::min<std::int64_t>(
        store.LastFieldIndex, static_cast<std::int64_t>(store.FieldDefinitions.size()) - 1);
    for (std::int64_t i = 0; i <= last; ++i) {
      // Copied: choosing the application runs its handler, which lets nothing change the
      // table, but the record must not move under us either way.
      const FieldDefinition link = store.FieldDefinitions[static_cast<std::size_t>(i)];
      const QString image = IsStoredStatement(link.TableOrQuery.View()) ? QStringLiteral("Link")
                                                                        : QStringLiteral("Table");
      const QString linkKey = NodeKey("Fld:", static_cast<std::int32_t>(i));
      const QString source = ToQString(link.SourceColumn.Trimmed());
      if (!IsListedApp(lstApps, link.AppId)) {
        // A blank record is no Link. Any other Link of an application AX no longer lists is
        // reported, and held under a node of its own so that it can be opened and deleted.
        if (link.AppId == 0 && link.TargetFieldId == 0) continue;
        unplaced = true;
        if (!noApps)
          step([&] {
            throw ComError(35601,
                           "Element not found (the Link " + source.toStdString() +
                               " belongs to the application " + std::to_string(link.AppId) +
                               ", which AX does not list)",
                           kTreeSource);
          });
        const QString appKey = NodeKey("App:", link.AppId);
        step([&] {
          if (!treeKeys_.count(appKey))
            AddTreeNode({}, appKey, QStringLiteral("(unknown application %1)").arg(link.AppId),
                        QStringLiteral("Closed"));
          AddTreeNode(appKey, linkKey,
                      source + QStringLiteral(" -> (field %1)").arg(link.TargetFieldId), image);
        });
        continue;
      }
      QString text;
      // Choosing the application already chosen changes nothing; another one logs in to AX
      // again and lists its fields. Links grouped by application thus cost one login each.
      step([this, &link] {
        ListChooseByData(lstApps, link.AppId);
        if (listedApp_ != link.AppId) ListAppFields();
      });
      step([this, &link, &text, &source] {
        for (int j = 0; j < lstAXField->count(); ++j)
          if (ListItemData(lstAXField, j) == link.TargetFieldId)
            text = source + QStringLiteral(" -> ") + lstAXField->itemText(j);
      });
      if (!text.trimmed().isEmpty())
        step([&] { AddTreeNode(NodeKey("App:", link.AppId), linkKey, text, image); });
    }
  }
  if (noApps && unplaced && !axUnreachableTold_) {
    axUnreachableTold_ = true;
    CurrentDialogs().Message(
        "ApplicationXtender cannot be reached, so its applications and their fields are not "
        "listed. The Links are shown under their application numbers; choose File, Change AX "
        "Login to list them.",
        "AX Trelawneyquill", DialogButtons::OK, DialogIcon::Warning);
  }
  TreeView1->setCurrentItem(nullptr);
  rebuildingTree_ = false;
  TreeView1->viewport()->update();
  ReturnToBrowsing();
  LeaveEvent();
}

void frmMain::TreeView1_NodeClick(QTreeWidgetItem* node) {
  EnterEvent("TreeView_Click");
  if (treeNodes_.empty()) {
    LeaveEvent();
    return;
  }
  const auto step = [this](const std::function<void()>& statement) { Resume(statement); };
  if (!node) node = TreeView1->currentItem();
  // Changes made in the editor are not dropped without a question; the session asks. Yes
  // stores them first: the tree is then listed afresh, and the node chosen is found again by
  // its key; a refused Update keeps the edit, and the Link's own node stays chosen. While a new
  // Link is entered the tree has nothing to offer, and the new Link stays.
  if (draft() && node) {
    const QString chosenKey = node->data(0, kNodeKeyRole).toString();
    const std::int16_t editing = CurrentFieldID;
    const bool isNew = draft()->IsNew();
    bool yes = false;
    if (!BeginCommand(EditCommand::kTreeMove, &yes)) {
      const auto own = treeKeys_.find(NodeKey("Fld:", editing));
      rebuildingTree_ = true;
      TreeView1->setCurrentItem(isNew || own == treeKeys_.end() ? nullptr : own->second);
      rebuildingTree_ = false;
      LeaveEvent();
      return;
    }
    if (yes) {
      LeaveEvent();
      const auto again = treeKeys_.find(chosenKey);
      if (again != treeKeys_.end()) {
        if (TreeView1->currentItem() == again->second)
          TreeView1_NodeClick(again->second);
        else
          TreeView1->setCurrentItem(again->second);
      }
      return;
    }
  }
  session_.End();
  lnkEdit->setEnabled(false);
  lnkDelete->setEnabled(false);
  frmProperties->hide();
  if (!node) {
    ShowError(91, "Object variable or With block variable not set", kTreeSource);
    LeaveEvent();
    return;
  }
  const QString key = node->data(0, kNodeKeyRole).toString();
  if (IsLinkKey(key)) {
    CurrentFieldID = LinkIndexOfKey(key);
    lnkEdit->setEnabled(true);
    lnkDelete->setEnabled(true);
    LeaveEvent();
    return;
  }
  step([this] {
    if (openedNode_ >= 1 && openedNode_ <= treeNodes_.size())
      SetNodeImage(treeNodes_[openedNode_ - 1], QStringLiteral("Closed"));
  });
  step([this, node] {
    SetNodeImage(node, QStringLiteral("Open"));
    TreeView1->scrollToItem(node);
  });
  const auto at = std::find(treeNodes_.begin(), treeNodes_.end(), node);
  if (at != treeNodes_.end()) openedNode_ = static_cast<std::size_t>(at - treeNodes_.begin()) + 1;
  LeaveEvent();
}

void frmMain::TreeView1_DblClick() {
  if (treeNodes_.empty()) return;
  const QTreeWidgetItem* node = TreeView1->currentItem();
  if (!node) return;
  const QString key = node->data(0, kNodeKeyRole).toString();
  if (IsLinkKey(key)) CurrentFieldID = LinkIndexOfKey(key);
}

void frmMain::ShowStoredLink(std::int16_t appId, std::int16_t link) {
  const auto app = treeKeys_.find(NodeKey("App:", appId));
  if (app == treeKeys_.end()) return;
  app->second->setExpanded(true);
  QTreeWidgetItem* node = app->second;
  if (link >= 0) {
    const auto found = treeKeys_.find(NodeKey("Fld:", link));
    if (found != treeKeys_.end()) node = found->second;
  }
  // As a person's choice of the node: the application node opens, a Link node offers Edit.
  if (node != app->second) {
    TreeView1->setCurrentItem(app->second);
  }
  TreeView1->setCurrentItem(node);
  TreeView1->scrollToItem(node);
}

}  // namespace tq
