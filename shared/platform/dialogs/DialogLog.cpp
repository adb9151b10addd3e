// The JSON lines of the dialog log.
#include "shared/platform/dialogs/DialogLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shared/platform/AnsiText.h"

namespace tq {

DialogRecord ChooseRowRecord(const std::string& title, const std::string& prompt,
                             const std::vector<std::string>& columns,
                             const std::vector<std::vector<std::string>>& rows,
                             std::optional<std::size_t> chosen) {
  // The text starts with the prompt. Each call of line adds a line feed and then one line of texts
  // joined by tabs, so the column names always form the first line under the prompt, even when
  // columns is empty.
  std::string text = prompt;
  const auto line = [&text](const std::vector<std::string>& texts) {
    text += '\n';
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) text += '\t';
      text += texts[i];
    }
  };
  line(columns);
  for (const std::vector<std::string>& row : rows) line(row);
  // Example: prompt "Choose.", columns {"name","city"}, rows {{"first","Alpha"},{"second","Beta"}}
  // and chosen 1 give the text "Choose.\nname\tcity\nfirst\tAlpha\nsecond\tBeta" and the answer
  // "2", because the logged row number counts from 1. An empty chosen gives "Cancel".
  return {DialogKind::Choose,
          title,
          text,
          DialogButtons::OKCancel,
          DialogIcon::None,
          {},
          chosen ? std::to_string(*chosen + 1) : std::string("Cancel")};
}

const char* DialogKindName(DialogKind kind) {
  switch (kind) {
    case DialogKind::Message:
      return "message";
    case DialogKind::Question:
      return "question";
    case DialogKind::Input:
      return "input";
    case DialogKind::Open:
      return "open";
    case DialogKind::Save:
      return "save";
    case DialogKind::Browse:
      return "browse";
    case DialogKind::Start:
      return "start";
    case DialogKind::Choose:
      return "choose";
  }
  // This is reached only for a value outside the enumerators. It falls back to the first name
  // rather than return null, and the three functions below do the same.
  return "message";
}

const char* DialogButtonsName(DialogButtons buttons) {
  switch (buttons) {
    case DialogButtons::OK:
      return "OK";
    case DialogButtons::YesNo:
      return "YesNo";
    case DialogButtons::OKCancel:
      return "OKCancel";
    case DialogButtons::YesNoCancel:
      return "YesNoCancel";
  }
  return "OK";
}

const char* DialogIconName(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::None:
      return "none";
    case DialogIcon::Information:
      return "information";
    case DialogIcon::Question:
      return "question";
    case DialogIcon::Warning:
      return "warning";
    case DialogIcon::Critical:
      return "critical";
  }
  return "none";
}

const char* DialogAnswerName(DialogAnswer answer) {
  switch (answer) {
    case DialogAnswer::OK:
      return "OK";
    case DialogAnswer::Yes:
      return "Yes";
    case DialogAnswer::No:
      return "No";
    case DialogAnswer::Cancel:
      return "Cancel";
  }
  return "OK";
}

DialogKind MessageKind(DialogButtons buttons) {
  return buttons == DialogButtons::OK ? DialogKind::Message : DialogKind::Question;
}

std::string DialogRecordJson(const DialogRecord& record) {
  // ordered_json keeps the keys in the order readers of the log expect.
  nlohmann::ordered_json line;
  line["kind"] = DialogKindName(record.kind);
  line["title"] = AnsiToUtf8(record.title);
  line["text"] = AnsiToUtf8(record.text);
  line["buttons"] = DialogButtonsName(record.buttons);
  line["icon"] = DialogIconName(record.icon);
  line["filter"] = AnsiToUtf8(record.filter);
  line["answer"] = AnsiToUtf8(record.answer);
  // Indent -1 writes everything on one line. With ensure_ascii false, the converted UTF-8 bytes
  // stay unescaped. The replace handler turns invalid UTF-8 into the replacement character instead
  // of throwing.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void LogDialog(const DialogRecord& record) {
  // The variable is read on every call, so setting or clearing it while the program runs takes
  // effect from the next dialog.
  const char* path = std::getenv("TQ_DIALOG_LOG");
  if (!path || !*path) return;
  try {
    const std::string line = DialogRecordJson(record) + "\n";
    // O_APPEND places each write at the current end of the file. O_CREAT makes a missing file but
    // not a missing directory, and a failed open drops the record.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    // A short write continues from where it stopped and an interrupted write is retried. Any other
    // error, or a write of zero bytes, gives up the rest of the line.
    while (done < line.size()) {
      const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
    // The log is a testing aid; a dialog never fails because of it.
  }
}

}  // namespace tq
