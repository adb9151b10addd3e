// The link editor's session: the one place that decides when an edit ends. It owns the draft
// of the Link in the editor and the editor's state (nothing open, a stored Link open, a new
// Link being entered), and every command that would end, replace or reload the edit asks it
// first, once. The answer is one of: go on, ask "Do you wish to save your changes?" (Yes
// stores, a refused store keeps the edit and stops the command, No drops the edit), or stay
// (the command has nothing to do in this state). No window code: the window puts the question
// and stores the draft through the callbacks it hands in.
//
// A list stepped through with the arrow keys holds its step as pending: the step reaches the
// draft only when it is made (Enter, a click, the popup's choice, the focus leaving), so that
// passing an item runs no login and clears nothing. Before any command runs, a pending step is
// made, so what a list shows is what the draft holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "shared/settings/LinkDraft.h"

namespace tq {

enum class EditState : std::uint8_t { kNothingOpen, kStoredLink, kNewLink };

// Every command of the configuration window that touches or ends the edit.
enum class EditCommand : std::uint8_t {
  kEdit,            // Edit: opens the Link chosen in the tree (again)
  kNew,             // New
  kDelete,          // Delete: the Link chosen in the tree
  kTreeMove,        // another node of the tree chosen
  kOpenChecked,     // a Link opened from the Link check's list
  kListOption,      // "List By AX Application": the tree listed anew
  kLoadSettings,    // File > Load Settings
  kClearSettings,   // File > Clear Settings
  kChangeLogin,     // File > Change AX Login (the tree is listed anew)
  kNewConnection,   // a connection made with the connection dialog
  kEditConnection,  // the chosen connection changed with the connection dialog
  kSaveSettings,    // File > Save Settings
  kExit,            // File > Exit
  kClose,           // the window closed by its title bar
  kUpdate,          // Update (or Save for a new Link)
  kCancel,          // Cancel of a new Link
  kTest,            // Test: the Link looked up as the editor holds it
};
inline constexpr EditCommand kEditCommands[] = {
    EditCommand::kEdit,           EditCommand::kNew,
    EditCommand::kDelete,         EditCommand::kTreeMove,
    EditCommand::kOpenChecked,    EditCommand::kListOption,
    EditCommand::kLoadSettings,   EditCommand::kClearSettings,
    EditCommand::kChangeLogin,    EditCommand::kNewConnection,
    EditCommand::kEditConnection, EditCommand::kSaveSettings,
    EditCommand::kExit,           EditCommand::kClose,
    EditCommand::kUpdate,         EditCommand::kCancel,
    EditCommand::kTest,
};
std::string_view EditCommandName(EditCommand command);

enum class EditVerdict : std::uint8_t {
  kGoOn,  // the command runs; the edit, if any, stays as it is or ends with the command
  kAsk,   // "Do you wish to save your changes?" first
  kStay,  // the command does nothing in this state
};

// The lists whose arrow-key steps are held as pending (each choice there lists or logs in).
enum class SteppedList : std::uint8_t { kApps, kConnections, kTables };

class EditSession {
 public:
  EditState State() const;
  bool IsOpen() const { return draft_.has_value(); }
  const std::optional<LinkDraft>& Draft() const { return draft_; }
  LinkDraft* MutableDraft() { return draft_ ? &*draft_ : nullptr; }

  // Edit or New: the draft now in the editor (a pending step belongs to the edit before).
  void Begin(LinkDraft draft);
  // The edit ends: stored, dropped or given back.
  void End();

  // What `command` must do in the present state.
  EditVerdict VerdictFor(EditCommand command) const;

  // The callbacks through which the session asks and stores.
  struct Window {
    // Makes a list's pending step: its choice reaches the draft as a click's would.
    std::function<void(SteppedList)> makeStep;
    // Puts "Do you wish to save your changes?"; true for Yes.
    std::function<bool()> askToSave;
    // Stores the draft (Update); false when it refused, the edit then stays open.
    std::function<bool()> store;
    // Drops the edit: the window returns to browsing (a new Link takes no record).
    std::function<void()> drop;
  };
  // Settles the edit before `command`: a pending step is made first, then the verdict is
  // carried out. True when the command may go on. Asks at most once.
  bool Settle(EditCommand command, const Window& window);

  // ---- Pending keyboard steps ----
  void Step(SteppedList list) { pending_ = list; }
  std::optional<SteppedList> Pending() const { return pending_; }
  // The pending step, if any, is taken off the session (the caller makes it).
  std::optional<SteppedList> TakePending();

 private:
  std::optional<LinkDraft> draft_;
  std::optional<SteppedList> pending_;
};

// The question the session puts.
inline constexpr const char* kSaveChangesQuestion = "Do you wish to save your changes?";

}  // namespace tq
