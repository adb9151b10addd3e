// frmMain's link editor: New, Edit, Update, Cancel, Delete, the application list's handler,
// the option handlers, and loading a stored Link into the controls.
#include "config/frmMain.h"

namespace tq {

void frmMain::RefreshItemDisplay() {}
void frmMain::ClearLists() {}
void frmMain::lnkAddNew_Click() {}
void frmMain::lnkEdit_Click() {}
void frmMain::lnkUpdate_Click() {}
void frmMain::lnkCancel_Click() {}
void frmMain::lnkDelete_Click() {}
void frmMain::lstApps_Click() {}
void frmMain::optDataFormat_Click(int) {}
void frmMain::optPrefixType_Click(int) {}
void frmMain::optSuffixType_Click(int) {}
void frmMain::optApplyFormatting_Click() {}
void frmMain::optUseTable_Click(int) {}

}  // namespace tq
