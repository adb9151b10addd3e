// The unattended Dialogs service and the default-answer fallback.
#include "shared/platform/dialogs/ScriptedDialogs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iostream>
#include <string_view>
#include <utility>

#include "shared/platform/AnsiText.h"
#include "shared/platform/dialogs/DialogLog.h"

namespace tq {

namespace {

// Sizes are compared first so std::equal never reads past the end of b. Each char is cast through
// unsigned char because std::tolower is undefined for negative values other than EOF.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

using Kind = ScriptAnswer::Kind;

// Answers dialogs from a source of script answers and logs each one.
class AnsweringDialogs : public Dialogs {
 public:
  // The answer starts as the default for the buttons and is replaced only by a script word that
  // names one of those buttons. Example: "OK" for YesNo does not fit, so the answer stays No and a
  // warning is printed. A missing or unknown line (None) also keeps the default, but without a
  // warning.
  DialogAnswer Message(const std::string& text, const std::string& title, DialogButtons buttons,
                       DialogIcon icon) override {
    const ScriptAnswer a = NextAnswer();
    DialogAnswer answer = DefaultButton(buttons);
    const bool fits =
        (buttons == DialogButtons::OK && a.kind == Kind::OK) ||
        (buttons == DialogButtons::YesNo && (a.kind == Kind::Yes || a.kind == Kind::No)) ||
        (buttons == DialogButtons::OKCancel && (a.kind == Kind::OK || a.kind == Kind::Cancel)) ||
        (buttons == DialogButtons::YesNoCancel &&
         (a.kind == Kind::Yes || a.kind == Kind::No || a.kind == Kind::Cancel));
    if (fits) {
      answer = a.kind == Kind::OK    ? DialogAnswer::OK
               : a.kind == Kind::Yes ? DialogAnswer::Yes
               : a.kind == Kind::No  ? DialogAnswer::No
                                     : DialogAnswer::Cancel;
    } else if (a.kind != Kind::None) {
      WarnMismatch(title);
    }
    Finish({MessageKind(buttons), title, text, buttons, icon, {}, DialogAnswerName(answer)});
    return answer;
  }

  std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) override {
    const ScriptAnswer a = NextAnswer();
    // The result starts as empty text rather than nullopt, so a missing line or a mismatch answers
    // with an empty string. Only an explicit Cancel returns nullopt.
    std::optional<std::string> result = std::string();
    if (a.kind == Kind::Text) {
      result = Utf8ToAnsi(a.value);
    } else if (a.kind == Kind::OK) {
      result = defaultText;
    } else if (a.kind == Kind::Cancel) {
      result.reset();
    } else if (a.kind != Kind::None) {
      WarnMismatch(title);
    }
    // The logged answer is the returned text, so empty text is logged as "" while a cancel is
    // logged as "Cancel".
    Finish({DialogKind::Input,
            title,
            prompt,
            DialogButtons::OKCancel,
            DialogIcon::None,
            {},
            result ? *result : std::string("Cancel")});
    return result;
  }

  // "text N" chooses row N (from 1), "OK" the first row; "Cancel", a missing line and a
  // number out of range cancel.
  std::optional<std::size_t> ChooseRow(const std::string& title, const std::string& prompt,
                                       const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) override {
    const ScriptAnswer a = NextAnswer();
    std::optional<std::size_t> chosen;
    // OK picks row 0 only when there is a row. With no rows it cancels, without a warning.
    if (a.kind == Kind::OK && !rows.empty()) {
      chosen = 0;
    } else if (a.kind == Kind::Text) {
      std::size_t number = 0;
      const char* end = a.value.data() + a.value.size();
      // from_chars must consume the whole value, so "text x" fails, and a number too large for
      // size_t reports an error. With 2 rows, "text 3" and "text 0" fail the range check. Each
      // failure warns and cancels.
      const auto [at, error] = std::from_chars(a.value.data(), end, number);
      if (error == std::errc() && at == end && number >= 1 && number <= rows.size()) {
        chosen = number - 1;
      } else {
        WarnMismatch(title);
      }
    } else if (a.kind != Kind::None && a.kind != Kind::Cancel) {
      WarnMismatch(title);
    }
    Finish(ChooseRowRecord(title, prompt, columns, rows, chosen));
    return chosen;
  }

  bool Unattended() const override { return true; }

  // Unlike Input, the result starts empty here, so a missing line or a mismatch cancels the
  // window.
  std::optional<std::string> FillBox(const std::string& title, const std::string& label,
                                     const std::string& current, bool secret) override {
    const ScriptAnswer a = NextAnswer();
    std::optional<std::string> result;
    if (a.kind == Kind::Text) {
      result = Utf8ToAnsi(a.value);
    } else if (a.kind == Kind::OK) {
      result = current;
    } else if (a.kind != Kind::None && a.kind != Kind::Cancel) {
      WarnMismatch(title);
    }
    std::string shown = result ? *result : std::string("Cancel");
    // A secret answer is masked with one '*' per byte of the ANSI text, so "pw2" is logged as
    // "***". A cancel is still logged as "Cancel".
    if (result && secret) shown.assign(result->size(), '*');
    Finish({DialogKind::Input, title, label, DialogButtons::OKCancel, DialogIcon::None, {}, shown});
    return result;
  }

