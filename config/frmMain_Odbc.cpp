// frmMain's ODBC lists: the connections, the tables of the chosen connection, the columns of
// the chosen table or typed query, and the SQL check.
#include "config/frmMain.h"

namespace tq {

void frmMain::RefreshConnectionList() {}
void frmMain::lstConnections_Click() {}
void frmMain::lstODBCTables_Click() {}
void frmMain::lnkCheckSql_Click() {}
void frmMain::lnkNewConnection_Click() {}
void frmMain::lnkEditConnection_Click() {}

}  // namespace tq
