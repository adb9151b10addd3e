// The link editor's session (EditSession.h).
#include "shared/settings/EditSession.h"

namespace tq {

std::string_view EditCommandName(EditCommand command) {
  switch (command) {
    case EditCommand::kEdit:
      return "Edit";
    case EditCommand::kNew:
      return "New";
    case EditCommand::kDelete:
      return "Delete";
    case EditCommand::kTreeMove:
      return "tree move";
    case EditCommand::kOpenChecked:
      return "open from Check Links";
    case EditCommand::kListOption:
      return "List By AX Application";
    case EditCommand::kLoadSettings:
      return "Load Settings";
    case EditCommand::kClearSettings:
      return "Clear Settings";
    case EditCommand::kChangeLogin:
      return "Change AX Login";
    case EditCommand::kNewConnection:
      return "New connection";
    case EditCommand::kEditConnection:
      return "Edit connection";
    case EditCommand::kSaveSettings:
      return "Save Settings";
    case EditCommand::kExit:
      return "Exit";
    case EditCommand::kClose:
      return "close";
    case EditCommand::kUpdate:
      return "Update";
    case EditCommand::kCancel:
      return "Cancel";
    case EditCommand::kTest:
      return "Test";
  }
  return "?";
}

EditState EditSession::State() const {
  if (!draft_) return EditState::kNothingOpen;
  return draft_->IsNew() ? EditState::kNewLink : EditState::kStoredLink;
}

void EditSession::Begin(LinkDraft draft) {
  draft_ = std::move(draft);
  pending_.reset();
}

void EditSession::End() {
  draft_.reset();
  pending_.reset();
}

std::optional<SteppedList> EditSession::TakePending() {
  const std::optional<SteppedList> step = pending_;
  pending_.reset();
  return step;
}

EditVerdict EditSession::VerdictFor(EditCommand command) const {
  using C = EditCommand;
  switch (State()) {
    case EditState::kNothingOpen:
      // Nothing to lose; only the editor's own commands have nothing to act on.
      return command == C::kUpdate || command == C::kCancel || command == C::kTest
                 ? EditVerdict::kStay
                 : EditVerdict::kGoOn;
    case EditState::kStoredLink:
      switch (command) {
        // The editor's own commands, and those that keep the edit going: a connection made
        // or changed lists again what the draft names.
        case C::kUpdate:
        case C::kTest:
        case C::kNewConnection:
        case C::kEditConnection:
          return EditVerdict::kGoOn;
        // Deleting the Link in the editor: its own question decides, and the edit goes with
        // the Link.
        case C::kDelete:
          return EditVerdict::kGoOn;
        // The shut-down asks whether to save the settings, and that save asks here.
        case C::kClose:
          return EditVerdict::kGoOn;
        // Cancel belongs to new-link entry.
        case C::kCancel:
          return EditVerdict::kStay;
        default:
          return EditVerdict::kAsk;
      }
    case EditState::kNewLink:
      switch (command) {
        case C::kUpdate:
        case C::kTest:
        case C::kCancel:
        case C::kNewConnection:
        case C::kEditConnection:
        case C::kClose:
          return EditVerdict::kGoOn;
        // Unavailable while a new Link is entered: the tree, Edit, New and Delete.
        case C::kEdit:
        case C::kNew:
        case C::kDelete:
        case C::kTreeMove:
          return EditVerdict::kStay;
        default:
          return EditVerdict::kAsk;
      }
  }
  return EditVerdict::kStay;
}

bool EditSession::Settle(EditCommand command, const Window& window) {
  if (const std::optional<SteppedList> step = TakePending(); step && window.makeStep)
    window.makeStep(*step);
  switch (VerdictFor(command)) {
    case EditVerdict::kStay:
      return false;
    case EditVerdict::kGoOn:
      return true;
    case EditVerdict::kAsk:
      break;
  }
  if (window.askToSave()) {
    // A refused store keeps the edit, and the command stops.
    if (!window.store()) return false;
    End();
    return true;
  }
  window.drop();
  End();
  return true;
}

}  // namespace tq
