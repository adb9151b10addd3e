// lookuprunner: started while AX shows a document; fills the document's index fields from
// the database and closes. It takes no command-line arguments; "--version" alone prints the
// version and exits before any window exists.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "runner/frmLinkIndex.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/qt/QtDialogs.h"
#include "shared/platform/qt/QtFonts.h"
#include "shared/platform/qt/WindowPictures.h"

int main(int argc, char* argv[]) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("lookuprunner %s\n", TQ_LOOKUPRUNNER_VERSION);
    return 0;
  }
  if (!tq::RequireHomeFolder("lookuprunner")) return 2;
  QApplication app(argc, argv);
  QApplication::setFont(tq::DialogFont());
  tq::InstallWindowPictures(app);
  tq::SetProgramIdentity("lookuprunner", TQ_LOOKUPRUNNER_VERSION);
  tq::QtDialogs* dialogs = tq::InstallQtDialogsUnlessScripted();
  tq::frmLinkIndex form;
  if (dialogs) dialogs->SetParent(&form);
  form.StartUp();
  return 0;
}
