/*
 * Gives Qt's accessibility layer its own interfaces for combo boxes, for actions shown in a menu
 * or menu bar, and for widgets marked with a role. It does this through one factory that
 * InstallAccessibleInterfaces registers once. SetAccessibleRole and DescribeAction only store
 * dynamic properties on the widget or action. The interfaces read those properties each time Qt
 * queries them, so the properties must be set before an interface is first made. For any other
 * object the factory returns nullptr, and Qt's own interfaces answer.
 */
#include "shared/platform/qt/AccessibleInterfaces.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>

#include "shared/platform/qt/AccessibleText.h"

namespace tq {

namespace {

// Dynamic property names shared by the setters at the end and the interfaces that read them back.
constexpr const char* kRoleProperty = "tqAccessibleRole";
constexpr const char* kDescriptionProperty = "tqAccessibleDescription";

// A drop-down list as Qt reads one, but named by its label and the value it shows. Its
// children stay Qt's: the popup's list and, for an editable list, the box typed in.
class AccessibleList : public QAccessibleWidget {
 public:
  explicit AccessibleList(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

  QComboBox* List() const { return static_cast<QComboBox*>(widget()); }

  // Child 0 is always the popup's view, and child 1 is the line edit, present only for an editable
  // list; indexOfChild below keeps the same numbering.
  int childCount() const override { return List()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(List()->view());
    if (index == 1 && List()->isEditable())
      return QAccessible::queryAccessibleInterface(List()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == List()->view()) return 0;
    if (List()->isEditable() && child->object() == List()->lineEdit()) return 1;
    return -1;
  }
  // Only an editable list hands focus to a child, its line edit; otherwise the list itself holds
  // focus.
  QAccessibleInterface* focusChild() const override {
    return List()->isEditable() ? child(1) : nullptr;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (List()->isEditable() && List()->lineEdit()->rect().contains(x, y)) return child(1);
    return nullptr;
  }

  // The name already carries the value ("Select Table: ORDERS"), so a reader that speaks only the
  // name still hears what is chosen.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return SpokenListName(List());
    if (t == QAccessible::Value) return SpokenListValue(List());
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    // Expanded tracks whether the popup's view is on screen at the moment Qt asks.
    s.expanded = List()->view()->isVisible();
    s.editable = List()->isEditable();
    return s;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  // Both show-menu and press toggle the popup, closing it if open and opening it if not; any other
  // action name goes to QAccessibleWidget.
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    if (List()->view()->isVisible())
      List()->hidePopup();
    else
      List()->showPopup();
  }
};

// The widget of the menu or menu bar that shows the action.
QWidget* ActionOwner(QAction* action) {
  // Takes the first associated menu or menu bar. An action shown only in a toolbar gets nullptr,
  // and Interfaces then leaves it to Qt.
  for (QObject* object : action->associatedObjects())
    if (qobject_cast<QMenu*>(object) || qobject_cast<QMenuBar*>(object))
      return static_cast<QWidget*>(object);
  return nullptr;
}

// A menu command as Qt reads one, with its description.
class AccessibleMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Both are QPointers: they turn null when the menu or action is destroyed, and isValid then
  // reports false.
  AccessibleMenuItem(QWidget* owner, QAction* action) : owner_(owner), action_(action) {}

