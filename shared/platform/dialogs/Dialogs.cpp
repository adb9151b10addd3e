// The Dialogs service in force for the program.
#include "shared/platform/Dialogs.h"

#include <cstdlib>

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

bool DialogsAreScripted() { return ScriptPath() != nullptr; }

}  // namespace tq
