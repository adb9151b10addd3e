// frmMain's mapping tree: the Links listed by AX application, and its node handlers.
#include "config/frmMain.h"

namespace tq {

void frmMain::RefreshTotalList(std::int16_t) {}
void frmMain::TreeView1_NodeClick(QTreeWidgetItem*) {}
void frmMain::TreeView1_DblClick() {}

}  // namespace tq