  bool isValid() const override { return action_ && owner_; }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(owner_.data());
  }
  int childCount() const override { return action_->menu() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && action_->menu() ? QAccessible::queryAccessibleInterface(action_->menu())
                                         : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && action_->menu() && child->object() == action_->menu() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        // Strips mnemonic markers, so "&Open" is read as "Open".
        return SpokenText(QString(action_->text()).remove(QLatin1Char('&')));
      case QAccessible::Description: {
        // The description comes from the first source found: the property set by DescribeAction,
        // then the submenu's accessible description, then the status tip.
        const QVariant described = action_->property(kDescriptionProperty);
        if (described.isValid()) return described.toString();
        if (action_->menu()) return action_->menu()->accessibleDescription();
        return action_->statusTip();
      }
      case QAccessible::Accelerator: {
        // A real shortcut wins. Otherwise the letter after the first '&' is used, upper-cased:
        // "&File" gives "Alt+F" in a menu bar and "F" inside a menu. A trailing '&' gives nothing.
        if (!action_->shortcut().isEmpty()) return action_->shortcut().toString();
        const QString caption = action_->text();
        const qsizetype amp = caption.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= caption.size()) return QString();
        const QString key = caption.mid(amp + 1, 1).toUpper();
        return qobject_cast<QMenuBar*>(owner_.data()) ? QStringLiteral("Alt+") + key : key;
      }
      default:
        return QString();
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  // actionGeometry is in the owner's coordinates and is mapped to the screen. A gone owner, or an
  // action with no geometry, gives an empty rectangle.
  QRect rect() const override {
    QRect local;
    if (auto* menu = qobject_cast<QMenu*>(owner_.data())) local = menu->actionGeometry(action_);
    if (auto* bar = qobject_cast<QMenuBar*>(owner_.data())) local = bar->actionGeometry(action_);
    if (!owner_ || local.isNull()) return QRect();
    return QRect(owner_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override {
    return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    // Invisible when the owner is gone or hidden, or when the action itself is hidden; focused
    // when the owner's active action is this one.
    if (!owner_ || !owner_->isVisible() || !action_->isVisible()) s.invisible = true;
    if (auto* menu = qobject_cast<QMenu*>(owner_.data()); menu && menu->activeAction() == action_)
      s.focused = true;
    if (auto* bar = qobject_cast<QMenuBar*>(owner_.data()); bar && bar->activeAction() == action_)
      s.focused = true;
    if (action_->isSeparator() || !action_->isEnabled()) s.disabled = true;
    s.checkable = action_->isCheckable();
    s.checked = action_->isChecked();
    return s;
  }
  // Only the action interface is offered, which lets a screen reader list and perform actions on
  // the item.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  // An item that opens a submenu offers show-menu; a plain command offers press; a separator
  // offers nothing.
  QStringList actionNames() const override {
    if (action_->isSeparator()) return {};
    return {action_->menu() ? showMenuAction() : pressAction()};
  }
  void doAction(const QString& name) override {
    // A disabled command ignores every action. Show-menu closes an open submenu; otherwise it
    // makes the item active in its bar or menu.
    if (!action_->isEnabled()) return;
    if (name == pressAction()) {
      action_->trigger();
    } else if (name == showMenuAction()) {
      if (action_->menu() && action_->menu()->isVisible()) {
        action_->menu()->hide();
      } else if (auto* bar = qobject_cast<QMenuBar*>(owner_.data())) {
        bar->setActiveAction(action_);
      } else if (auto* menu = qobject_cast<QMenu*>(owner_.data())) {
        menu->setActiveAction(action_);
      }
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QWidget> owner_;
  QPointer<QAction> action_;
};

// Qt calls the factory with the name of each class in the object's hierarchy, so the class-name
// checks decide which call answers.
QAccessibleInterface* Interfaces(const QString& className, QObject* object) {
  if (!object) return nullptr;
  if (className == QLatin1String("QComboBox")) {
    if (auto* list = qobject_cast<QComboBox*>(object)) return new AccessibleList(list);
  }
  if (className == QLatin1String("QAction")) {
    auto* action = qobject_cast<QAction*>(object);
    if (QWidget* owner = action ? ActionOwner(action) : nullptr)
      return new AccessibleMenuItem(owner, action);
  }
  // The class a role was set on answers for it, before Qt's interface of a base class does.
  if (object->isWidgetType() && className == QLatin1String(object->metaObject()->className())) {
    // The role stored by SetAccessibleRole is kept as an int and cast back to QAccessible::Role
    // here.
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid())
      return new QAccessibleWidget(static_cast<QWidget*>(object),
                                   static_cast<QAccessible::Role>(role.toInt()));
  }
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  // A function-local static runs installFactory once, even when several threads or calls arrive.
  static const bool installed = [] {
    QAccessible::installFactory(&Interfaces);
    return true;
  }();
  (void)installed;
}

QString SpokenText(const QString& text) {
  QString spoken = text;
  // Control characters become blanks first, so simplified() can fold them together with padding
  // into single blanks.
  for (QChar& c : spoken)
    if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
  return spoken.simplified();
}

QString SpokenListValue(const QComboBox* list) {
  if (list->isEditable() && list->lineEdit()) return SpokenText(list->lineEdit()->text());
  // currentIndex() is -1 while nothing is chosen, which gives an empty value.
  const int chosen = list->currentIndex();
  if (chosen < 0) return QString();
  // Text set under Qt::AccessibleTextRole is returned as is; only the plain item text is made
  // spoken.
  const QVariant read = list->itemData(chosen, Qt::AccessibleTextRole);
  return read.isValid() ? read.toString() : SpokenText(list->itemText(chosen));
}

QString SpokenListName(const QComboBox* list) {
  const QString label = SpokenText(list->accessibleName());
  const QString value = SpokenListValue(list);
  if (value.isEmpty()) return label;
  if (label.isEmpty()) return value;
  // The separator avoids a doubled colon: "Select Table:" gives "Select Table: ORDERS", and
  // "Select Table" gives the same.
  return label + (label.endsWith(QLatin1Char(':')) ? QStringLiteral(" ") : QStringLiteral(": ")) +
         value;
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
  // Installs the factory first, so the property is read when this widget's interface is made.
  InstallAccessibleInterfaces();
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void DescribeAction(QAction* action, const QString& help) {
  action->setStatusTip(help);
  // When AccessibleIds() is true, the description holds the action's object name instead of the
  // help text; the status tip keeps the help in both cases.
  action->setProperty(kDescriptionProperty, AccessibleIds() ? action->objectName() : help);
}

}  // namespace tq
