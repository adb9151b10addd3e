// Every caption of both programs' windows fits its control in the font it is drawn with: the
// layouts' sizes are fixed, so a font that is too wide cuts captions off. Each window is made
// and shown offscreen as a person would see it (the main window with its link editor open);
// labels, options, check boxes, buttons, link buttons and group box titles are measured
// against the room their control leaves for text, as the widget's style lays it out.
// What a screen reader reads of the same windows: names and descriptions that tell the
// controls apart, control names only for automation.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "config/LinkButton.h"
#include "config/ListBox.h"
#include "config/errors/dlgShowError.h"
#include "config/frmAbout.h"
#include "config/frmCheckLinks.h"
#include "config/frmLogin.h"
#include "config/frmMain.h"
#include "config/frmODBCLogon.h"
#include "config/frmPleaseWait.h"
#include "config/frmSplash.h"
#include "runner/frmLinkIndex.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"
#include "shared/platform/qt/QtFonts.h"

namespace tq {

namespace {

struct Room {
  int needed = 0;     // pixels the caption takes
  int available = 0;  // pixels the control leaves for it
};

// The control's name, or its caption where it has none.
QString Name(const QWidget* control) {
  if (!control->objectName().isEmpty()) return control->objectName();
  if (auto* label = qobject_cast<const QLabel*>(control)) return '"' + label->text() + '"';
  return control->metaObject()->className();
}

// The room of one caption control; nothing for controls that show no caption.
std::optional<Room> CaptionRoom(QWidget* control) {
  const QFontMetrics metrics(control->font());
  QStyle* style = control->style();
  if (auto* link = qobject_cast<LinkButton*>(control)) {
    // Drawn 3 pixels in from either side.
    if (link->text().isEmpty()) return std::nullopt;
    return Room{metrics.horizontalAdvance(link->Caption()), link->width() - 6};
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    if (button->text().isEmpty()) return std::nullopt;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
    const QRect room = style->subElementRect(contents, &option, button);
    return Room{metrics.size(Qt::TextShowMnemonic, button->text()).width(), room.width()};
  }
  if (auto* box = qobject_cast<QGroupBox*>(control)) {
    if (box->title().isEmpty()) return std::nullopt;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    // The style sizes the label rectangle to the text: the title fits when that rectangle
    // ends inside the box.
    const QRect label =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    return Room{label.right() + 1, box->width()};
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return std::nullopt;
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
    // A label with an "&" draws it as a mnemonic, as buttons do.
    if (!label->wordWrap())
      return Room{metrics.size(Qt::TextShowMnemonic, label->text()).width(), room.width()};
    // A wrapped caption fits when its lines fit the height.
    const QRect lines =
        metrics.boundingRect(room, Qt::TextWordWrap | label->alignment(), label->text());
    return Room{lines.height(), room.height()};
  }
  return std::nullopt;
}

// One line per caption that does not fit, or whose font is not one the package installs.
QStringList Misfits(QWidget* window) {
  QStringList misfits;
  QList<QWidget*> controls = window->findChildren<QWidget*>();
  for (QWidget* control : controls) {
    const std::optional<Room> room = CaptionRoom(control);
    if (!room) continue;
    const QString family = QFontInfo(control->font()).family();
    if (family != QLatin1String(kSansFamily) && family != QLatin1String(kFixedFamily))
      misfits << QStringLiteral("%1/%2 is drawn in %3")
                     .arg(window->objectName(), Name(control), family);
    if (room->needed > room->available)
      misfits << QStringLiteral("%1/%2 needs %3 px, has %4")
                     .arg(window->objectName(), Name(control))
                     .arg(room->needed)
                     .arg(room->available);
  }
  return misfits;
}

// The window and its controls as a screen reader reaches them: every widget with a control
// name (Qt's own parts aside).
QList<QWidget*> NamedControls(QWidget* window) {
  QList<QWidget*> controls{window};
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
      controls << w;
  return controls;
}

QString Spoken(QWidget* control, QAccessible::Text text) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
  return face ? face->text(text) : QString();
}

// Every interface a screen reader can reach from the window: its controls, their parts (a
// list's items, the box typed in) and the menus with their commands.
void Reachable(QAccessibleInterface* face, QList<QAccessibleInterface*>& seen, int depth = 0) {
  if (!face || !face->isValid() || depth > 30 || seen.contains(face)) return;
  seen << face;
  for (int i = 0; i < face->childCount(); ++i) Reachable(face->child(i), seen, depth + 1);
}

// What a name sounds like when it holds what a screen reader reads badly: a run of blanks or
// a control character; empty when it holds neither.
QString HeardWrong(const QString& name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i].category() == QChar::Other_Control)
      return QStringLiteral("a control character (U+%1)")
          .arg(name[i].unicode(), 4, 16, QLatin1Char('0'));
    if (name[i].isSpace() && i + 1 < name.size() && name[i + 1].isSpace())
      return QStringLiteral("a run of blanks");
  }
  return QString();
}

