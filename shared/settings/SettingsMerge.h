// Three-way merge of two sets of settings made from one file: `base` as a window loaded (or
// last saved) the file, `mine` the window's tables now, `theirs` the file as another
// administrator left it since. Records carry no ids, so they are matched by content, as a
// line diff matches lines; what only one side changed is taken from that side, and a Link or
// connection changed differently on both sides is a conflict put to a person by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/settings/modDataStorage.h"

namespace tq {

// What one side did to a record. StillUsed: a connection the side kept, and that Links the
// side added or changed name, while the other side deleted it.
enum class RecordEdit { Added, Changed, Deleted, StillUsed };

struct MergeConflict {
  enum class Kind { Link, Connection } kind = Kind::Link;
  std::string name;  // "NAME -> Customer", or a connection's name
  RecordEdit mine = RecordEdit::Changed;
  RecordEdit theirs = RecordEdit::Changed;
  // The records' bytes on each side (empty where the side has none); two conflicts with the
  // same kind and bytes are the same question.
  std::string baseBytes, mineBytes, theirsBytes;
  bool operator==(const MergeConflict&) const = default;
};

enum class MergeChoice { KeepMine, KeepTheirs, Cancel };

// Names a Link for a question; the default is "SOURCE -> (field N)".
using LinkNamer = std::function<std::string(const FieldDefinition&)>;
std::string DefaultLinkName(const FieldDefinition& link);

// Answers a conflict.
using ConflictAsker = std::function<MergeChoice(const MergeConflict&)>;

struct MergeOutcome {
  bool cancelled = false;  // a conflict was answered with Cancel; `merged` is then empty
  SettingsStore merged;    // counters set, each table with two spare slots
};

// Merges records 0..Last of the three stores. Connections are merged first; the Links'
// connection indexes are then read as the connections they name and written back as the
// merged table's indexes. Asks `ask` about every conflict in table order (connections first)
// and stops at the first Cancel. Deleting a connection that the other side's new or changed
// Links still use is a conflict too. Never throws for any content of the stores.
MergeOutcome MergeSettings(const SettingsStore& base, const SettingsStore& mine,
                           const SettingsStore& theirs, const ConflictAsker& ask,
                           const LinkNamer& namer = DefaultLinkName);

// The question put for a conflict: Yes keeps mine, No keeps theirs, Cancel cancels the save.
std::string ConflictQuestion(const MergeConflict& conflict);

// Records 0..Last of a store, as lists (counters below -1 count as -1, beyond the table as its
// last slot, as the file writer does).
std::vector<ConnectionRecord> ConnectionsInUse(const SettingsStore& store);
std::vector<FieldDefinition> LinksInUse(const SettingsStore& store);

// A store holding these records, each table with two spare slots.
SettingsStore StoreOf(std::vector<ConnectionRecord> connections,
                      std::vector<FieldDefinition> links);

// One record added, deleted or changed from one store to another.
struct RecordChange {
  MergeConflict::Kind kind = MergeConflict::Kind::Link;
  RecordEdit edit = RecordEdit::Changed;  // Added, Changed or Deleted
  int before = -1;                        // its index in the first store (-1: added)
  int after = -1;                         // its index in the second (-1: deleted)
};

// What changed from `before` to `after`, connections first, each table in order, records
// matched as the merge matches them. A Link's connection counts by what it names, so Links
// whose connection moved to another index are unchanged.
std::vector<RecordChange> DiffSettings(const SettingsStore& before, const SettingsStore& after);

// Asks a conflict through the Dialogs service in force: ConflictQuestion in a Yes/No/Cancel
// box titled "Save Settings". Yes keeps mine, No keeps theirs, anything else cancels.
MergeChoice AskConflict(const MergeConflict& conflict);

// What a window last loaded from or saved to a settings file: the base of its next save there.
struct SettingsBase {
  std::string path;
  SettingsStore store;
  // The base for a save to `path`: the store when `path` names the file it came from.
  const SettingsStore* For(const std::string& path) const;
};

// What a shared save did.
struct SharedSave {
  SaveResult result = SaveResult::Failed;
  bool merged = false;  // the file had changed since `base`, and the save merged
  SettingsStore saved;  // when Saved: what the file now holds, for the window to show
};

// Saves `mine` to `path` as SaveSettings does, after reading the file under its exclusive
// lock: when `base` (what the window loaded or last saved from this file) is given and the
// file no longer holds it, `mine` is merged with the file as it is now, and what the merge
// gives is saved. A conflict is asked with the lock let go; the file is then read and merged
// afresh, with the answers already given standing. A file that is empty, missing or not a
// whole settings file is written over. Cancel stops the save (Stopped), writing nothing.
SharedSave SaveSettingsShared(const std::string& path, const SettingsStore* base,
                              const SettingsStore& mine, const ConflictAsker& ask,
                              const LinkNamer& namer = DefaultLinkName);

// Index pairs (a, b) of a longest common subsequence of two sequences of lengths n and m,
// in order. Past `maxEdits` differences in the part between the common start and end, that
// part counts as wholly different.
std::vector<std::pair<int, int>> CommonSubsequence(int n, int m,
                                                   const std::function<bool(int, int)>& equal,
                                                   int maxEdits = 2000);

}  // namespace tq
