// Everything the programs ask of a person goes through this interface: message boxes,
// questions, the input box and the file dialogs. The Qt side shows real modal dialogs; the
// unattended implementation (TQ_DIALOG_SCRIPT / TQ_DIALOG_LOG) answers from a script file.
// All texts are in the ANSI code page.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq {

enum class DialogButtons { OK, YesNo, OKCancel, YesNoCancel };
enum class DialogIcon { None, Information, Question, Warning, Critical };
enum class DialogAnswer { OK, Yes, No, Cancel };

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A message box; with buttons other than OK it is a question. Returns the button pressed.
  virtual DialogAnswer Message(const std::string& text, const std::string& title,
                               DialogButtons buttons = DialogButtons::OK,
                               DialogIcon icon = DialogIcon::None) = 0;
  // The input box; nothing when cancelled.
  virtual std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                           const std::string& defaultText = {}) = 0;
  // The file dialogs. `filter` is in the Windows form "Description|*.ext|...". An empty
  // result means the person cancelled.
  virtual std::string OpenFile(const std::string& title, const std::string& filter,
                               const std::string& initialPath = {}) = 0;
  virtual std::string SaveFile(const std::string& title, const std::string& filter,
                               const std::string& initialPath = {}) = 0;

  // A table of rows to choose one from: `columns` heads it, and each row holds one text per
  // column. Returns the chosen row's index (from 0), or nothing when the person cancelled. A
  // service that cannot show a table takes the first row.
  virtual std::optional<std::size_t> ChooseRow(const std::string& title, const std::string& prompt,
                                               const std::vector<std::string>& columns,
                                               const std::vector<std::vector<std::string>>& rows) {
    (void)title, (void)prompt, (void)columns;
    if (rows.empty()) return std::nullopt;
    return std::size_t{0};
  }

  // True when dialogs are answered without being shown (from the script, or with their
  // defaults). The program's own windows (the login, the about box, the connection dialog)
  // are then not shown either: each of their boxes takes an answer through FillBox.
  virtual bool Unattended() const { return false; }
  // One box of one of the program's own windows, in an unattended run: `label` as shown
  // beside it, `current` what it holds, `secret` for a box that shows "*" for each
  // character. Returns the text to leave in it, or nothing when the window is to be
  // cancelled. A service that shows real windows never fills boxes (nothing).
  virtual std::optional<std::string> FillBox(const std::string& title, const std::string& label,
                                             const std::string& current, bool secret) {
    (void)title, (void)label, (void)current, (void)secret;
    return std::nullopt;
  }
};

// The service in force for this program. Until a program installs one, the unattended
// implementation is used when TQ_DIALOG_SCRIPT is set, and otherwise one that answers every
// dialog with its default (OK / No / Cancel / empty) and writes it to stderr.
Dialogs& CurrentDialogs();
void InstallDialogs(std::unique_ptr<Dialogs> dialogs);

// While it lives, the next file-open dialog is answered with `file` without being shown (a
// file named on the command line, taken as if chosen); every other dialog, and every later
// one, goes to the service in force as before.
class OpenFileAnswered {
 public:
  explicit OpenFileAnswered(std::string file);
  ~OpenFileAnswered();
  OpenFileAnswered(const OpenFileAnswered&) = delete;
  OpenFileAnswered& operator=(const OpenFileAnswered&) = delete;
};

// True when TQ_DIALOG_SCRIPT is set: programs then keep the unattended service.
bool DialogsAreScripted();

}  // namespace tq
