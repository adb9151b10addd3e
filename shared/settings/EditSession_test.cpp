// The link editor's session without a window: what each command does to the edit in each
// state (go on, ask once, stay), and, for the commands that ask, the questions, the answers and
// what became of the Link and the command, with a real table and Update's real storing.
#include "shared/settings/EditSession.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shared/settings/LinkTable.h"

namespace tq {
namespace {

// One letter per command, in kEditCommands' order: G go on, A ask, S stay.
struct VerdictRow {
  EditState state;
  const char* verdicts;
};
//                                  E N D T O L L C L N E S X C U C T
//                                  d e e r p i o l o e d a x l p a e
const VerdictRow kVerdicts[] = {
    {EditState::kNothingOpen, /*  */ "GGGGGGGGGGGGGGSSS"},
    {EditState::kStoredLink, /*   */ "AAGAAAAAAGGAAGGSG"},
    {EditState::kNewLink, /*      */ "SSSSAAAAAGGAAGGGG"},
};

FieldDefinition CompleteLink() {
  FieldDefinition link;
  link.AppId = 12;
  link.KeyFieldId = 1;
  link.TargetFieldId = 2;
  link.ConnectionIndex = 0;
  link.TableOrQuery = "CUSTOMERS";
  link.SearchColumn = "CUST_NO";
  link.SourceColumn = "NAME";
  return link;
}

SettingsStore OneLink() {
  SettingsStore store;
  store.Connections.resize(2);
  store.LastConnectionIndex = 0;
  store.FieldDefinitions = {CompleteLink(), FieldDefinition{}, FieldDefinition{}};
  store.LastFieldIndex = 0;
  return store;
}

// The drafts a session holds in the rows below.
enum class Held {
  kNothing,
  kEditChanged,     // Link 0 open, its target field chosen anew: complete
  kEditIncomplete,  // Link 0 open, another application chosen: key and target emptied
  kNewComplete,     // a new Link with every field chosen
  kNewIncomplete,   // a new Link with only its application
};

LinkDraft Draft(Held held, const SettingsStore& store) {
  switch (held) {
    case Held::kEditChanged: {
      LinkDraft d = LinkDraft::Edit(0, store.FieldDefinitions[0]);
      d.ChooseTargetField(3);
      return d;
    }
    case Held::kEditIncomplete: {
      LinkDraft d = LinkDraft::Edit(0, store.FieldDefinitions[0]);
      d.ChooseApp(3);
      return d;
    }
    case Held::kNewComplete: {
      LinkDraft d = LinkDraft::New();
      d.ChooseApp(3);
      d.ChooseKeyField(1);
      d.ChooseTargetField(2);
      d.ChooseConnection(0);
      d.ChooseTable("ORDERS");
      d.ChooseSearchColumn("CUST_NO");
      d.ChooseSourceColumn("TOTAL");
      return d;
    }
    case Held::kNewIncomplete: {
      LinkDraft d = LinkDraft::New();
      d.ChooseApp(3);
      return d;
    }
    case Held::kNothing:
      break;
  }
  return LinkDraft::New();
}

struct Settled {
  int asked = 0;
  int stores = 0;  // Update's tries
  int drops = 0;
  bool goesOn = false;
  std::vector<std::string> trail;
};

// Settles `command` with the answer `yes` to any question, storing through StoreDraft.
Settled Settle(EditSession& session, SettingsStore& store, EditCommand command, bool yes) {
  Settled run;
  EditSession::Window window;
  window.askToSave = [&] {
    ++run.asked;
    run.trail.push_back(yes ? "asked: Yes" : "asked: No");
    return yes;
  };
  window.store = [&] {
    ++run.stores;
    const bool stored = StoreDraft(store, *session.Draft()).has_value();
    run.trail.push_back(stored ? "stored" : "refused");
    return stored;
  };
  window.drop = [&] {
    ++run.drops;
    run.trail.push_back("dropped");
  };
  window.makeStep = [&](SteppedList) { run.trail.push_back("step made"); };
  run.goesOn = session.Settle(command, window);
  return run;
}

TEST(EditSession, EveryCommandInEveryStateHasItsVerdict) {
  const SettingsStore store = OneLink();
  for (const VerdictRow& row : kVerdicts) {
    EditSession session;
    if (row.state == EditState::kStoredLink) session.Begin(Draft(Held::kEditChanged, store));
    if (row.state == EditState::kNewLink) session.Begin(Draft(Held::kNewIncomplete, store));
    ASSERT_EQ(session.State(), row.state);
    ASSERT_EQ(std::string(row.verdicts).size(), std::size(kEditCommands));
    for (std::size_t i = 0; i < std::size(kEditCommands); ++i) {
      const EditVerdict v = session.VerdictFor(kEditCommands[i]);
      const char got = v == EditVerdict::kGoOn ? 'G' : v == EditVerdict::kAsk ? 'A' : 'S';
      EXPECT_EQ(got, row.verdicts[i])
          << EditCommandName(kEditCommands[i]) << " in state " << static_cast<int>(row.state);
    }
  }
}

struct SettleCase {
  const char* name;
  Held held;
  EditCommand command;
  bool yes;
  // Expected: questions asked, whether the command goes on, whether the edit is still open,
  // and what Link 0 and the table hold afterwards.
  int asked;
  bool goesOn;
  bool stillOpen;
  std::int16_t target0;   // Link 0's target field
  std::int16_t lastLink;  // LastFieldIndex
};

const SettleCase kSettle[] = {
    // A Link opened from the Link check while a new Link is entered: asked once; No drops the
    // new Link, Yes stores it; an incomplete one refused stays, and the command stops.
    {"check links during new, No", Held::kNewComplete, EditCommand::kOpenChecked, false, 1, true,
     false, 2, 0},
    {"check links during new, Yes", Held::kNewComplete, EditCommand::kOpenChecked, true, 1, true,
     false, 2, 1},
    {"check links during new, Yes refused", Held::kNewIncomplete, EditCommand::kOpenChecked, true,
     1, false, true, 2, 0},
    // An edit whose application changed: Yes is refused once, and the edit stays.
    {"check links during an edit, Yes refused", Held::kEditIncomplete, EditCommand::kOpenChecked,
     true, 1, false, true, 2, 0},
    {"check links during an edit, Yes", Held::kEditChanged, EditCommand::kOpenChecked, true, 1,
     true, false, 3, 0},
    // Load, Clear, Change Login and Edit again ask as a tree move does.
    {"load settings, Yes", Held::kEditChanged, EditCommand::kLoadSettings, true, 1, true, false, 3,
     0},
    {"load settings, No", Held::kEditChanged, EditCommand::kLoadSettings, false, 1, true, false, 2,
     0},
    {"clear settings, Yes refused", Held::kEditIncomplete, EditCommand::kClearSettings, true, 1,
     false, true, 2, 0},
    {"change login, No", Held::kNewComplete, EditCommand::kChangeLogin, false, 1, true, false, 2,
     0},
    {"edit again, Yes", Held::kEditChanged, EditCommand::kEdit, true, 1, true, false, 3, 0},
    {"edit again, No", Held::kEditChanged, EditCommand::kEdit, false, 1, true, false, 2, 0},
    {"tree move, Yes refused", Held::kEditIncomplete, EditCommand::kTreeMove, true, 1, false, true,
     2, 0},
    {"list option, No", Held::kEditChanged, EditCommand::kListOption, false, 1, true, false, 2, 0},
    {"save settings during new, No", Held::kNewComplete, EditCommand::kSaveSettings, false, 1, true,
     false, 2, 0},
    {"exit during new, Yes refused", Held::kNewIncomplete, EditCommand::kExit, true, 1, false, true,
     2, 0},
    // Commands that keep the edit going, or have nothing to do.
    {"a connection made keeps the edit", Held::kEditIncomplete, EditCommand::kNewConnection, true,
     0, true, true, 2, 0},
    {"a connection edited keeps the new Link", Held::kNewIncomplete, EditCommand::kEditConnection,
     true, 0, true, true, 2, 0},
    {"delete takes the edit with its Link", Held::kEditChanged, EditCommand::kDelete, true, 0, true,
     true, 2, 0},
    {"edit during new stays", Held::kNewComplete, EditCommand::kEdit, true, 0, false, true, 2, 0},
    {"tree move during new stays", Held::kNewComplete, EditCommand::kTreeMove, true, 0, false, true,
     2, 0},
    {"new with nothing open goes on", Held::kNothing, EditCommand::kNew, true, 0, true, false, 2,
     0},
    {"update with nothing open has nothing to do", Held::kNothing, EditCommand::kUpdate, true, 0,
     false, false, 2, 0},
};

TEST(EditSession, CommandsAskOnceAndARefusedStoreKeepsTheEdit) {
  for (const SettleCase& c : kSettle) {
    SettingsStore store = OneLink();
    EditSession session;
    if (c.held != Held::kNothing) session.Begin(Draft(c.held, store));
    const Settled run = Settle(session, store, c.command, c.yes);
    std::string trail;
    for (const std::string& t : run.trail) trail += t + "; ";
    EXPECT_EQ(run.asked, c.asked) << c.name << ": " << trail;
    EXPECT_EQ(run.goesOn, c.goesOn) << c.name << ": " << trail;
    EXPECT_EQ(session.IsOpen(), c.stillOpen) << c.name << ": " << trail;
    EXPECT_EQ(store.FieldDefinitions[0].TargetFieldId, c.target0) << c.name;
    EXPECT_EQ(store.LastFieldIndex, c.lastLink) << c.name;
    // A refused store keeps the draft as it was: nothing of it is lost.
    if (c.stillOpen && c.held != Held::kNothing) {
      const LinkDraft expected = Draft(c.held, OneLink());
      EXPECT_EQ(session.Draft()->Link(), expected.Link()) << c.name;
    }
  }
}

TEST(EditSession, APendingStepIsMadeBeforeAnyCommand) {
  const SettingsStore base = OneLink();
  for (const EditCommand command : kEditCommands) {
    SettingsStore store = base;
    EditSession session;
    session.Begin(Draft(Held::kEditChanged, store));
    session.Step(SteppedList::kConnections);
    const Settled run = Settle(session, store, command, false);
    ASSERT_FALSE(run.trail.empty()) << EditCommandName(command);
    EXPECT_EQ(run.trail.front(), "step made") << EditCommandName(command);
    EXPECT_FALSE(session.Pending()) << EditCommandName(command);
  }
  // A new edit starts with nothing pending from the one before.
  EditSession session;
  session.Step(SteppedList::kTables);
  session.Begin(LinkDraft::New());
  EXPECT_FALSE(session.Pending());
}

// Generated sequences against a plain model of the rule: the session asks at most once per
// command, only in the states that ask, never leaves a draft open after it was dropped or
// stored, and never stores or drops without a question.
TEST(EditSession, GeneratedSequencesFollowTheRule) {
  const unsigned first = 20261214;
  for (unsigned seed = first; seed < first + 200; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](int n) {
      return std::uniform_int_distribution<int>(0, n - 1)(random);
    };
    SettingsStore store = OneLink();
    EditSession session;
    for (int step = 0; step < 30; ++step) {
      const int what = pick(4);
      if (what == 0 && !session.IsOpen()) {
        const Held held = static_cast<Held>(1 + pick(4));
        if ((held == Held::kEditChanged || held == Held::kEditIncomplete) &&
            store.LastFieldIndex < 0)
          continue;
        session.Begin(Draft(held, store));
        continue;
      }
      const EditCommand command = kEditCommands[pick(static_cast<int>(std::size(kEditCommands)))];
      const bool yes = pick(2) == 1;
      const EditState before = session.State();
      const EditVerdict verdict = session.VerdictFor(command);
      const bool complete = session.IsOpen() && session.Draft()->Missing().empty();
      const Settled run = Settle(session, store, command, yes);
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) +
                                " " + std::string(EditCommandName(command));
      // The model: only an open edit is asked about, once, and only where the verdict says so.
      const bool asks = verdict == EditVerdict::kAsk;
      EXPECT_EQ(run.asked, asks ? 1 : 0) << where;
      EXPECT_TRUE(!asks || before != EditState::kNothingOpen) << where;
      EXPECT_EQ(run.stores, asks && yes ? 1 : 0) << where;
      EXPECT_EQ(run.drops, asks && !yes ? 1 : 0) << where;
      const bool refused = asks && yes && !complete;
      EXPECT_EQ(run.goesOn, verdict == EditVerdict::kGoOn || (asks && !refused)) << where;
      EXPECT_EQ(session.IsOpen(), asks ? refused : before != EditState::kNothingOpen) << where;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tq
