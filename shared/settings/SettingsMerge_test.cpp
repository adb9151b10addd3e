// The three-way merge of settings tables: a table of both sides' edits with the merged
// result or the conflict asked, and generated edits of disjoint Links that must both survive.
#include "shared/settings/SettingsMerge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tq {
namespace {

// A compact Link: application, target field, source column, connection index.
struct L {
  int app, target;
  // The text is borrowed, not copied, so it must outlive every store built from this Link;
  // generated names are kept alive by a vector for that reason.
  const char* source;
  int connection;
};
struct C {
  const char* name;
  const char* connect;
};
// The two tables a store is built from, each in the order its records take in the store.
struct Tables {
  std::vector<C> connections;
  std::vector<L> links;
};

// Every Link gets key field 1, table CUSTOMERS and search column ID, so Links built here differ
// only by application, target field, source column and connection index; StoreOf then adds the
// counters and two spare slots per table.
SettingsStore Make(const Tables& t) {
  std::vector<ConnectionRecord> connections;
  for (const C& c : t.connections) connections.push_back({c.name, c.connect});
  std::vector<FieldDefinition> links;
  for (const L& l : t.links) {
    FieldDefinition f;
    f.AppId = static_cast<std::int16_t>(l.app);
    f.KeyFieldId = 1;
    f.TargetFieldId = static_cast<std::int16_t>(l.target);
    f.TableOrQuery = "CUSTOMERS";
    f.SearchColumn = "ID";
    f.SourceColumn = l.source;
    f.ConnectionIndex = static_cast<std::int16_t>(l.connection);
    links.push_back(f);
  }
  return StoreOf(std::move(connections), std::move(links));
}

// The tables of a store as one line: "A,B | NAME>2@0 CITY>3@1".
std::string Describe(const SettingsStore& store) {
  // Connections print as their trimmed name, plus "=" and the connect string only when that string
  // is not blank after trimming. Links print as source>target@index, so the index shown is the one
  // in this store's table. For kBase the line is "A=a,B=b | NAME>1@0 CITY>2@0 ZIP>3@1 NO>1@1".
  std::string out;
  for (const ConnectionRecord& c : ConnectionsInUse(store)) {
    if (!out.empty()) out += ",";
    out += c.Name.Trimmed();
    if (!c.ConnectString.Trimmed().empty()) out += "=" + c.ConnectString.Trimmed();
  }
  // Written even with no Links, so an empty store describes as " |".
  out += " |";
  for (const FieldDefinition& f : LinksInUse(store))
    out += " " + f.SourceColumn.Trimmed() + ">" + std::to_string(f.TargetFieldId) + "@" +
           std::to_string(f.ConnectionIndex);
  return out;
}

// NAME and CITY use connection A at index 0; ZIP and NO use B at index 1. NO is application 2's
// field 1, so it is a different field from NAME's application 1, field 1.
const Tables kBase{{{"A", "a"}, {"B", "b"}},
                   {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}};

// Each case merges its mine and theirs against kBase, and answers every conflict the same way.
struct Case {
  const char* what;
  Tables mine, theirs;
  MergeChoice answer;              // to every question
  const char* merged;              // Describe() of the result; nullptr: cancelled
  std::vector<std::string> asked;  // the conflicts asked, as "kind name mine/theirs"
};

std::string Asked(const MergeConflict& c) {
  // Indexed by RecordEdit's value, so this list must keep the enum's order: Added, Changed,
  // Deleted, StillUsed.
  const char* edits[] = {"added", "changed", "deleted", "used"};
  return std::string(c.kind == MergeConflict::Kind::Link ? "link " : "connection ") + c.name + " " +
         edits[static_cast<int>(c.mine)] + "/" + edits[static_cast<int>(c.theirs)];
}

// Short names keep each case's answer to one token in the table below.
const auto K = MergeChoice::KeepMine;
const auto T = MergeChoice::KeepTheirs;
const auto X = MergeChoice::Cancel;

// Worked renumbering: when each side adds a connection at index 2, mine's M is placed before
// theirs' T. M1 keeps @2, and T1, at index 2 in theirs, becomes @3. When mine clears everything
// and theirs adds NEW on B, keeping theirs keeps B alone, now at index 0, so NEW reads @0.
const std::vector<Case> kCases = {
    {"nothing changed", kBase, kBase, K, "A=a,B=b | NAME>1@0 CITY>2@0 ZIP>3@1 NO>1@1", {}},
    {"each deletes a different Link",
     {kBase.connections, {{1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections, {{1, 1, "NAME", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     K,
     "A=a,B=b | ZIP>3@1 NO>1@1",
     {}},
    {"each changes a neighbouring Link",
     {kBase.connections,
      {{1, 1, "NAME2", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY2", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     K,
     "A=a,B=b | NAME2>1@0 CITY2>2@0 ZIP>3@1 NO>1@1",
     {}},
    {"one deletes a Link, the other changes a later one",
     {kBase.connections, {{1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO2", 0}}},
     K,
     "A=a,B=b | CITY>2@0 ZIP>3@1 NO2>1@0",
     {}},
    {"each adds a Link",
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {2, 2, "MINE", 0}}},
     {kBase.connections,
      {{1, 1, "NAME", 0},
       {1, 2, "CITY", 0},
       {1, 3, "ZIP", 1},
       {2, 1, "NO", 1},
       {2, 3, "THEIRS", 1}}},
     K,
     "A=a,B=b | NAME>1@0 CITY>2@0 ZIP>3@1 NO>1@1 MINE>2@0 THEIRS>3@1",
     {}},
    {"both add the same Link: once",
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {2, 2, "SAME", 0}}},
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {2, 2, "SAME", 0}}},
     K,
     "A=a,B=b | NAME>1@0 CITY>2@0 ZIP>3@1 NO>1@1 SAME>2@0",
     {}},
    {"both add a Link for the same field differently, keep theirs",
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {2, 2, "MINE", 0}}},
     {kBase.connections,
      {{1, 1, "NAME", 0},
       {1, 2, "CITY", 0},
       {1, 3, "ZIP", 1},
       {2, 1, "NO", 1},
       {2, 2, "THEIRS", 0}}},
     T,
     "A=a,B=b | NAME>1@0 CITY>2@0 ZIP>3@1 NO>1@1 THEIRS>2@0",
     {"link MINE -> (field 2) added/added"}},
    {"both change one Link alike",
     {kBase.connections, {{1, 1, "NAME", 1}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections, {{1, 1, "NAME", 1}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     K,
     "A=a,B=b | NAME>1@1 CITY>2@0 ZIP>3@1 NO>1@1",
     {}},
    {"both change one Link differently, keep mine",
     {kBase.connections, {{1, 1, "NAME", 1}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections,
      {{1, 1, "FIRST", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     K,
     "A=a,B=b | NAME>1@1 CITY>2@0 ZIP>3@1 NO>1@1",
     {"link NAME -> (field 1) changed/changed"}},
    {"both change one Link differently, keep theirs",
     {kBase.connections, {{1, 1, "NAME", 1}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections,
      {{1, 1, "FIRST", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     T,
     "A=a,B=b | FIRST>1@0 CITY>2@0 ZIP>3@1 NO>1@1",
     {"link NAME -> (field 1) changed/changed"}},
    {"both change one Link differently, cancel",
     {kBase.connections, {{1, 1, "NAME", 1}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections,
      {{1, 1, "FIRST", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     X,
     nullptr,
     {"link NAME -> (field 1) changed/changed"}},
    {"one deletes a Link the other changed",
     {kBase.connections, {{1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {kBase.connections, {{1, 1, "NAME", 1}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     K,
     "A=a,B=b | CITY>2@0 ZIP>3@1 NO>1@1",
     {"link NAME -> (field 1) deleted/changed"}},
    {"each adds a connection and a Link using it: indexes renumbered",
     {{{"A", "a"}, {"B", "b"}, {"M", "m"}},
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {3, 1, "M1", 2}}},
     {{{"A", "a"}, {"B", "b"}, {"T", "t"}},
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {3, 2, "T1", 2}}},
     K,
     "A=a,B=b,M=m,T=t | NAME>1@0 CITY>2@0 ZIP>3@1 NO>1@1 M1>1@2 T1>2@3",
     {}},
    {"theirs renames a connection mine's changed Link uses",
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP9", 1}, {2, 1, "NO", 1}}},
     {{{"A", "a"}, {"B2", "b"}}, kBase.links},
     K,
     "A=a,B2=b | NAME>1@0 CITY>2@0 ZIP9>3@1 NO>1@1",
     {}},
    {"mine renames a connection and moves a Link; theirs adds one and moves another Link to it",
     {{{"A1", "a"}, {"B", "b"}},
      {{1, 1, "NAME", 1}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     {{{"A", "a"}, {"B", "b"}, {"C", "c"}},
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 2}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}}},
     K,
     "A1=a,B=b,C=c | NAME>1@1 CITY>2@2 ZIP>3@1 NO>1@1",
     {}},
    {"both rename one connection differently, keep theirs",
     {{{"A1", "a"}, {"B", "b"}}, kBase.links},
     {{{"A2", "a"}, {"B", "b"}}, kBase.links},
     T,
     "A2=a,B=b | NAME>1@0 CITY>2@0 ZIP>3@1 NO>1@1",
     {"connection A changed/changed"}},
    {"mine clears everything, theirs adds a Link on connection B",
     {{}, {}},
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {4, 4, "NEW", 1}}},
     T,
     "B=b | NEW>4@0",
     {"connection B deleted/used"}},
    {"theirs clears everything, mine adds a Link on connection B",
     {kBase.connections,
      {{1, 1, "NAME", 0}, {1, 2, "CITY", 0}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {4, 4, "NEW", 1}}},
     {{}, {}},
     K,
     "B=b | NEW>4@0",
     {"connection B used/deleted"}},
    {"mine clears everything, theirs changed nothing", {{}, {}}, kBase, K, " |", {}},
};

// The base store is built once. The asker records each conflict in the "kind name mine/theirs"
// form and returns the case's answer, so the order of questions is checked as well as their count.
TEST(SettingsMergeTest, TableOfEdits) {
  const SettingsStore base = Make(kBase);
  for (const Case& c : kCases) {
    std::vector<std::string> asked;
    const MergeOutcome outcome =
        MergeSettings(base, Make(c.mine), Make(c.theirs), [&](const MergeConflict& conflict) {
          asked.push_back(Asked(conflict));
          return c.answer;
        });
    EXPECT_EQ(asked, c.asked) << c.what;
    if (!c.merged) {
      EXPECT_TRUE(outcome.cancelled) << c.what;
      continue;
    }
    // An ASSERT, because a merge that wrongly cancelled has no result to describe.
    ASSERT_FALSE(outcome.cancelled) << c.what;
    // Then the size check: records 0..Last are Last+1 entries, and with two spare slots the table
    // is Last+3 long. Four Links give LastFieldIndex 3 and six entries.
    EXPECT_EQ(Describe(outcome.merged), c.merged) << c.what;
    // The result holds its counters' records and spare slots, as a loaded file does.
    EXPECT_EQ(outcome.merged.FieldDefinitions.size(),
              static_cast<std::size_t>(outcome.merged.LastFieldIndex + 3))
        << c.what;
  }
}

// Each case diffs kBase against its after-store. In the second case NAME is deleted at 0, CITY
// moves to connection 1 and so is changed from index 1 to index 0, and NEW is added at 3.
TEST(SettingsMergeTest, DiffListsWhatChanged) {
  struct DiffCase {
    const char* what;
    Tables after;
    // -1 stands for the side on which the record is absent.
    std::vector<std::string> changes;  // "kind edit before after"
  };
  const DiffCase kDiffs[] = {
      {"equal", kBase, {}},
      {"a Link removed, one changed, one added",
       {kBase.connections,
        {{1, 2, "CITY", 1}, {1, 3, "ZIP", 1}, {2, 1, "NO", 1}, {5, 5, "NEW", 0}}},
       {"link deleted 0 -1", "link changed 1 0", "link added -1 3"}},
      {"a connection removed: the Links on the other keep their place though its index moved",
       {{{"B", "b"}}, {{1, 3, "ZIP", 0}, {2, 1, "NO", 0}}},
       {"connection deleted 0 -1", "link deleted 0 -1", "link deleted 1 -1"}},
      {"a connection renamed: its Links unchanged",
       {{{"A", "a"}, {"B2", "b"}}, kBase.links},
       {"connection changed 1 1"}},
  };
  // Same order as RecordEdit, as in Asked.
  const char* edits[] = {"added", "changed", "deleted", "used"};
  for (const DiffCase& c : kDiffs) {
    std::vector<std::string> got;
    for (const RecordChange& change : DiffSettings(Make(kBase), Make(c.after)))
      got.push_back(
          std::string(change.kind == MergeConflict::Kind::Link ? "link " : "connection ") +
          edits[static_cast<int>(change.edit)] + " " + std::to_string(change.before) + " " +
          std::to_string(change.after));
    EXPECT_EQ(got, c.changes) << c.what;
  }
}

TEST(SettingsMergeTest, QuestionNamesTheRecordAndItsButtons) {
  // kind and theirs keep their defaults, Link and Changed, so the question must speak of a Link
  // that someone else has changed.
  MergeConflict c;
  c.name = "NAME -> Name";
  c.mine = RecordEdit::Deleted;
  const std::string q = ConflictQuestion(c);
  EXPECT_NE(q.find("The Link \"NAME -> Name\" was deleted in this window"), std::string::npos) << q;
  EXPECT_NE(q.find("someone else has changed it"), std::string::npos) << q;
  EXPECT_NE(q.find("Yes: keep yours.\nNo: keep theirs.\nCancel: do not save."), std::string::npos);
}

TEST(SettingsMergeTest, CommonSubsequenceIsLongest) {
  // A fixed seed, so a failing round repeats on every run.
  std::mt19937 random(20261214);
  for (int round = 0; round < 300; ++round) {
    // Sequences of up to 11 values drawn from only three, which gives many equal elements and many
    // ties among longest subsequences. They are far too short to pass the default limit of 2000
    // edits, so the exact answer is always expected.
    std::vector<int> a(random() % 12), b(random() % 12);
    for (int& x : a) x = static_cast<int>(random() % 3);
    for (int& x : b) x = static_cast<int>(random() % 3);
    const auto eq = [&](int i, int j) {
      return a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(j)];
    };
    const auto pairs =
        CommonSubsequence(static_cast<int>(a.size()), static_cast<int>(b.size()), eq);
    // The pairs match, rise in both sequences, and are as many as the classic table says.
    std::vector<std::vector<int>> len(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // len[i][j] is the longest common subsequence of the suffixes a[i..] and b[j..], filled from
    // the ends backward, so len[0][0] covers both whole sequences. The test `i-- > 0` runs the
    // unsigned index from size-1 down to 0 without wrapping.
    for (std::size_t i = a.size(); i-- > 0;)
      for (std::size_t j = b.size(); j-- > 0;)
        len[i][j] = a[i] == b[j] ? len[i + 1][j + 1] + 1 : std::max(len[i + 1][j], len[i][j + 1]);
    // Only the length is compared, because ties allow several correct sets of pairs; validity is
    // checked pair by pair below.
    ASSERT_EQ(static_cast<int>(pairs.size()), len[0][0]) << "round " << round;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      ASSERT_TRUE(eq(pairs[k].first, pairs[k].second));
      if (k > 0) {
        // Strictly rising in both sequences, so no element is paired twice and the order is kept.
        ASSERT_TRUE(pairs[k].first > pairs[k - 1].first && pairs[k].second > pairs[k - 1].second);
      }
    }
  }
}

// Generated edits: each side changes, deletes or adds Links of fields the other side leaves
// alone, and adds connections; the merge keeps every edit of both, asks nothing, and each
// Link still names the connection it named on its side. The model is a map from a Link's
// field to its source column and connection name.
TEST(SettingsMergeTest, DisjointEditsAreAllKept) {
  // Seeded from the device and printed with every failure, so a failing round can be rerun with
  // that seed.
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  int changed = 0, deleted = 0, added = 0;
  for (int round = 0; round < 200; ++round) {
    using Model = std::map<std::pair<int, int>, std::pair<std::string, std::string>>;
    Tables base;
    base.connections = {{"A", "a"}, {"B", "b"}};
    Model model;
    // Between zero and seven Links of application 1, on fields 1..n, each on A or B.
    const int n = static_cast<int>(random() % 8);
    for (int i = 0; i < n; ++i) {
      const int conn = static_cast<int>(random() % 2);
      base.links.push_back({1, i + 1, "S", conn});
      // The model stores a connection's name rather than its index, so the merge's renumbering of
      // connections cannot hide or fake a mismatch.
      model[{1, i + 1}] = {"S", base.connections[static_cast<std::size_t>(conn)].name};
    }
    // Fields 1..n split by owner; each owner edits only its own.
    std::vector<std::string> names;  // keeps the sources' texts alive
    // Reserving stops reallocation, which would move short strings' characters and leave the L
    // records' pointers dangling. A round pushes at most seven names.
    names.reserve(200);
    Tables sides[2] = {base, base};
    for (int side = 0; side < 2; ++side) {
      Tables& t = sides[side];
      const std::string connName = side == 0 ? "MC" : "TC";
      // Half the time a side adds its own connection. MC and TC differ, so the merge must keep
      // both, not match them as one record.
      if (random() % 2) t.connections.push_back({side == 0 ? "MC" : "TC", "x"});
      std::vector<L> links;
      for (const L& l : t.links) {
        // Side 0 (mine) edits only even fields and side 1 (theirs) only odd ones, so the two sides
        // never edit the same Link.
        if (l.target % 2 != side) {
          links.push_back(l);
          continue;
        }
        // Keep, change or delete, each with chance one in three.
        switch (random() % 3) {
          case 0:
            links.push_back(l);
            break;
          case 1: {
            // Unique per round and side, so a changed Link never matches its base record or the
            // other side's Links.
            names.push_back("S" + std::to_string(round) + "x" + std::to_string(side));
            // May pick the connection this side just added, which the merge must then renumber.
            const int conn = static_cast<int>(random() % t.connections.size());
            links.push_back({l.app, l.target, names.back().c_str(), conn});
            model[{l.app, l.target}] = {names.back(),
                                        t.connections[static_cast<std::size_t>(conn)].name};
            ++changed;
            break;
          }
          default:
            model.erase({l.app, l.target});
            ++deleted;
        }
      }
      // Mine adds to application 2 and theirs to application 3, both field 1, so the added Links
      // never share a field with each other or with application 1's Links.
      if (random() % 2) {
        const int conn = static_cast<int>(random() % t.connections.size());
        links.push_back({2 + side, 1, "NEW", conn});
        model[{2 + side, 1}] = {"NEW", t.connections[static_cast<std::size_t>(conn)].name};
        ++added;
      }
      t.links = links;
    }
    // Any question fails the test: disjoint edits must merge without asking.
    bool asked = false;
    const MergeOutcome outcome =
        MergeSettings(Make(base), Make(sides[0]), Make(sides[1]), [&](const MergeConflict&) {
          asked = true;
          return MergeChoice::Cancel;
        });
    ASSERT_FALSE(asked) << "seed " << seed << " round " << round;
    ASSERT_FALSE(outcome.cancelled) << "seed " << seed << " round " << round;
    Model got;
    const auto connections = ConnectionsInUse(outcome.merged);
    for (const FieldDefinition& f : LinksInUse(outcome.merged)) {
      // Each merged Link's index must lie within the merged connection table before it is used to
      // look up a name.
      ASSERT_LT(static_cast<std::size_t>(f.ConnectionIndex), connections.size()) << "seed " << seed;
      got[{f.AppId, f.TargetFieldId}] = {
          f.SourceColumn.Trimmed(),
          connections[static_cast<std::size_t>(f.ConnectionIndex)].Name.Trimmed()};
    }
    // Equal maps mean every change and addition of both sides was kept, every deleted field is
    // gone, and each Link names the connection it named on its own side.
    ASSERT_EQ(got, model) << "seed " << seed << " round " << round;
  }
  // The totals show that all three kinds of edit actually occurred in the run.
  std::printf("disjoint edits: %d Links changed, %d deleted, %d added (seed %u)\n", changed,
              deleted, added, seed);
}

}  // namespace
}  // namespace tq
