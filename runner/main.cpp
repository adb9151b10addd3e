// lookuprunner: started while AX shows a document; fills the document's index fields from
// the database and closes. It takes no arguments besides --help and --version, each answered
// before any window exists. Its exit status tells a script how the run ended.
#include <QApplication>
#include <cstdio>

#include "runner/frmLinkIndex.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/qt/CommandLine.h"
#include "shared/platform/qt/QtDialogs.h"
#include "shared/platform/qt/QtFonts.h"
#include "shared/platform/qt/WindowPictures.h"

namespace {

constexpr int kExitNotChanged = 3;

constexpr const char* kUsage =
    "Usage: lookuprunner\n"
    "       lookuprunner --help | --version\n"
    "Fills the index fields of the document AX shows from the database, as the shared\n"
    "settings file's Links say, and closes.\n"
    "Exit status: 0 the index was written, 3 the index was not changed, 1 a failure,\n"
    "2 an argument it does not take.\n";

}  // namespace

int main(int argc, char* argv[]) {
  if (auto status =
          tq::ReadCommandLine(argc, argv, "lookuprunner", TQ_LOOKUPRUNNER_VERSION, kUsage)) {
    return *status;
  }
  if (!tq::RequireHomeFolder("lookuprunner")) return tq::kExitFailure;
  const std::unique_ptr<QApplication> app = tq::MakeApplication(argc, argv, "lookuprunner");
  if (!app) return tq::kExitFailure;
  QApplication::setFont(tq::DialogFont());
  tq::InstallWindowPictures(*app);
  tq::SetProgramIdentity("lookuprunner", TQ_LOOKUPRUNNER_VERSION);
  tq::QtDialogs* dialogs = tq::InstallQtDialogsUnlessScripted();
  tq::frmLinkIndex form;
  if (dialogs) dialogs->SetParent(&form);
  switch (form.StartUp()) {
    case tq::RunOutcome::kIndexWritten:
      return 0;
    case tq::RunOutcome::kIndexNotChanged:
      return kExitNotChanged;
    case tq::RunOutcome::kFailed:
      break;
  }
  return tq::kExitFailure;
}