// The label a person sees beside a list: its buddy label's text without the access key, or
// for the table list the option it stands under.
QString SeenLabel(QComboBox* list) {
  for (QLabel* label : list->window()->findChildren<QLabel*>())
    if (label->buddy() == list) return label->text().remove(QLatin1Char('&'));
  return list->accessibleName();
}

// Sets TQ_ACCESSIBLE_IDS for one scope.
struct AccessibleIdsOn {
  AccessibleIdsOn() { qputenv("TQ_ACCESSIBLE_IDS", "1"); }
  ~AccessibleIdsOn() { qunsetenv("TQ_ACCESSIBLE_IDS"); }
};

}  // namespace

class CaptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(machine_.isValid());
    qputenv("TQ_MACHINE_DIR", machine_.path().toUtf8());
    qputenv("TQ_DIALOG_SCRIPT", (machine_.path() + "/answers.txt").toUtf8());
    QFile(machine_.path() + "/answers.txt").open(QIODevice::WriteOnly);
    InstallDialogs(MakeScriptedDialogs((machine_.path() + "/answers.txt").toStdString()));
    SetProgramIdentity("AX Trelawneyquill", "3.00.0008");
  }

  void captionsFitTheirControls_data() {
    QTest::addColumn<QString>("window");
    for (const char* window : {"frmMain", "frmLogin", "frmAbout", "frmSplash", "frmODBCLogon",
                               "frmPleaseWait", "dlgShowError", "frmLinkIndex", "frmCheckLinks"})
      QTest::newRow(window) << QString::fromLatin1(window);
  }

  void captionsFitTheirControls() {
    QFETCH(QString, window);
    std::unique_ptr<QWidget> form = Make(window);
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QStringList misfits = Misfits(form.get());
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QLatin1Char('\n'))));
  }

  void screenReaderTellsControlsApart_data() { captionsFitTheirControls_data(); }

  // Every control has a name and says what it is for, no description is a control name, and
  // no two controls of a window read alike.
  void screenReaderTellsControlsApart() {
    QFETCH(QString, window);
    std::unique_ptr<QWidget> form = Make(window);
    QVERIFY(form);
    QStringList faults;
    std::map<std::pair<QString, QString>, QString> heard;
    for (QWidget* control : NamedControls(form.get())) {
      const QString name = Spoken(control, QAccessible::Name);
      const QString description = Spoken(control, QAccessible::Description);
      if (description == control->objectName())
        faults << control->objectName() + QStringLiteral(" is described by its control name");
      if (name.isEmpty())
        faults << control->objectName() + QStringLiteral(" has no accessible name");
      if (description.isEmpty())
        faults << control->objectName() + QStringLiteral(" does not say what it is for");
      const auto [at, added] = heard.emplace(std::pair{name, description}, control->objectName());
      if (!added)
        faults << QStringLiteral("%1 and %2 both read \"%3\" / \"%4\"")
                      .arg(at->second, control->objectName(), name, description);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  void screenReaderHearsNoPadding_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("ids");
    for (const char* window : {"frmMain", "frmLogin", "frmAbout", "frmSplash", "frmODBCLogon",
                               "frmPleaseWait", "dlgShowError", "frmLinkIndex", "frmCheckLinks"}) {
      QTest::newRow(window) << QString::fromLatin1(window) << false;
      QTest::newRow(qPrintable(QString::fromLatin1(window) + " ids"))
          << QString::fromLatin1(window) << true;
    }
  }

  // Whatever a screen reader reaches holds no padding: every list shows a value (a table item
  // padded as the table list pads it), and no name reached holds a run of blanks or a control
  // character; every list is read with its label and the value as it is shown; every control
  // that takes the keyboard has a name and says what it is for; the window reads as a window.
  void screenReaderHearsNoPadding() {
    QFETCH(QString, window);
    QFETCH(bool, ids);
    std::optional<AccessibleIdsOn> idsOn;
    if (ids) idsOn.emplace();
    std::unique_ptr<QWidget> form = Make(window);
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QStringList faults;
    const QString padded =
        QStringLiteral("ORDERS") + QString(34, QLatin1Char(' ')) + QStringLiteral("\x0bTABLE");
    for (QComboBox* list : form->findChildren<QComboBox*>()) {
      ListAddItem(list, padded, 7);
      list->setCurrentIndex(list->findText(padded));
      const QString name = Spoken(list, QAccessible::Name);
      const QString label = SeenLabel(list);
      const QString expected =
          label + (label.endsWith(QLatin1Char(':')) ? QStringLiteral(" ") : QStringLiteral(": ")) +
          QStringLiteral("ORDERS TABLE");
      if (name != expected)
        faults << QStringLiteral("%1 is read as \"%2\", not \"%3\"")
                      .arg(list->objectName(), name, expected);
    }
    QList<QAccessibleInterface*> reached;
    Reachable(QAccessible::queryAccessibleInterface(form.get()), reached);
    for (QAccessibleInterface* face : reached) {
      const QString name = face->text(QAccessible::Name);
      const QString wrong = HeardWrong(name);
      if (!wrong.isEmpty())
        faults << QStringLiteral("\"%1\" (%2 of %3) holds %4")
                      .arg(name, face->object() ? face->object()->metaObject()->className() : "",
                           face->object() ? face->object()->objectName() : "", wrong);
    }
    for (QWidget* control : form->findChildren<QWidget*>()) {
      // A list's popup is a window of its own, read through the list.
      if (control->focusPolicy() == Qt::NoFocus || control->focusProxy() ||
          control->window() != form.get())
        continue;
      if (Spoken(control, QAccessible::Name).isEmpty() ||
          Spoken(control, QAccessible::Description).isEmpty())
        faults << QStringLiteral("%1 (%2 in %3) takes the keyboard unnamed or undescribed")
                      .arg(control->objectName(), control->metaObject()->className(),
                           control->parentWidget() ? control->parentWidget()->objectName() : "");
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(form.get());
    const QAccessible::Role role = face->role();
    if (role != QAccessible::Window && role != QAccessible::Dialog &&
        role != QAccessible::AlertMessage)
      faults << QStringLiteral("the window reads as role %1").arg(int(role));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
  }

  // Windows that appear by themselves while work runs are announced as they show.
  void pleaseWaitWindowsAreAnnounced() {
    for (const QString window : {"frmPleaseWait", "frmLinkIndex"}) {
      std::unique_ptr<QWidget> form = Make(window);
      QCOMPARE(QAccessible::queryAccessibleInterface(form.get())->role(),
               QAccessible::AlertMessage);
    }
  }

  // What the controls are for, in words a person can tell apart: the words each description
  // must hold, and those that would say something else.
  void descriptionsSayWhatControlsAreFor_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("mustNotSay");
    const char* const kWords[][3] = {
        {"lstAXField_Prefix", "database column", "AX field"},
        {"lstAxField_Suffix", "database column", "AX field"},
        {"txtAxField_Prefix", "fixed text", ""},
        {"txtAXField_Suffix", "fixed text", ""},
        {"MenuBar", "commands", ""},
        {"mnuFile", "settings file", ""},
        {"mnuClearSettings", "Empties the window", ""},
        {"mnuLoadSettings", "Loads", ""},
        {"mnuSaveSettings", "Saves", ""},
        {"mnuCheckLinks", "Checks every Link", ""},
        {"mnuChangeLogin", "Logs in to AX", ""},
        {"mnuExit", "Closes the program", ""},
        {"mnuAbout", "version", ""},
    };
    for (const auto& w : kWords)
      QTest::newRow(w[0]) << QString::fromLatin1(w[0]) << QString::fromLatin1(w[1])
                          << QString::fromLatin1(w[2]);
  }

  void descriptionsSayWhatControlsAreFor() {
    QFETCH(QString, control);
    QFETCH(QString, says);
    QFETCH(QString, mustNotSay);
    frmMain form;
    form.show();
    QList<QAccessibleInterface*> reached;
    Reachable(QAccessible::queryAccessibleInterface(&form), reached);
    QString description;
    int found = 0;
    for (QAccessibleInterface* face : reached) {
      if (face->object() && face->object()->objectName() == control) {
        description = face->text(QAccessible::Description);
        ++found;
      }
    }
    QCOMPARE(found, 1);
    QVERIFY2(description.contains(says), qPrintable(description));
    QVERIFY2(mustNotSay.isEmpty() || !description.contains(mustNotSay), qPrintable(description));
  }

  // With TQ_ACCESSIBLE_IDS=1 automation finds every named control, and the window, by its
  // control name.
  void automationReadsControlNames() {
    const QStringList windows = {"frmMain",      "frmLogin",     "frmAbout",
                                 "frmSplash",    "frmODBCLogon", "frmPleaseWait",
                                 "dlgShowError", "frmLinkIndex", "frmCheckLinks"};
    for (const QString& window : windows) {
      const AccessibleIdsOn ids;
      std::unique_ptr<QWidget> form = Make(window);
      QVERIFY(form);
      QCOMPARE(Spoken(form.get(), QAccessible::Description), window);
      int named = 0;
      for (QWidget* control : NamedControls(form.get())) {
        QCOMPARE(Spoken(control, QAccessible::Description), control->objectName());
        ++named;
      }
      QVERIFY2(named > 0, qPrintable(window));
    }
    // Without it, the main window's controls say what they are for.
    frmMain form;
    QVERIFY(Spoken(form.lstApps, QAccessible::Description).startsWith("This will allow you"));
    QVERIFY(Spoken(form.lnkAddNew, QAccessible::Description).startsWith("Click this"));
  }

  // A table is read out as the list shows it: name and type, without the padding and the
  // control character between them.
  void listItemsAreReadAsShown() {
    frmMain form;
    ListAddItem(
        form.lstODBCTables,
        QString::fromLatin1("ORDERS") + QString(34, QLatin1Char(' ')) + QStringLiteral("\x0bTABLE"),
        0);
    ListAddItem(form.lstODBCTables, QStringLiteral("Plain"), 0);
    QAbstractItemView* view = form.lstODBCTables->view();
    QStringList spoken;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QVERIFY(list);
    for (int i = 0; i < list->childCount(); ++i)
      if (list->child(i)->role() == QAccessible::ListItem)
        spoken << list->child(i)->text(QAccessible::Name);
    QCOMPARE(spoken, (QStringList{"ORDERS TABLE", "Plain"}));
  }

  // The table list and the query box stand in for Courier New with its metric twin, whatever
  // fixed-pitch fonts the machine has besides.
  void fixedPitchBoxesUseTheInstalledMono() {
    frmMain form;
    for (QWidget* box :
         {static_cast<QWidget*>(form.lstODBCTables), static_cast<QWidget*>(form.txtSQLStatement)}) {
      const QFontInfo info(box->font());
      QCOMPARE(info.family(), QString::fromLatin1(kFixedFamily));
      QVERIFY(info.fixedPitch());
      QCOMPARE(info.pixelSize(), 11);  // 8.25 points
    }
  }

  // The measuring itself: a caption a little too wide for its control is caught, for each
  // kind of control.
  void aCaptionTooWideIsCaught() {
    QWidget window;
    window.setObjectName(QStringLiteral("probe"));
    UseWindowFonts(&window);
    const QString text = QStringLiteral("Leave Data Alone");
    const QFontMetrics metrics(DialogFont());
    auto* label = new QLabel(text, &window);
    auto* option = new QRadioButton(text, &window);
    auto* check = new QCheckBox(text, &window);
    auto* button = new QPushButton(text, &window);
    auto* link = new LinkButton(text, &window);
    auto* box = new QGroupBox(text, &window);
    const QList<QWidget*> controls{label, option, check, button, link, box};
    for (QWidget* control : controls) {
      control->setObjectName(control->metaObject()->className());
      control->resize(400, 24);
    }
    window.show();
    QVERIFY(Misfits(&window).isEmpty());
    for (QWidget* control : controls) {
      const std::optional<Room> room = CaptionRoom(control);
      QVERIFY(room && room->needed > 0);
      control->resize(control->width() - (room->available - room->needed) - 1, 24);
      QCOMPARE(Misfits(&window).size(), 1);
      control->resize(400, 24);
    }
  }

 private:
  std::unique_ptr<QWidget> Make(const QString& window) {
    if (window == "frmMain") {
      auto form = std::make_unique<frmMain>();
      form->frmProperties->show();  // the link editor open
      return form;
    }
    if (window == "frmLogin") return std::make_unique<frmLogin>();
    if (window == "frmAbout") return std::make_unique<frmAbout>();
    if (window == "frmSplash") {
      auto splash = std::make_unique<frmSplash>(nullptr, machine_.path().toStdString());
      splash->setAttribute(Qt::WA_DeleteOnClose, false);
      return splash;
    }
    if (window == "frmODBCLogon") return std::make_unique<frmODBCLogon>();
    if (window == "frmPleaseWait") return std::make_unique<frmPleaseWait>();
    if (window == "dlgShowError") return std::make_unique<dlgShowError>(nullptr);
    if (window == "frmLinkIndex") return std::make_unique<frmLinkIndex>();
    if (window == "frmCheckLinks") {
      runner::LinkReport report;
      report.name = "NAME -> Name";
      report.problems.push_back({runner::problem::kTable, "the table CUSTOMERS is not there"});
      return std::make_unique<frmCheckLinks>(std::vector<runner::LinkReport>{report});
    }
    return nullptr;
  }

  QTemporaryDir machine_;
};

}  // namespace tq

QTEST_MAIN(tq::CaptionsTest)
#include "captions_test.moc"
