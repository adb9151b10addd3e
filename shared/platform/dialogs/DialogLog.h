// The dialog log: when TQ_DIALOG_LOG names a file, every dialog shown or answered by any
// Dialogs implementation appends one JSON line to it, so that unattended runs can be checked:
//
//   {"kind":"question","title":"AX Trelawneyquill","text":"Save changes?","buttons":"YesNo",
//    "icon":"question","filter":"","answer":"No"}
//
// Texts are written in UTF-8 exactly as shown (line breaks kept, JSON-escaped).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/platform/Dialogs.h"

namespace tq {

// "message" is an OK-only box, "question" one with YesNo, OKCancel or YesNoCancel buttons.
// "browse" and "start" are the desktop services (an address opened in the browser, a program
// started): their text is the address or the program's path, their answer "OK" or "Failed".
// "choose" is a table of rows to choose one from: its text is the prompt, then the columns and
// each row on a line of their own, tab between texts; its answer the chosen row's number (from
// 1) or "Cancel".
enum class DialogKind { Message, Question, Input, Open, Save, Browse, Start, Choose };

// One dialog as it was shown and answered. Texts are in the ANSI code page.
struct DialogRecord {
  DialogKind kind = DialogKind::Message;
  std::string title;
  std::string text;  // message or prompt; for a file dialog the initial path
  DialogButtons buttons = DialogButtons::OK;
  DialogIcon icon = DialogIcon::None;
  std::string filter;  // file dialogs only, as the program gave it ("Settings Information|*.aih")
  std::string answer;  // the button's name, the typed text, the chosen path, or "Cancel"
};

// The names written to the log: "message", "OKCancel", "critical", "Yes", ...
const char* DialogKindName(DialogKind kind);
const char* DialogButtonsName(DialogButtons buttons);
const char* DialogIconName(DialogIcon icon);
const char* DialogAnswerName(DialogAnswer answer);

// "message" for an OK-only box, "question" otherwise.
DialogKind MessageKind(DialogButtons buttons);

// The record of a row choice: the prompt and the table as its text, the row number or
// "Cancel" as its answer.
DialogRecord ChooseRowRecord(const std::string& title, const std::string& prompt,
                             const std::vector<std::string>& columns,
                             const std::vector<std::vector<std::string>>& rows,
                             std::optional<std::size_t> chosen);

// The record as one JSON object on one line (no line end), keys in the order above.
std::string DialogRecordJson(const DialogRecord& record);

// Appends DialogRecordJson(record) and a line feed to the file TQ_DIALOG_LOG names, in one
// write so that lines of several processes do not interleave. Does nothing when the variable
// is unset or empty. Never throws: a log that cannot be written is skipped.
void LogDialog(const DialogRecord& record);

}  // namespace tq
