// One lookup run over the document that is active in AX: the run frame with its document
// checks and failure rules, the lookup of every field definition of the document's
// application (through LookupCore, which lookupconfig and aihtool share), and the update of
// the document's index. No Qt here: what the run asks of its window goes through RunHost.
#pragma once

#include <cstdint>
#include <string>

#include "shared/lookup/LookupCore.h"
#include "shared/platform/Locale.h"
#include "shared/settings/modDataStorage.h"

namespace tq {

// What the run needs from the window it runs under.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // Lets the window handle its pending messages (repaint and the like).
  virtual void ProcessPendingMessages() {}
  // Shows the hourglass pointer (true) or the default pointer (false).
  virtual void SetBusyPointer(bool /*busy*/) {}
};

// The machine's preference for a key that finds several rows: "First" (the default) takes the
// first row for every Link of the request; "Choose" lets the clerk choose one, or none.
inline constexpr const char* kRowPreferenceSection = "Lookup";
inline constexpr const char* kRowPreferenceName = "SeveralRows";

// The switch file that turns the step trace on when it exists and is not empty.
inline constexpr const char* kTraceSwitchFile = "c:\\tql-debug.txt";

// How a run ended, for the program's exit status.
enum class RunOutcome {
  kIndexWritten,     // the index was written and AX told to take it
  kIndexNotChanged,  // a quiet end, or a message that nothing was changed
  kFailed,           // a fault was shown or reported (the index may be partly written)
};

// Performs one run with the settings in `store`; returns when the run has ended. Every failure
// is handled by the run's own rules (messages, reports, silent skips); nothing is thrown.
RunOutcome RunLookup(RunHost& host, const SettingsStore& store, const LocaleInfo& locale);
// The same, with the program's store and the user's locale.
RunOutcome RunLookup(RunHost& host);

}  // namespace tq
