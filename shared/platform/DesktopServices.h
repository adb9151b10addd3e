// Two services of the desktop that the windows use: opening an address in the web browser and
// starting a program by its path (never through a shell). The Qt side does them for real;
// unattended runs (TQ_DIALOG_SCRIPT) only write them to the dialog log as "browse" and
// "start" lines, so tests see what would have been opened or started.
// Texts are in the ANSI code page.
#pragma once

#include <memory>
#include <string>

namespace tq {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // True when the browser took the address.
  virtual bool OpenAddress(const std::string& address) = 0;
  // Starts the program in a normal window with the focus; true when it started.
  virtual bool StartProgram(const std::string& path) = 0;
};

// The service in force. Until a program installs one, the unattended service (which logs and
// reports success) is used when TQ_DIALOG_SCRIPT is set, and otherwise one that does nothing,
// logs, and reports failure.
DesktopServices& CurrentDesktopServices();
void InstallDesktopServices(std::unique_ptr<DesktopServices> services);

}  // namespace tq
