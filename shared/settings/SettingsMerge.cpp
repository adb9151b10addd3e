// The three-way merge of settings tables. Each side is compared with the base as a line diff
// compares lines (a longest common subsequence of whole records); within a run of records
// that differ, a base record and a side record for the same thing (a Link for the same
// application field, a connection of the same name, else the next in order) are one record
// changed, and what is left over was deleted or added.
#include "shared/settings/SettingsMerge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "shared/platform/Dialogs.h"
#include "shared/platform/MachineDir.h"

namespace tq {
namespace {

enum class Fate { Kept, Changed, Deleted };

// How one side stands to the base.
struct SideEdit {
  std::vector<Fate> fate;   // per base record
  std::vector<int> to;      // per base record: the side's record for it, -1 when deleted
  std::vector<int> before;  // per side record: -1 when it stands for a base record, else the
                            // base index it was added before (the base's size: at the end)
};

template <class T>
std::string BytesOf(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// `inOrder`: records left over in a run after pairing by key are paired in order too (a
// connection renamed is the same connection; a Link for another field is another Link).
template <class T, class Key>
SideEdit Diff(const std::vector<T>& base, const std::vector<T>& side, const Key& key,
              bool inOrder) {
  const int n = static_cast<int>(base.size());
  const int m = static_cast<int>(side.size());
  SideEdit edit;
  edit.fate.assign(base.size(), Fate::Deleted);
  edit.to.assign(base.size(), -1);
  edit.before.assign(side.size(), -1);
  auto pairs = CommonSubsequence(n, m, [&](int b, int s) {
    return base[static_cast<std::size_t>(b)] == side[static_cast<std::size_t>(s)];
  });
  pairs.emplace_back(n, m);
  int fromB = 0;
  int fromS = 0;
  for (const auto& [endB, endS] : pairs) {
    // The run of differing records between two that match.
    std::vector<int> bs, ss;
    for (int b = fromB; b < endB; ++b) bs.push_back(b);
    for (int s = fromS; s < endS; ++s) ss.push_back(s);
    std::vector<bool> sidePaired(ss.size(), false);
    std::vector<bool> basePaired(bs.size(), false);
    const auto pair = [&](std::size_t i, std::size_t j) {
      basePaired[i] = sidePaired[j] = true;
      const auto b = static_cast<std::size_t>(bs[i]);
      edit.fate[b] = Fate::Changed;
      edit.to[b] = ss[j];
    };
    // Each base record takes the first side record of its key still free.
    std::unordered_map<std::string, std::deque<std::size_t>> free;
    for (std::size_t j = 0; j < ss.size(); ++j)
      free[key(side[static_cast<std::size_t>(ss[j])])].push_back(j);
    for (std::size_t i = 0; i < bs.size(); ++i) {
      const auto found = free.find(key(base[static_cast<std::size_t>(bs[i])]));
      if (found == free.end() || found->second.empty()) continue;
      pair(i, found->second.front());
      found->second.pop_front();
    }
    std::size_t j = 0;
    for (std::size_t i = 0; inOrder && i < bs.size(); ++i) {
      if (basePaired[i]) continue;
      while (j < ss.size() && sidePaired[j]) ++j;
      if (j == ss.size()) break;
      pair(i, j);
    }
    for (std::size_t k = 0; k < ss.size(); ++k)
      if (!sidePaired[k]) edit.before[static_cast<std::size_t>(ss[k])] = endB;
    if (endB < n) {
      edit.fate[static_cast<std::size_t>(endB)] = Fate::Kept;
      edit.to[static_cast<std::size_t>(endB)] = endS;
    }
    fromB = endB + 1;
    fromS = endS + 1;
  }
  return edit;
}

// A merged table and where each side's records went in it (-1: not in it).
template <class T>
struct MergedTable {
  std::vector<T> records;
  std::vector<int> fromBase, fromMine, fromTheirs;
};

enum class Side { Mine, Theirs };

template <class T>
struct TableMerge {
  const std::vector<T>& base;
  const std::vector<T>& mine;
  const std::vector<T>& theirs;
  MergeConflict::Kind kind;
  std::function<std::string(const T&)> key;
  std::function<std::string(const T&)> name;
  bool inOrder;
  // Whether the side's record still matters to the side though the other side deleted it.
  std::function<bool(Side, int)> stillUsed = [](Side, int) { return false; };
  const ConflictAsker& ask;

  // False when a conflict was answered with Cancel.
  bool Run(MergedTable<T>& out) {
    const SideEdit em = Diff(base, mine, key, inOrder);
    const SideEdit et = Diff(base, theirs, key, inOrder);
    out.fromBase.assign(base.size(), -1);
    out.fromMine.assign(mine.size(), -1);
    out.fromTheirs.assign(theirs.size(), -1);
    const int n = static_cast<int>(base.size());
    // Each side's added records by the base record they stand before, in the side's order.
    const auto byPlace = [n](const SideEdit& edit) {
      std::vector<std::vector<int>> at(static_cast<std::size_t>(n) + 1);
      for (std::size_t s = 0; s < edit.before.size(); ++s)
        if (edit.before[s] >= 0)
          at[static_cast<std::size_t>(edit.before[s])].push_back(static_cast<int>(s));
      return at;
    };
    const auto mineAdded = byPlace(em);
    const auto theirsAdded = byPlace(et);
    for (int b = 0; b <= n; ++b) {
      if (!Added(mineAdded[static_cast<std::size_t>(b)], theirsAdded[static_cast<std::size_t>(b)],
                 out))
        return false;
      if (b < n && !Base(em, et, static_cast<std::size_t>(b), out)) return false;
    }
    return true;
  }

 private:
  int Emit(MergedTable<T>& out, const T& record) {
    out.records.push_back(record);
    return static_cast<int>(out.records.size()) - 1;
  }

  std::optional<MergeChoice> Ask(RecordEdit m, RecordEdit t, const T* b, const T* o, const T* th) {
    MergeConflict c;
    c.kind = kind;
    c.name = name(b ? *b : o ? *o : *th);
    c.mine = m;
    c.theirs = t;
    if (b) c.baseBytes = BytesOf(*b);
    if (o) c.mineBytes = BytesOf(*o);
    if (th) c.theirsBytes = BytesOf(*th);
    const MergeChoice choice = ask(c);
    if (choice == MergeChoice::Cancel) return std::nullopt;
    return choice;
  }

  // The records the sides added at one place (indexes into mine and theirs).
  bool Added(const std::vector<int>& ms, const std::vector<int>& ts, MergedTable<T>& out) {
    std::vector<bool> tDone(ts.size(), false);
    for (const int added : ms) {
      const auto s = static_cast<std::size_t>(added);
      const T& o = mine[s];
      // The same record added on both sides is one record; the same thing added differently
      // is a conflict.
      std::optional<std::size_t> same, rival;
      for (std::size_t j = 0; j < ts.size(); ++j) {
        if (tDone[j]) continue;
        const T& t = theirs[static_cast<std::size_t>(ts[j])];
        if (t == o) {
          same = j;
          break;
        }
        if (!rival && key(t) == key(o)) rival = j;
      }
      if (!same && rival) {
        const T& t = theirs[static_cast<std::size_t>(ts[*rival])];
        const auto choice = Ask(RecordEdit::Added, RecordEdit::Added, nullptr, &o, &t);
        if (!choice) return false;
        const int at = Emit(out, *choice == MergeChoice::KeepMine ? o : t);
        out.fromMine[s] = at;
        out.fromTheirs[static_cast<std::size_t>(ts[*rival])] = at;
        tDone[*rival] = true;
        continue;
      }
      const int at = Emit(out, o);
      out.fromMine[s] = at;
      if (same) {
        out.fromTheirs[static_cast<std::size_t>(ts[*same])] = at;
        tDone[*same] = true;
      }
    }
    for (std::size_t j = 0; j < ts.size(); ++j) {
      if (tDone[j]) continue;
      const auto s = static_cast<std::size_t>(ts[j]);
      out.fromTheirs[s] = Emit(out, theirs[s]);
    }
    return true;
  }

  // What becomes of base record b.
  bool Base(const SideEdit& em, const SideEdit& et, std::size_t b, MergedTable<T>& out) {
    const Fate fm = em.fate[b];
    const Fate ft = et.fate[b];
    const int o = em.to[b];
    const int t = et.to[b];
    const T* mineRecord = o >= 0 ? &mine[static_cast<std::size_t>(o)] : nullptr;
    const T* theirRecord = t >= 0 ? &theirs[static_cast<std::size_t>(t)] : nullptr;
    // Which side's outcome is taken.
    Side taken = Side::Mine;
    if (fm == Fate::Kept) {
      taken = Side::Theirs;
      if (ft == Fate::Deleted && stillUsed(Side::Mine, o)) {
        const auto choice =
            Ask(RecordEdit::StillUsed, RecordEdit::Deleted, &base[b], mineRecord, nullptr);
        if (!choice) return false;
        taken = *choice == MergeChoice::KeepMine ? Side::Mine : Side::Theirs;
      }
    } else if (ft == Fate::Kept) {
      taken = Side::Mine;
      if (fm == Fate::Deleted && stillUsed(Side::Theirs, t)) {
        const auto choice =
            Ask(RecordEdit::Deleted, RecordEdit::StillUsed, &base[b], nullptr, theirRecord);
        if (!choice) return false;
        taken = *choice == MergeChoice::KeepMine ? Side::Mine : Side::Theirs;
      }
    } else if (fm == Fate::Deleted && ft == Fate::Deleted) {
      taken = Side::Mine;
    } else if (fm == Fate::Changed && ft == Fate::Changed && *mineRecord == *theirRecord) {
      taken = Side::Mine;
    } else {
      const auto edit = [](Fate f) {
        return f == Fate::Changed ? RecordEdit::Changed : RecordEdit::Deleted;
      };
      const auto choice = Ask(edit(fm), edit(ft), &base[b], mineRecord, theirRecord);
      if (!choice) return false;
      taken = *choice == MergeChoice::KeepMine ? Side::Mine : Side::Theirs;
    }
    const T* kept = taken == Side::Mine ? mineRecord : theirRecord;
    if (!kept) return true;  // deleted: every side's record for it is gone
    const int at = Emit(out, *kept);
    out.fromBase[b] = at;
    if (o >= 0) out.fromMine[static_cast<std::size_t>(o)] = at;
    if (t >= 0) out.fromTheirs[static_cast<std::size_t>(t)] = at;
    return true;
  }
};

template <class T>
std::vector<T> InUse(const std::vector<T>& table, std::int16_t last) {
  const long wanted = std::max<long>(0, static_cast<long>(last) + 1);
  const auto count = std::min(static_cast<std::size_t>(wanted), table.size());
  return std::vector<T>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(count));
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// A Link with its connection read as what it names: `connection` is the index in the merged
// table (or, before that is known, left -1) and `named` the connection's bytes on its side;
// ConnectionIndex itself is set to 0 so that it plays no part in comparisons.
struct LinkView {
  FieldDefinition link;
  int connection = -1;
  bool operator==(const LinkView&) const = default;
};

std::string LinkKey(const FieldDefinition& link) {
  return std::to_string(link.AppId) + ":" + std::to_string(link.TargetFieldId);
}

// A connection index that names no connection of its table stands for itself, beyond every
// merged index.
constexpr int kUnnamed = 1 << 20;

std::vector<LinkView> ViewLinks(const std::vector<FieldDefinition>& links,
                                const std::vector<int>& connectionTo) {
  std::vector<LinkView> views;
  views.reserve(links.size());
  for (const FieldDefinition& link : links) {
    LinkView v{link, 0};
    const int c = link.ConnectionIndex;
    if (c >= 0 && static_cast<std::size_t>(c) < connectionTo.size())
      v.connection = connectionTo[static_cast<std::size_t>(c)];
    else
      v.connection = kUnnamed + c;
    v.link.ConnectionIndex = 0;
    views.push_back(v);
  }
  return views;
}

// For each connection of a side, whether Links the side added or changed use it. A Link is
// compared with the base's by its fields and the bytes of the connection it names.
std::vector<bool> UsedByNewLinks(const std::vector<ConnectionRecord>& baseConnections,
                                 const std::vector<FieldDefinition>& baseLinks,
                                 const std::vector<ConnectionRecord>& connections,
                                 const std::vector<FieldDefinition>& links) {
  const auto identity = [](const std::vector<ConnectionRecord>& table, FieldDefinition link) {
    std::string named;
    const int c = link.ConnectionIndex;
    if (c >= 0 && static_cast<std::size_t>(c) < table.size())
      named = BytesOf(table[static_cast<std::size_t>(c)]);
    link.ConnectionIndex = 0;
    return BytesOf(link) + named;
  };
  std::set<std::string> known;
  for (const FieldDefinition& link : baseLinks) known.insert(identity(baseConnections, link));
  std::vector<bool> used(connections.size(), false);
  for (const FieldDefinition& link : links) {
    const int c = link.ConnectionIndex;
    if (c >= 0 && static_cast<std::size_t>(c) < used.size() &&
        !known.count(identity(connections, link)))
      used[static_cast<std::size_t>(c)] = true;
  }
  return used;
}

}  // namespace

std::string DefaultLinkName(const FieldDefinition& link) {
  return Trimmed(link.SourceColumn.View()) + " -> (field " + std::to_string(link.TargetFieldId) +
         ")";
}

std::vector<ConnectionRecord> ConnectionsInUse(const SettingsStore& store) {
  return InUse(store.Connections, store.LastConnectionIndex);
}

std::vector<FieldDefinition> LinksInUse(const SettingsStore& store) {
  return InUse(store.FieldDefinitions, store.LastFieldIndex);
}

SettingsStore StoreOf(std::vector<ConnectionRecord> connections,
                      std::vector<FieldDefinition> links) {
  SettingsStore store;
  store.LastConnectionIndex = static_cast<std::int16_t>(static_cast<long>(connections.size()) - 1);
  store.LastFieldIndex = static_cast<std::int16_t>(static_cast<long>(links.size()) - 1);
  store.Connections = std::move(connections);
  store.FieldDefinitions = std::move(links);
  store.Connections.resize(store.Connections.size() + 2);
  store.FieldDefinitions.resize(store.FieldDefinitions.size() + 2);
  return store;
}

MergeOutcome MergeSettings(const SettingsStore& base, const SettingsStore& mine,
                           const SettingsStore& theirs, const ConflictAsker& ask,
                           const LinkNamer& namer) {
  MergeOutcome outcome;
  const auto baseConnections = ConnectionsInUse(base);
  const auto mineConnections = ConnectionsInUse(mine);
  const auto theirConnections = ConnectionsInUse(theirs);
  const auto baseLinks = LinksInUse(base);
  const auto mineLinks = LinksInUse(mine);
  const auto theirLinks = LinksInUse(theirs);

  // Worked out only when one side deleted a connection the other kept (rare, and costly on a
  // large file).
  std::optional<std::vector<bool>> mineUses, theirUses;
  const auto uses = [&](Side side) -> const std::vector<bool>& {
    auto& known = side == Side::Mine ? mineUses : theirUses;
    if (!known) {
      known = side == Side::Mine
                  ? UsedByNewLinks(baseConnections, baseLinks, mineConnections, mineLinks)
                  : UsedByNewLinks(baseConnections, baseLinks, theirConnections, theirLinks);
    }
    return *known;
  };
  MergedTable<ConnectionRecord> connections;
  TableMerge<ConnectionRecord> connectionMerge{
      baseConnections,
      mineConnections,
      theirConnections,
      MergeConflict::Kind::Connection,
      [](const ConnectionRecord& c) { return Trimmed(c.Name.View()); },
      [](const ConnectionRecord& c) { return Trimmed(c.Name.View()); },
      true,
      [&](Side side, int index) {
        return index >= 0 && uses(side)[static_cast<std::size_t>(index)];
      },
      ask};
  if (!connectionMerge.Run(connections)) {
    outcome.cancelled = true;
    return outcome;
  }

  const auto baseViews = ViewLinks(baseLinks, connections.fromBase);
  const auto mineViews = ViewLinks(mineLinks, connections.fromMine);
  const auto theirViews = ViewLinks(theirLinks, connections.fromTheirs);
  MergedTable<LinkView> links;
  TableMerge<LinkView> linkMerge{baseViews,
                                 mineViews,
                                 theirViews,
                                 MergeConflict::Kind::Link,
                                 [](const LinkView& v) { return LinkKey(v.link); },
                                 [&namer](const LinkView& v) { return namer(v.link); },
                                 false,
                                 [](Side, int) { return false; },
                                 ask};
  if (!linkMerge.Run(links)) {
    outcome.cancelled = true;
    return outcome;
  }
  std::vector<FieldDefinition> merged;
  merged.reserve(links.records.size());
  for (const LinkView& v : links.records) {
    FieldDefinition link = v.link;
    link.ConnectionIndex = static_cast<std::int16_t>(
        v.connection >= kUnnamed / 2 ? v.connection - kUnnamed : v.connection);
    merged.push_back(link);
  }
  outcome.merged = StoreOf(std::move(connections.records), std::move(merged));
  return outcome;
}

std::string ConflictQuestion(const MergeConflict& conflict) {
  const std::string what = conflict.kind == MergeConflict::Kind::Link
                               ? "The Link \"" + conflict.name + "\""
                               : "The connection \"" + conflict.name + "\"";
  const auto did = [](RecordEdit edit) -> std::string {
    switch (edit) {
      case RecordEdit::Added:
        return "added";
      case RecordEdit::Changed:
        return "changed";
      case RecordEdit::Deleted:
        return "deleted";
      case RecordEdit::StillUsed:
        return "kept (new or changed Links use it)";
    }
    return "changed";
  };
  return what + " was " + did(conflict.mine) +
         " in this window, and since the file was loaded someone else has " +
         (conflict.theirs == RecordEdit::StillUsed ? std::string("kept it for new Links")
                                                   : did(conflict.theirs) + " it") +
         " in the file.\n\nYes: keep yours.\nNo: keep theirs.\nCancel: do not save.";
}

std::vector<RecordChange> DiffSettings(const SettingsStore& before, const SettingsStore& after) {
  std::vector<RecordChange> changes;
  const auto keyOfConnection = [](const ConnectionRecord& c) { return Trimmed(c.Name.View()); };
  const auto beforeConnections = ConnectionsInUse(before);
  const auto afterConnections = ConnectionsInUse(after);
  const SideEdit connections = Diff(beforeConnections, afterConnections, keyOfConnection, true);
  const auto report = [&changes](MergeConflict::Kind kind, const SideEdit& edit) {
    std::vector<RecordChange> added;
    for (std::size_t s = 0; s < edit.before.size(); ++s)
      if (edit.before[s] >= 0) added.push_back({kind, RecordEdit::Added, -1, static_cast<int>(s)});
    for (std::size_t b = 0; b < edit.fate.size(); ++b) {
      if (edit.fate[b] == Fate::Deleted)
        changes.push_back({kind, RecordEdit::Deleted, static_cast<int>(b), -1});
      else if (edit.fate[b] == Fate::Changed)
        changes.push_back({kind, RecordEdit::Changed, static_cast<int>(b), edit.to[b]});
    }
    changes.insert(changes.end(), added.begin(), added.end());
  };
  report(MergeConflict::Kind::Connection, connections);
  // The first store's connection indexes read as the second's; one that is gone stands for
  // itself, beyond every index of the second.
  std::vector<int> beforeTo(beforeConnections.size());
  for (std::size_t i = 0; i < beforeTo.size(); ++i)
    beforeTo[i] = connections.to[i] >= 0 ? connections.to[i] : kUnnamed / 2 + static_cast<int>(i);
  std::vector<int> afterTo(afterConnections.size());
  for (std::size_t i = 0; i < afterTo.size(); ++i) afterTo[i] = static_cast<int>(i);
  const SideEdit links = Diff(
      ViewLinks(LinksInUse(before), beforeTo), ViewLinks(LinksInUse(after), afterTo),
      [](const LinkView& v) { return LinkKey(v.link); }, false);
  report(MergeConflict::Kind::Link, links);
  return changes;
}

MergeChoice AskConflict(const MergeConflict& conflict) {
  switch (CurrentDialogs().Message(ConflictQuestion(conflict), "Save Settings",
                                   DialogButtons::YesNoCancel, DialogIcon::Question)) {
    case DialogAnswer::Yes:
      return MergeChoice::KeepMine;
    case DialogAnswer::No:
      return MergeChoice::KeepTheirs;
    default:
      return MergeChoice::Cancel;
  }
}

const SettingsStore* SettingsBase::For(const std::string& other) const {
  if (path.empty() || other.empty()) return nullptr;
  const std::string mine = MapWindowsPath(path);
  const std::string theirs = MapWindowsPath(other);
  if (mine == theirs) return &store;
  // Two names of one file (a link, another spelling of the folder) are one file.
  struct stat a {
  }, b{};
  if (::stat(mine.c_str(), &a) == 0 && ::stat(theirs.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    return &store;
  return nullptr;
}

SharedSave SaveSettingsShared(const std::string& path, const SettingsStore* base,
                              const SettingsStore& mine, const ConflictAsker& ask,
                              const LinkNamer& namer) {
  SharedSave save;
  const std::string baseBytes = base ? SettingsFileBytes(*base) : std::string();
  // Answers given, by the conflict they answered.
  std::vector<std::pair<MergeConflict, MergeChoice>> answers;
  std::optional<MergeConflict> open;
  SettingsStore merged;
  const SaveDecider decide = [&](std::string_view current) {
    merged = SettingsStore{};
    save.merged = false;
    const auto writeMine = SaveStep{SaveStep::Kind::Write, &mine, {}};
    if (!base || current.empty() || current == baseBytes) return writeMine;
    SettingsStore theirs;
    if (!ReadSettingsBytes(current, theirs).Whole()) return writeMine;
    const MergeOutcome outcome = MergeSettings(
        *base, mine, theirs,
        [&](const MergeConflict& conflict) {
          for (const auto& [asked, choice] : answers)
            if (asked == conflict) return choice;
          open = conflict;
          return MergeChoice::Cancel;
        },
        namer);
    if (outcome.cancelled) {
      return SaveStep{SaveStep::Kind::AskFirst, nullptr, [&] {
                        const MergeChoice choice = ask(*open);
                        if (choice == MergeChoice::Cancel) return false;
                        answers.emplace_back(*open, choice);
                        open.reset();
                        return true;
                      }};
    }
    save.merged = true;
    merged = outcome.merged;
    return SaveStep{SaveStep::Kind::Write, &merged, {}};
  };
  save.result = SaveSettingsWith(path, decide, base != nullptr);
  if (save.result == SaveResult::Saved) save.saved = save.merged ? std::move(merged) : mine;
  return save;
}

std::vector<std::pair<int, int>> CommonSubsequence(int n, int m,
                                                   const std::function<bool(int, int)>& equal,
                                                   int maxEdits) {
  std::vector<std::pair<int, int>> pairs;
  int head = 0;
  while (head < n && head < m && equal(head, head)) pairs.emplace_back(head, head), ++head;
  int tail = 0;
  while (tail < n - head && tail < m - head && equal(n - 1 - tail, m - 1 - tail)) ++tail;
  // Myers's greedy search for the shortest edit script of the part between, keeping each
  // round's furthest points to walk the path back.
  const int nn = n - head - tail;
  const int mm = m - head - tail;
  const int most = std::min(nn + mm, std::max(0, maxEdits));
  const auto eq = [&](int x, int y) { return equal(head + x, head + y); };
  std::vector<std::pair<int, int>> middle;
  if (nn > 0 && mm > 0) {
    const int offset = most + 1;
    std::vector<int> v(static_cast<std::size_t>(2 * most + 3), 0);
    std::vector<std::vector<int>> rounds;
    int found = -1;
    int foundK = 0;
    for (int d = 0; d <= most && found < 0; ++d) {
      for (int k = -d; k <= d; k += 2) {
        const auto at = [&](int kk) -> int& { return v[static_cast<std::size_t>(kk + offset)]; };
        int x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
        int y = x - k;
        while (x < nn && y < mm && eq(x, y)) ++x, ++y;
        at(k) = x;
        if (x >= nn && y >= mm) {
          found = d;
          foundK = k;
          break;
        }
      }
      rounds.emplace_back(v.begin() + offset - d, v.begin() + offset + d + 1);
    }
    if (found >= 0) {
      int k = foundK;
      for (int d = found; d >= 0; --d) {
        const auto& now = rounds[static_cast<std::size_t>(d)];
        const int x = now[static_cast<std::size_t>(k + d)];
        int startX = 0;
        int prevK = 0;
        if (d > 0) {
          const auto& prev = rounds[static_cast<std::size_t>(d - 1)];
          const auto p = [&](int kk) { return prev[static_cast<std::size_t>(kk + d - 1)]; };
          const bool down = k == -d || (k != d && p(k - 1) < p(k + 1));
          prevK = down ? k + 1 : k - 1;
          startX = down ? p(prevK) : p(prevK) + 1;
        }
        for (int sx = x; sx > startX; --sx) middle.emplace_back(sx - 1, sx - 1 - k);
        k = prevK;
      }
      std::reverse(middle.begin(), middle.end());
    }
  }
  for (const auto& [x, y] : middle) pairs.emplace_back(head + x, head + y);
  for (int i = tail; i > 0; --i) pairs.emplace_back(n - i, m - i);
  return pairs;
}

}  // namespace tq
