// lookupconfig: the configuration program. It takes no command-line arguments; "--version"
// alone prints the version and exits before any window exists.
//
// Unattended runs: with TQ_CONFIG_COMMANDS set, the program loads as usual, then runs the
// menu commands the variable names (comma-separated objectNames: mnuLoadSettings,
// mnuSaveSettings, mnuClearSettings, mnuChangeLogin, mnuAbout, mnuExit) and closes its window,
// which runs the shut-down as a close by a person would. Set it, even empty, together with
// TQ_DIALOG_SCRIPT so that a run ends by itself. TQ_CONFIG_SCREENSHOT names a PNG file that
// receives a picture of the window once the commands have run, just before it closes.
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/frmMain.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/platform/qt/QtDialogs.h"

int main(int argc, char* argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("lookupconfig %s\n", TQ_LOOKUPCONFIG_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  tq::SetProgramIdentity("AX Trelawneyquill", TQ_LOOKUPCONFIG_VERSION);
  tq::pool::KeepOnlyWithinScopes();  // each action of the person sees the database afresh
  tq::QtDialogs* dialogs = tq::InstallQtDialogsUnlessScripted();
  tq::frmMain form;
  if (dialogs) dialogs->SetParent(&form);
  form.Form_Load();
  // Exit given while the splash was up closed the window as soon as the load ended.
  if (form.ShutDown()) return 0;
  form.show();

  if (const char* commands = std::getenv("TQ_CONFIG_COMMANDS")) {
    const QStringList names = QString::fromUtf8(commands).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QTimer::singleShot(0, &form, [&form, names] {
      for (const QString& name : names) {
        if (!form.isVisible()) break;
        if (auto* action = form.findChild<QAction*>(name.trimmed())) action->trigger();
      }
      if (const char* shot = std::getenv("TQ_CONFIG_SCREENSHOT"); shot && *shot && form.isVisible())
        form.grab().save(QString::fromLocal8Bit(shot), "PNG");
      if (form.isVisible()) form.close();
    });
  }
  return app.exec();
}
