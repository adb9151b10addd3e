// The Dialogs service shown as real modal Qt dialogs. Every dialog is also written to the
// dialog log (TQ_DIALOG_LOG) like the unattended service does.
#pragma once

#include "shared/platform/DesktopServices.h"
#include "shared/platform/Dialogs.h"

class QWidget;

namespace tq {

class QtDialogs : public Dialogs {
 public:
  // Dialogs are centred on `parent` when one is given (it may be changed later).
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  DialogAnswer Message(const std::string& text, const std::string& title, DialogButtons buttons,
                       DialogIcon icon) override;
  std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) override;
  std::string OpenFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override;
  std::string SaveFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override;

 private:
  QWidget* parent_;
};

// The browser through QDesktopServices, programs through QProcess (no shell between).
class QtDesktopServices : public DesktopServices {
 public:
  bool OpenAddress(const std::string& address) override;
  bool StartProgram(const std::string& path) override;
};

// Installs QtDialogs as the program's service unless TQ_DIALOG_SCRIPT asks for the unattended
// one. Returns the Qt service when it was installed, so the program can give it a parent.
// QtDesktopServices is installed alongside under the same rule.
QtDialogs* InstallQtDialogsUnlessScripted();

}  // namespace tq
