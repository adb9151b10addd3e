// lookuprunner: started while AX shows a document; fills the document's index fields from
// the database and closes. It takes no command-line arguments.
#include <QApplication>

#include "runner/frmLinkIndex.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/qt/QtDialogs.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  tq::SetProgramIdentity("lookuprunner", TQ_LOOKUPRUNNER_VERSION);
  tq::QtDialogs* dialogs = tq::InstallQtDialogsUnlessScripted();
  tq::frmLinkIndex form;
  if (dialogs) dialogs->SetParent(&form);
  form.StartUp();
  return 0;
}
