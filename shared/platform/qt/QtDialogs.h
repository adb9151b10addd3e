// The Dialogs service shown as real modal Qt dialogs. Every dialog is also written to the
// dialog log (TQ_DIALOG_LOG) like the unattended service does.
#pragma once

#include <string>
#include <vector>

#include "shared/platform/DesktopServices.h"
#include "shared/platform/Dialogs.h"

class QAbstractButton;
class QDialog;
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
  std::optional<std::size_t> ChooseRow(const std::string& title, const std::string& prompt,
                                       const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) override;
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

// How one of the program's own modal windows is answered in an unattended run.
struct ModalAnswers {
  // The boxes a person fills, in the order of filling: QLineEdit or QComboBox. A box that is
  // unavailable when its turn comes is passed over.
  std::vector<QWidget*> boxes;
  QAbstractButton* ok = nullptr;
  QAbstractButton* cancel = nullptr;  // none: the window closes by OK only
  // What a window without boxes says; it then takes one answer like a message box.
  std::string text;
};

// Shows one of the program's own windows modally and returns its result when it closes.
// When the Dialogs service in force is unattended, nothing is shown: each available box takes
// its text from Dialogs::FillBox (a list box chooses the item of that text, an editable one
// takes any text), then OK is pressed; a box answered with Cancel presses Cancel instead. A
// window that stays open after OK (it refused what it was given) takes another round of
// answers; one that still does not close after Cancel is closed as rejected. A window without
// boxes takes one answer as a message box (OK, or OK and Cancel when it has a cancel button).
// Every unattended run of such a window therefore ends once the script runs out.
int ExecModal(QDialog& dialog, const ModalAnswers& answers);

// Installs QtDialogs as the program's service unless TQ_DIALOG_SCRIPT asks for the unattended
// one. Returns the Qt service when it was installed, so the program can give it a parent.
// QtDesktopServices is installed alongside under the same rule.
QtDialogs* InstallQtDialogsUnlessScripted();

}  // namespace tq
