// frmMain's error report: every error trapped in the window ends here.
#include "config/frmMain.h"

#include "shared/diagnostics/Diagnostics.h"

namespace tq {

void frmMain::ShowError(std::int32_t number, const std::string& description,
                        const std::string& source) {
  ReportError(number, description, source);
}

void frmMain::ShowError(const ComError& error) {
  ShowError(error.Number(), error.Description(), error.Source());
}

}  // namespace tq
