// The Dialogs service in force for the program.
#include "shared/platform/Dialogs.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "shared/platform/dialogs/ScriptedDialogs.h"

namespace tq {

namespace {

const char* ScriptPath() {
  const char* path = std::getenv("TQ_DIALOG_SCRIPT");
  return path && *path ? path : nullptr;
}

std::unique_ptr<Dialogs>& Installed() {
  static std::unique_ptr<Dialogs> dialogs;
  return dialogs;
}

}  // namespace

Dialogs& CurrentDialogs() {
  auto& dialogs = Installed();
  if (!dialogs) {
    const char* script = ScriptPath();
    dialogs = script ? MakeScriptedDialogs(script) : MakeDefaultAnswerDialogs();
  }
  return *dialogs;
}

void InstallDialogs(std::unique_ptr<Dialogs> dialogs) { Installed() = std::move(dialogs); }

namespace {

class AnswerOneOpenFile : public Dialogs {
 public:
  AnswerOneOpenFile(std::unique_ptr<Dialogs> inner, std::string file)
      : inner_(std::move(inner)), file_(std::move(file)) {}
  std::unique_ptr<Dialogs> Release() { return std::move(inner_); }

  DialogAnswer Message(const std::string& text, const std::string& title, DialogButtons buttons,
                       DialogIcon icon) override {
    return inner_->Message(text, title, buttons, icon);
  }
  std::optional<std::string> Input(const std::string& prompt, const std::string& title,
                                   const std::string& defaultText) override {
    return inner_->Input(prompt, title, defaultText);
  }
  std::string OpenFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    if (!file_) return inner_->OpenFile(title, filter, initialPath);
    std::string file = std::move(*file_);
    file_.reset();
    return file;
  }
  std::string SaveFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    return inner_->SaveFile(title, filter, initialPath);
  }
  std::optional<std::size_t> ChooseRow(const std::string& title, const std::string& prompt,
                                       const std::vector<std::string>& columns,
                                       const std::vector<std::vector<std::string>>& rows) override {
    return inner_->ChooseRow(title, prompt, columns, rows);
  }
  bool Unattended() const override { return inner_->Unattended(); }
  std::optional<std::string> FillBox(const std::string& title, const std::string& label,
                                     const std::string& current, bool secret) override {
    return inner_->FillBox(title, label, current, secret);
  }

 private:
  std::unique_ptr<Dialogs> inner_;
  std::optional<std::string> file_;
};

}  // namespace

OpenFileAnswered::OpenFileAnswered(std::string file) {
  CurrentDialogs();  // the service in force, made now if none was installed
  Installed() = std::make_unique<AnswerOneOpenFile>(std::move(Installed()), std::move(file));
}

OpenFileAnswered::~OpenFileAnswered() {
  // Unless a service was installed over it meanwhile, which then stays.
  if (auto* answering = dynamic_cast<AnswerOneOpenFile*>(Installed().get()))
    Installed() = answering->Release();
}

bool DialogsAreScripted() { return ScriptPath() != nullptr; }

}  // namespace tq