  std::string OpenFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    return File(DialogKind::Open, title, filter, initialPath);
  }
  std::string SaveFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    return File(DialogKind::Save, title, filter, initialPath);
  }

 protected:
  // Each call uses up one answer, and the subclass decides where it comes from. Describe is a hook
  // that runs just before each record is logged.
  virtual ScriptAnswer NextAnswer() = 0;
  virtual void Describe(const DialogRecord&) {}

 private:
  static DialogAnswer DefaultButton(DialogButtons buttons) {
    switch (buttons) {
      case DialogButtons::OK:
        return DialogAnswer::OK;
      case DialogButtons::YesNo:
        return DialogAnswer::No;
      case DialogButtons::OKCancel:
      case DialogButtons::YesNoCancel:
        return DialogAnswer::Cancel;
    }
    return DialogAnswer::OK;
  }

  // Only a "file" line answers a file dialog. "file " with no path yields an empty path, which the
  // log records the same as Cancel.
  std::string File(DialogKind kind, const std::string& title, const std::string& filter,
                   const std::string& initialPath) {
    const ScriptAnswer a = NextAnswer();
    std::string path;
    if (a.kind == Kind::File) {
      path = Utf8ToAnsi(a.value);
    } else if (a.kind != Kind::None && a.kind != Kind::Cancel) {
      WarnMismatch(title);
    }
    Finish({kind, title, initialPath, DialogButtons::OKCancel, DialogIcon::None, filter,
            path.empty() ? std::string("Cancel") : path});
    return path;
  }

  static void WarnMismatch(const std::string& title) {
    std::cerr << "dialog script: the answer does not fit the dialog \"" << AnsiToUtf8(title)
              << "\"; it takes its default\n";
  }

  // Describe runs before LogDialog, so any description on stderr appears before the log line is
  // written.
  void Finish(const DialogRecord& record) {
    Describe(record);
    LogDialog(record);
  }
};

class ScriptedDialogs final : public AnsweringDialogs {
 public:
  explicit ScriptedDialogs(std::filesystem::path script) : script_(std::move(script)) {}

 protected:
  // next_ advances on every call, even when the script is empty or too short, so each dialog owns
  // a fixed line index. If index 1 is missing when dialog 2 asks, dialog 3 still reads index 2
  // once it is written. The file is reopened and scanned from the top each time. Binary mode keeps
  // a CR for ParseScriptLine to strip, and a file that cannot be opened yields no line.
  ScriptAnswer NextAnswer() override {
    const std::size_t wanted = next_++;
    if (script_.empty()) return {};
    std::ifstream in(script_, std::ios::binary);
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
      if (i == wanted) return ParseScriptLine(std::move(line));
    }
    return {};
  }

 private:
  std::filesystem::path script_;
  std::size_t next_ = 0;  // the line the next dialog takes, from 0
};

class DefaultAnswerDialogs final : public AnsweringDialogs {
 protected:
  ScriptAnswer NextAnswer() override { return {}; }
  // This writes for example "[question] Title: Delete it? -> No". For a file dialog the text is
  // the initial path, so an empty one leaves two spaces before the filter.
  void Describe(const DialogRecord& r) override {
    std::cerr << "[" << DialogKindName(r.kind) << "] " << AnsiToUtf8(r.title) << ": "
              << AnsiToUtf8(r.text);
    if (!r.filter.empty()) std::cerr << " (" << AnsiToUtf8(r.filter) << ")";
    std::cerr << " -> " << AnsiToUtf8(r.answer) << "\n";
  }
};

}  // namespace

ScriptAnswer ParseScriptLine(std::string line) {
  // Only one trailing CR is removed. The line splits at its first space, and the value keeps
  // everything after that one space, so "Text  two" gives " two".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t blank = line.find(' ');
  const std::string_view word = std::string_view(line).substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  if (EqualsNoCase(word, "text")) return {Kind::Text, rest};
  if (EqualsNoCase(word, "file")) return {Kind::File, rest};
  // Button words must stand alone, so "OK please" gives None. A leading space makes the word
  // empty, which matches no keyword.
  if (blank != std::string::npos) return {};
  if (EqualsNoCase(word, "OK")) return {Kind::OK, {}};
  if (EqualsNoCase(word, "Yes")) return {Kind::Yes, {}};
  if (EqualsNoCase(word, "No")) return {Kind::No, {}};
  if (EqualsNoCase(word, "Cancel")) return {Kind::Cancel, {}};
  return {};
}

std::unique_ptr<Dialogs> MakeScriptedDialogs(std::filesystem::path script) {
  return std::make_unique<ScriptedDialogs>(std::move(script));
}

std::unique_ptr<Dialogs> MakeDefaultAnswerDialogs() {
  return std::make_unique<DefaultAnswerDialogs>();
}

}  // namespace tq
