// The unattended Dialogs service: no dialog is shown; each takes the next line of a script
// file as its answer, and every dialog is logged (DialogLog.h).
//
// Script lines: "OK", "Yes", "No", "Cancel", "text <value>" for the input box, "file <path>"
// for a file dialog. Keywords match without regard to case; the script is UTF-8 and a line
// may end in CR LF. A missing line gives the dialog's default: OK for a message, No for a
// YesNo question, Cancel for an OKCancel or YesNoCancel question, empty text for the input
// box and Cancel (empty path) for a file dialog. A line that does not fit the dialog (a "Yes"
// for an OK-only box) also gives the default, with a warning on stderr. In the input box "OK"
// accepts the default text and "Cancel" cancels.
//
// The program's own windows take one line per box (FillBox): "text <value>" types the value,
// "OK" keeps what the box holds, "Cancel" cancels the window, and so does a missing line.
// Each box is logged as an "input" with the window's title and the box's label; a secret
// box's answer is logged as it shows, one "*" per character.
//
// A table of rows to choose from takes "text N" for row N (from 1) or "OK" for the first row;
// "Cancel", a missing line and a number that names no row cancel it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shared/platform/Dialogs.h"

namespace tq {

// One parsed script line.
struct ScriptAnswer {
  enum class Kind { None, OK, Yes, No, Cancel, Text, File } kind = Kind::None;
  std::string value;  // for Text and File, UTF-8 as written in the script
};
// None for an empty or unknown line.
ScriptAnswer ParseScriptLine(std::string line);

// Answers from the file at `script`; the file is read afresh for every dialog, so lines
// added while the program runs are seen. `script` empty: every dialog takes its default.
std::unique_ptr<Dialogs> MakeScriptedDialogs(std::filesystem::path script);

// Answers every dialog with its default and describes it on stderr (the service before a
// program installs its own, when no script is set).
std::unique_ptr<Dialogs> MakeDefaultAnswerDialogs();

}  // namespace tq
