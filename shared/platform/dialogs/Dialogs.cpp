// The Dialogs service in force for the program.
#include "shared/platform/Dialogs.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "shared/platform/dialogs/ForwardingDialogs.h"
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

// Answers the next open-file dialog with one file; every other dialog is passed on.
class AnswerOneOpenFile : public ForwardingDialogs {
 public:
  AnswerOneOpenFile(std::unique_ptr<Dialogs> inner, std::string file)
      : ForwardingDialogs(std::move(inner)), file_(std::move(file)) {}

  std::string OpenFile(const std::string& title, const std::string& filter,
                       const std::string& initialPath) override {
    if (!file_) return ForwardingDialogs::OpenFile(title, filter, initialPath);
    std::string file = std::move(*file_);
    file_.reset();
    return file;
  }

 private:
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
