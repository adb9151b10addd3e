// lookupconfig: the configuration program. It takes no options besides --help and
// --version, each answered before any window exists; any other is refused with status 2.
// One settings file may be named (a double click on an .aih file in a file manager): once the
// window has loaded, that file is loaded as Load Settings loads a file chosen in its dialog,
// with its messages, and its location stored.
//
// Unattended runs: with TQ_CONFIG_COMMANDS set, the program loads as usual, then runs the
// commands the variable names (comma-separated) and closes its window, which runs the
// shut-down as a close by a person would. A command is a menu command's objectName
// (mnuLoadSettings, mnuSaveSettings, mnuCheckLinks, mnuClearSettings, mnuChangeLogin, mnuAbout,
// mnuExit), a link's (lnkNewConnection, lnkEdit, ...), clicked as a person would, or
// "TreeView1:TEXT", a click on the first node of the mapping tree whose text is TEXT. Set it, even
// empty, together with TQ_DIALOG_SCRIPT so that a run ends by itself. TQ_CONFIG_SCREENSHOT names a
// PNG file that receives a picture of the window once the commands have run, just before it closes.
// TQ_WINDOW_PICTURES names a folder that receives a picture of every window as it appears
// (shared/platform/qt/WindowPictures.h).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "config/frmMain.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/platform/qt/CommandLine.h"
#include "shared/platform/qt/QtDialogs.h"
#include "shared/platform/qt/QtFonts.h"
#include "shared/platform/qt/QtText.h"
#include "shared/platform/qt/WindowPictures.h"

namespace {

constexpr const char* kUsage =
    "Usage: lookupconfig\n"
    "       lookupconfig SETTINGS_FILE\n"
    "       lookupconfig --help | --version\n"
    "Opens the window that defines the ODBC connections and the Links of each AX application,\n"
    "saved in the shared settings file; with SETTINGS_FILE, loads that file as Load Settings\n"
    "would.\n"
    "Exit status: 0 after the window is closed, 1 a failure (such as no display), 2 an\n"
    "argument it does not take.\n";

// Runs one command of TQ_CONFIG_COMMANDS on the window.
void RunCommand(tq::frmMain& form, const QString& command) {
  if (command.startsWith(QLatin1String("TreeView1:"))) {
    const QList<QTreeWidgetItem*> nodes =
        form.TreeView1->findItems(command.mid(10), Qt::MatchExactly | Qt::MatchRecursive);
    if (nodes.isEmpty()) return;
    form.TreeView1->setCurrentItem(nodes.front());
    emit form.TreeView1->itemClicked(nodes.front(), 0);
  } else if (auto* action = form.findChild<QAction*>(command)) {
    action->trigger();
  } else if (auto* button = form.findChild<QAbstractButton*>(command)) {
    button->click();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string file;
  if (auto status =
          tq::ReadCommandLine(argc, argv, "lookupconfig", TQ_LOOKUPCONFIG_VERSION, kUsage, &file)) {
    return *status;
  }
  if (!tq::RequireHomeFolder("lookupconfig")) return tq::kExitFailure;
  const std::unique_ptr<QApplication> app = tq::MakeApplication(argc, argv, "lookupconfig");
  if (!app) return tq::kExitFailure;
  QApplication::setFont(tq::DialogFont());
  tq::InstallWindowPictures(*app);
  tq::SetProgramIdentity("AX Trelawneyquill", TQ_LOOKUPCONFIG_VERSION);
  tq::pool::KeepOnlyWithinScopes();  // each action of the person sees the database afresh
  tq::QtDialogs* dialogs = tq::InstallQtDialogsUnlessScripted();
  tq::frmMain form;
  if (dialogs) dialogs->SetParent(&form);
  form.Form_Load();
  // Exit given while the splash was up closed the window as soon as the load ended.
  if (form.ShutDown()) return 0;
  form.show();
  // The window takes the keyboard as it opens, also where no window manager hands it over.
  form.activateWindow();
  if (!file.empty()) {
    // The location stored must name the file from wherever the next start runs.
    const QString absolute = QFileInfo(QString::fromLocal8Bit(file.c_str())).absoluteFilePath();
    const tq::OpenFileAnswered chosen(tq::FromQString(absolute));
    form.mnuLoadSettings->trigger();
  }

  if (const char* commands = std::getenv("TQ_CONFIG_COMMANDS")) {
    const QStringList names =
        QString::fromUtf8(commands).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QTimer::singleShot(0, &form, [&form, names] {
      for (const QString& name : names) {
        if (!form.isVisible()) break;
        RunCommand(form, name.trimmed());
      }
      if (const char* shot = std::getenv("TQ_CONFIG_SCREENSHOT"); shot && *shot && form.isVisible())
        form.grab().save(QString::fromLocal8Bit(shot), "PNG");
      if (form.isVisible()) form.close();
      // The close is refused while the Link in the editor cannot be stored; an unattended run
      // still ends, and says why.
      if (form.isVisible()) {
        std::fprintf(stderr,
                     "lookupconfig: the window stays open: the Link in the editor could not be "
                     "stored\n");
        QCoreApplication::exit(1);
      }
    });
  }
  return app->exec();
}
