// The desktop services in force, and the ones used when no window system does them.
#include "shared/platform/DesktopServices.h"

#include "shared/platform/Dialogs.h"
#include "shared/platform/dialogs/DialogLog.h"

namespace tq {

namespace {

// Unattended runs: nothing is opened or started, but the log says what would have been.
class LoggedDesktopServices : public DesktopServices {
 public:
  explicit LoggedDesktopServices(bool succeed) : succeed_(succeed) {}
  bool OpenAddress(const std::string& address) override { return Log(DialogKind::Browse, address); }
  bool StartProgram(const std::string& path) override { return Log(DialogKind::Start, path); }

 private:
  bool Log(DialogKind kind, const std::string& text) const {
    LogDialog(
        {kind, {}, text, DialogButtons::OK, DialogIcon::None, {}, succeed_ ? "OK" : "Failed"});
    return succeed_;
  }
  bool succeed_;
};

std::unique_ptr<DesktopServices>& Installed() {
  static std::unique_ptr<DesktopServices> services;
  return services;
}

}  // namespace

DesktopServices& CurrentDesktopServices() {
  auto& services = Installed();
  if (!services) services = std::make_unique<LoggedDesktopServices>(DialogsAreScripted());
  return *services;
}

void InstallDesktopServices(std::unique_ptr<DesktopServices> services) {
  Installed() = std::move(services);
}

}  // namespace tq
