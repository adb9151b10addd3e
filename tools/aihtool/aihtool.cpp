// aihtool: shows a settings file as JSON and writes one from JSON, for administrators and
// tests.
//
//   aihtool show [--show-secrets] FILE
//   aihtool write JSON_FILE FILE
//   aihtool test [--field TEXT] FILE LINK KEY
//   aihtool check FILE
//   aihtool preset [--ax-login USER] SETTINGS_FILE
//   aihtool diff [--text] [--show-secrets] A.aih B.aih
//   aihtool history [--text] [--document N] [FILE]
//   aihtool --help
//   aihtool --version
//
// Texts cross in UTF-8 and are kept in the ANSI code page inside. Connection strings are
// shown only with --show-secrets, unscrambled; "write" takes them plain and scrambles them.
// Bad use, a missing or unreadable file, bad JSON, or a failure reported while loading or
// saving: one line on stderr and exit status 2. Only regular files are read (a device or a
// FIFO is refused at once). "show" of a settings file that ends before the records its
// counters announce prints the whole records and says what is missing: exit status 1. "test" looks
// a key up for one Link the way lookuprunner does, writes nothing, and never shows the connection
// string: exit status 0 when a value results, 1 when the lookup ends without one. "check" checks
// every Link against AX and its data source without looking anything up: exit status 0 when no Link
// has a problem, 1 when any has. "preset" stores the settings location (and the AX login, its
// password read from standard input) in the workstation's machine layer, for every user of it;
// only a process that may write the machine layer (root) can, and no other layer is written.
// "diff" lists the Links and connections added, removed and changed from one settings file to
// another: exit status 0 when they hold the same, 1 when not. "history" prints the values
// lookuprunner replaced (the user's own history.jsonl, or FILE).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/MakerSettings.h"
#include "config/modApplicationXtender.h"
#include "shared/diagnostics/Diagnostics.h"
#include "shared/diagnostics/History.h"
#include "shared/lookup/LinkCheck.h"
#include "shared/lookup/LookupCore.h"
#include "shared/lookup/Overwrite.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/ComError.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/Locale.h"
#include "shared/platform/MachineDir.h"
#include "shared/platform/PosixFile.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/dialogs/ForwardingDialogs.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"
#include "shared/settings/SettingsMerge.h"
#include "shared/settings/basRegistry.h"
#include "shared/settings/modDataStorage.h"
#include "shared/settings/modEncryption.h"

namespace {

using nlohmann::json;

constexpr int kFailure = 2;
constexpr int kNoValue = 1;
constexpr int kProblems = 1;
constexpr int kNotWhole = 1;
constexpr int kDifferent = 1;
constexpr int kBadLines = 1;

constexpr const char* kUsage = R"(Usage: aihtool COMMAND [ARGUMENTS]
Shows a settings file as JSON and writes one from JSON.

  show [--show-secrets] FILE   print FILE as JSON; --show-secrets adds the connection
                               strings, unscrambled
  write JSON_FILE FILE         write FILE from JSON_FILE (connection strings plain; they
                               are scrambled on the way)
  test [--field TEXT] FILE LINK KEY
                               look KEY up for Link LINK of FILE (its place in show's
                               FieldDefinitions, from 0) as lookuprunner would, writing
                               nothing; prints the statement, each step and the result
                               as JSON; with --field, also the workstation's Overwrite
                               preference and what the run would do to the Link's
                               field when it holds TEXT (write, keep, or nothing)
  check FILE                   check every Link of FILE against AX and its data source
                               (application, fields, connection, table or statement,
                               columns, format) without looking anything up; prints the
                               problems of each Link as JSON
  preset [--ax-login USER] SETTINGS_FILE
                               store SETTINGS_FILE as this workstation's settings
                               location for every user (HKEY_LOCAL_MACHINE of the
                               machine layer, /var/lib/trelawneyquill); with --ax-login,
                               also the AX login lookupconfig uses, its password read
                               from the first line of standard input; run as root
  diff [--text] [--show-secrets] A.aih B.aih
                               the Links and connections added, removed and
                               changed (field by field) from A to B, as JSON, or
                               with --text one line each; connection strings are
                               compared, and shown only with --show-secrets
  history [--text] [--document N] [FILE]
                               the index values lookuprunner replaced (the user's own
                               history, $XDG_STATE_HOME/trelawneyquill/history.jsonl,
                               or FILE), oldest first, as JSON or with --text as a
                               table; --document N: of document N only
  --help                       print this text
  --version                    print the version

Exit status: 0 success, 1 a test after which the run would write nothing (no value,
or the field is kept), a check that finds a problem, a diff of files that differ, a
history with lines that are not entries (the others are shown), or a settings file
shown that ends before the records it announces (its whole records are shown), 2 bad use or a file that cannot be
read or written (only regular files are read; diff reads only whole settings files).
)";

struct UsageError {
  std::string message;
};

// Passes every dialog on to the service the tool would otherwise use and notes that one was
// shown: inside Load/Save a dialog is always a failure report.
class NotingDialogs : public tq::ForwardingDialogs {
 public:
  NotingDialogs(std::unique_ptr<tq::Dialogs> inner, bool* shown)
      : ForwardingDialogs(std::move(inner)), shown_(shown) {}

 protected:
  void Shown() override { *shown_ = true; }

 private:
  bool* shown_;
};

bool gReported = false;

void InstallNotingDialogs() {
  const char* script = std::getenv("TQ_DIALOG_SCRIPT");
  std::unique_ptr<tq::Dialogs> inner =
      script && *script ? tq::MakeScriptedDialogs(script) : tq::MakeDefaultAnswerDialogs();
  tq::InstallDialogs(std::make_unique<NotingDialogs>(std::move(inner), &gReported));
}

// Opens a regular file for reading, or says why not: a device or a FIFO is never read (it
// could go on for ever, or wait for a writer that never comes).
tq::FileDescriptor OpenRegularFile(const std::string& path, const char* what, off_t* size) {
  tq::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
    throw UsageError{std::string("cannot read ") + what + " " + path};
  if (!S_ISREG(st.st_mode))
    throw UsageError{std::string(what) + " " + path + " is not a regular file"};
  if (size) *size = st.st_size;
  return fd;
}

// The bytes of a regular file, as many as its length announces when it was opened.
std::string ReadWholeFile(const std::string& path, const char* what) {
  off_t size = 0;
  const tq::FileDescriptor fd = OpenRegularFile(path, what, &size);
  std::string bytes(static_cast<std::size_t>(std::max<off_t>(size, 0)), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw UsageError{std::string("cannot read ") + what + " " + path};
    if (n == 0) break;  // shorter now than when it was opened
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

template <std::size_t N>
std::string Text(const tq::FixedString<N>& text) {
  return tq::AnsiToUtf8(text.Trimmed());
}

json ConnectionJson(const tq::SettingsStore& store, int i, bool showSecrets) {
  const tq::ConnectionRecord& c = store.Connections[static_cast<std::size_t>(i)];
  json record = {{"Name", Text(c.Name)}};
  if (showSecrets) {
    record["ConnectString"] =
        tq::AnsiToUtf8(tq::PlainConnectString(store, static_cast<std::int16_t>(i)));
  }
  return record;
}

json LinkJson(const tq::FieldDefinition& f) {
  return {{"AppId", f.AppId},
          {"KeyFieldId", f.KeyFieldId},
          {"TargetFieldId", f.TargetFieldId},
          {"TableOrQuery", Text(f.TableOrQuery)},
          {"SearchColumn", Text(f.SearchColumn)},
          {"SourceColumn", Text(f.SourceColumn)},
          {"ConnectionIndex", f.ConnectionIndex},
          {"DataFormat", f.DataFormat},
          {"DataFormatText", Text(f.DataFormatText)},
          {"PrefixType", f.PrefixType},
          {"PrefixValue", Text(f.PrefixValue)},
          {"SuffixType", f.SuffixType},
          {"SuffixValue", Text(f.SuffixValue)},
          {"FieldFormat", Text(f.FieldFormat)}};
}

json ShowJson(const tq::SettingsStore& store, tq::SettingsLayout layout, bool showSecrets) {
  json out = json::object();
  out["layout"] = layout == tq::SettingsLayout::Current ? "current" : "older";
  out["LastConnectionIndex"] = store.LastConnectionIndex;
  out["LastFieldIndex"] = store.LastFieldIndex;
  json connections = json::array();
  for (int i = 0; i <= store.LastConnectionIndex; ++i)
    connections.push_back(ConnectionJson(store, i, showSecrets));
  out["Connections"] = std::move(connections);
  json fields = json::array();
  for (int i = 0; i <= store.LastFieldIndex; ++i)
    fields.push_back(LinkJson(store.FieldDefinitions[static_cast<std::size_t>(i)]));
  out["FieldDefinitions"] = std::move(fields);
  return out;
}

// A file that ends before the records its counters announce is shown with the whole records
// it holds, and said so: exit status 1.
int Show(const std::string& path, bool showSecrets) {
  OpenRegularFile(path, "settings file", nullptr);
  const std::string ansiPath = tq::PathToAnsi(path);
  if (!tq::FileExists(ansiPath)) throw UsageError{"settings file " + path + " is empty"};
  tq::SettingsStore store;
  tq::SettingsContents contents;
  tq::LoadSettings(ansiPath, store, tq::CutFile::TakeWholeRecords, &contents);
  if (gReported) throw UsageError{"could not load settings file " + path};
  const json out = ShowJson(store, contents.layout, showSecrets);
  std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  if (contents.Whole()) return 0;
  std::cerr << "aihtool: settings file " << path << " " << contents.Shortage() << "\n";
  return kNotWhole;
}

// A whole settings file for diff: a file that is not whole, or cannot be read, is a failure.
tq::SettingsStore LoadWhole(const std::string& path) {
  OpenRegularFile(path, "settings file", nullptr);
  tq::SettingsStore store;
  const std::string ansiPath = tq::PathToAnsi(path);
  if (!tq::FileExists(ansiPath) || !tq::LoadSettings(ansiPath, store) || gReported)
    throw UsageError{"could not load settings file " + path};
  return store;
}

// A Link as diff shows it: its fields, its connection by name rather than by index (an index
// that names no connection stays as it is).
json DiffLinkJson(const tq::SettingsStore& store, int i) {
  const tq::FieldDefinition& f = store.FieldDefinitions[static_cast<std::size_t>(i)];
  json record = LinkJson(f);
  if (f.ConnectionIndex >= 0 && f.ConnectionIndex <= store.LastConnectionIndex)
    record["Connection"] =
        Text(store.Connections[static_cast<std::size_t>(f.ConnectionIndex)].Name);
  return record;
}

std::string DiffLinkName(const tq::SettingsStore& store, int i) {
  return tq::AnsiToUtf8(tq::DefaultLinkName(store.FieldDefinitions[static_cast<std::size_t>(i)]));
}

// The Links and connections added, removed and changed from A to B, field by field, as JSON
// (or with `text` as lines). Connection strings are compared, shown only with `showSecrets`.
int Diff(const std::string& pathA, const std::string& pathB, bool text, bool showSecrets) {
  const tq::SettingsStore a = LoadWhole(pathA);
  const tq::SettingsStore b = LoadWhole(pathB);
  json out = {{"equal", true}};
  for (const char* table : {"connections", "links"})
    out[table] = {{"added", json::array()}, {"removed", json::array()}, {"changed", json::array()}};
  std::vector<std::string> lines;
  for (const tq::RecordChange& change : tq::DiffSettings(a, b)) {
    out["equal"] = false;
    const bool link = change.kind == tq::MergeConflict::Kind::Link;
    const auto record = [&](const tq::SettingsStore& store, int i) {
      return link ? DiffLinkJson(store, i) : ConnectionJson(store, i, true);
    };
    const auto name = [&](const tq::SettingsStore& store, int i) {
      return link ? DiffLinkName(store, i)
                  : Text(store.Connections[static_cast<std::size_t>(i)].Name);
    };
    const auto shown = [&](json r) {
      if (!showSecrets && r.contains("ConnectString")) r.erase("ConnectString");
      return r;
    };
    const std::string what = link ? "Link" : "connection";
    json& table = out[link ? "links" : "connections"];
    switch (change.edit) {
      case tq::RecordEdit::Added:
        table["added"].push_back({{"name", name(b, change.after)},
                                  {"index", change.after},
                                  {"record", shown(record(b, change.after))}});
        lines.push_back(what + " added: " + name(b, change.after));
        break;
      case tq::RecordEdit::Deleted:
        table["removed"].push_back({{"name", name(a, change.before)},
                                    {"index", change.before},
                                    {"record", shown(record(a, change.before))}});
        lines.push_back(what + " removed: " + name(a, change.before));
        break;
      default: {
        const json before = record(a, change.before);
        const json after = record(b, change.after);
        json fields = json::object();
        std::string line = what + " changed: " + name(a, change.before);
        for (const auto& [field, value] : before.items()) {
          // Where a Link's connection is, is no change while it names the same connection.
          if (field == "ConnectionIndex" && before.contains("Connection") &&
              after.contains("Connection") && before["Connection"] == after["Connection"])
            continue;
          const json other = after.contains(field) ? after[field] : json();
          if (value == other) continue;
          const bool secret = field == "ConnectString" && !showSecrets;
          fields[field] = {{"before", secret ? json("(hidden)") : value},
                           {"after", secret ? json("(hidden)") : other}};
          line += "; " + field + " " +
                  (secret ? std::string("changed") : value.dump() + " -> " + other.dump());
        }
        table["changed"].push_back({{"name", name(a, change.before)},
                                    {"before", change.before},
                                    {"after", change.after},
                                    {"fields", std::move(fields)}});
        lines.push_back(line);
      }
    }
  }
  if (text) {
    for (const std::string& line : lines) std::cout << line << "\n";
  } else {
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  }
  return out["equal"].get<bool>() ? 0 : kDifferent;
}

// The member as a 16-bit integer; 0 when missing.
std::int16_t Int16Member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return 0;
  if (!it->is_number_integer())
    throw UsageError{std::string("\"") + name + "\" is not a whole number"};
  const auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    throw UsageError{std::string("\"") + name + "\" is out of range (-32768 to 32767)"};
  }
  return static_cast<std::int16_t>(value);
}

// The member as ANSI text; empty when missing.
std::string TextMember(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw UsageError{std::string("\"") + name + "\" is not a text"};
  return tq::Utf8ToAnsi(it->get<std::string>());
}

const json& ArrayMember(const json& root, const char* name) {
  static const json kEmpty = json::array();
  const auto it = root.find(name);
  if (it == root.end() || it->is_null()) return kEmpty;
  if (!it->is_array()) throw UsageError{std::string("\"") + name + "\" is not a list"};
  if (it->size() > 32767)
    throw UsageError{std::string("\"") + name + "\" has more than 32767 records"};
  for (const json& item : *it) {
    if (!item.is_object()) throw UsageError{std::string("\"") + name + "\" holds a non-object"};
  }
  return *it;
}

tq::SettingsStore StoreFromJson(const json& root) {
  if (!root.is_object()) throw UsageError{"the JSON is not an object"};
  tq::SettingsStore store;
  const json& connections = ArrayMember(root, "Connections");
  const json& fields = ArrayMember(root, "FieldDefinitions");
  const std::string key = tq::ConnectStringKey();
  for (const json& c : connections) {
    tq::ConnectionRecord record;
    record.Name = TextMember(c, "Name");
    record.ConnectString = tq::ScrambleText(TextMember(c, "ConnectString"), key);
    store.Connections.push_back(std::move(record));
  }
  for (const json& j : fields) {
    tq::FieldDefinition f;
    f.AppId = Int16Member(j, "AppId");
    f.KeyFieldId = Int16Member(j, "KeyFieldId");
    f.TargetFieldId = Int16Member(j, "TargetFieldId");
    f.TableOrQuery = TextMember(j, "TableOrQuery");
    f.SearchColumn = TextMember(j, "SearchColumn");
    f.SourceColumn = TextMember(j, "SourceColumn");
    f.ConnectionIndex = Int16Member(j, "ConnectionIndex");
    f.DataFormat = Int16Member(j, "DataFormat");
    f.DataFormatText = TextMember(j, "DataFormatText");
    f.PrefixType = Int16Member(j, "PrefixType");
    f.PrefixValue = TextMember(j, "PrefixValue");
    f.SuffixType = Int16Member(j, "SuffixType");
    f.SuffixValue = TextMember(j, "SuffixValue");
    f.FieldFormat = TextMember(j, "FieldFormat");
    store.FieldDefinitions.push_back(std::move(f));
  }
  store.LastConnectionIndex = static_cast<std::int16_t>(static_cast<int>(connections.size()) - 1);
  store.LastFieldIndex = static_cast<std::int16_t>(static_cast<int>(fields.size()) - 1);
  return store;
}

int Write(const std::string& jsonPath, const std::string& path) {
  const std::string text = ReadWholeFile(jsonPath, "JSON file");
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    throw UsageError{"bad JSON in " + jsonPath + ": " + e.what()};
  }
  const tq::SettingsStore store = StoreFromJson(root);
  tq::SaveSettings(tq::PathToAnsi(path), store);
  if (gReported) throw UsageError{"could not save settings file " + path};
  return 0;
}

tq::SettingsStore LoadStore(const std::string& path) {
  OpenRegularFile(path, "settings file", nullptr);
  const std::string ansiPath = tq::PathToAnsi(path);
  if (!tq::FileExists(ansiPath)) throw UsageError{"settings file " + path + " is empty"};
  tq::SettingsStore store;
  tq::LoadSettings(ansiPath, store);
  if (gReported) throw UsageError{"could not load settings file " + path};
  return store;
}

int Test(const std::string& path, const std::string& linkText, const std::string& keyText,
         const std::optional<std::string>& fieldText) {
  std::size_t used = 0;
  long link = -1;
  try {
    link = std::stol(linkText, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != linkText.size() || link < 0) {
    throw UsageError{"LINK must be a Link number from 0, not " + linkText};
  }
  const tq::SettingsStore store = LoadStore(path);
  const long last =
      std::min<long>(store.LastFieldIndex, static_cast<long>(store.FieldDefinitions.size()) - 1);
  if (link > last) {
    throw UsageError{"settings file " + path + " has no Link " + linkText};
  }
  const tq::FieldDefinition& definition = store.FieldDefinitions[static_cast<std::size_t>(link)];
  tq::runner::TrialLookup trial;
  try {
    const std::string connectString = tq::PlainConnectString(store, definition.ConnectionIndex);
    // The Links a run for the Link's application looks up, so that the trial reads the row
    // the run reads.
    std::vector<const tq::FieldDefinition*> run;
    for (long j = 0; j <= last; ++j) {
      const tq::FieldDefinition& other = store.FieldDefinitions[static_cast<std::size_t>(j)];
      if (other.AppId == definition.AppId) run.push_back(&other);
    }
    trial = tq::runner::TryLookup(definition, connectString, tq::Utf8ToAnsi(keyText),
                                  tq::UserLocale(), run);
  } catch (const tq::ComError& e) {  // a Link whose connection is not in the file
    trial.error = tq::runner::TrialLookup::Failure{e.Number(), e.Description()};
  }

  json out = json::object();
  if (trial.error) {
    out["error"] = {{"number", trial.error->number},
                    {"description", tq::AnsiToUtf8(trial.error->description)}};
  } else {
    out["statement"] = tq::AnsiToUtf8(trial.statement);
    json steps = json::array();
    for (const auto& s : trial.steps) {
      steps.push_back({{"step", s.step}, {"value", tq::AnsiToUtf8(s.value)}});
    }
    out["steps"] = std::move(steps);
    // How many rows the key found (a count past the most a choice offers ends in "+"), and
    // which of them the lookup takes, from 1.
    out["rows"] = {{"matched", trial.moreRows ? json(std::to_string(trial.rowsMatched) + "+")
                                              : json(trial.rowsMatched)},
                   {"taken", trial.rowTaken ? json(*trial.rowTaken + 1) : json(nullptr)}};
    out["result"] = trial.result ? json(tq::AnsiToUtf8(*trial.result)) : json(nullptr);
  }
  // With the field's text: the workstation's choice between writing every field and filling
  // empty ones only, and what the run would do there.
  bool writes = trial.result.has_value();
  if (fieldText) {
    const tq::runner::OverwritePreference overwrite = tq::runner::ReadOverwritePreference();
    out["overwrite"] = {{"stored", tq::AnsiToUtf8(overwrite.stored)},
                        {"mode", tq::runner::OverwriteModeName(overwrite.mode)}};
    const std::string held = tq::Utf8ToAnsi(*fieldText);
    const bool kept = writes && tq::runner::KeepsField(overwrite.mode, held);
    writes = writes && !kept;
    out["field"] = {{"holds", *fieldText},
                    {"action", !trial.result ? "none"
                               : kept        ? "keep"
                                             : "write"},
                    // Whether the run's history would keep the field's value.
                    {"replaced", writes && tq::runner::HoldsValue(held) && held != *trial.result}};
  }
  std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  return writes ? 0 : kNoValue;
}

// The values lookuprunner replaced, oldest first.
int History(const std::optional<std::string>& file, bool text,
            const std::optional<std::int64_t>& document) {
  const std::string path = file ? *file : tq::HistoryFilePath().string();
  std::string bytes;
  if (file || ::access(path.c_str(), F_OK) == 0) bytes = ReadWholeFile(path, "history file");
  std::vector<std::size_t> bad;
  std::vector<tq::ReplacedValue> entries = tq::ParseHistory(bytes, &bad);
  if (document) {
    std::erase_if(entries, [&](const tq::ReplacedValue& e) { return e.document != *document; });
  }
  if (!text) {
    json out = json::array();
    for (const tq::ReplacedValue& e : entries) out.push_back(json::parse(tq::HistoryLine(e)));
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  } else {
    std::vector<std::vector<std::string>> rows = {
        {"TIME", "USER", "APPLICATION", "DOCUMENT", "FIELD", "LINK", "OLD", "NEW"}};
    for (const tq::ReplacedValue& e : entries) {
      rows.push_back({e.time, e.user, e.application, std::to_string(e.document),
                      std::to_string(e.field) + " " + e.fieldName, std::to_string(e.link),
                      "'" + e.oldValue + "'", "'" + e.newValue + "'"});
    }
    // Columns as wide as their widest text, counted in characters.
    auto width = [](const std::string& s) {
      return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      }));
    };
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    }
    for (const auto& row : rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
      }
      std::cout << line << "\n";
    }
  }
  for (const std::size_t line : bad) {
    std::cerr << "aihtool: line " << line << " of " << path << " is not a history entry\n";
  }
  return bad.empty() ? 0 : kBadLines;
}

// The applications AX lists, through the configuration program's stored login (its default
// while none is stored).
tq::ax::AppList StoredLoginApplications() {
  std::string user = tq::GetRegSetting("Config", "UID", "", tq::kRegistryApplication);
  std::string password = tq::GetRegSetting("Config", "PWD", "", tq::kRegistryApplication);
  if (!user.empty()) {
    user = tq::ScrambleText(user, tq::UserNameKey());
    password = tq::ScrambleText(password, tq::PasswordKey());
  } else {
    user = tq::DefaultAxUser();
    password = tq::DefaultAxPassword();
  }
  tq::ax::Database database = tq::ax::Database::Create();
  tq::LoadAxSettings(database);
  database.Login(user, password);
  return database.Apps();
}

int Check(const std::string& path) {
  const tq::SettingsStore store = LoadStore(path);
  const std::vector<tq::runner::LinkReport> reports =
      tq::runner::CheckLinks(store, StoredLoginApplications);
  json links = json::array();
  for (const auto& report : reports) {
    json problems = json::array();
    for (const auto& p : report.problems) {
      problems.push_back({{"kind", p.kind}, {"text", tq::AnsiToUtf8(p.text)}});
    }
    links.push_back({{"link", report.link},
                     {"name", tq::AnsiToUtf8(report.name)},
                     {"problems", std::move(problems)}});
  }
  const json out = {{"links", std::move(links)}};
  std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  return tq::runner::AnyProblem(reports) ? kProblems : 0;
}

// The hive the preset goes to: the machine layer's, or with $TQ_MACHINE_DIR its one folder.
// Never the caller's own layer, where a write the machine layer refused would land unseen.
std::string PresetHive() {
  if (const auto machine = tq::MachineLayerHivePath(tq::RegRoot::LocalMachine)) {
    if (!tq::MachineLayerWritable(*machine)) {
      throw UsageError{"cannot write the machine layer " + tq::MachineLayerDir()->string() +
                       " (run as root, with the package installed)"};
    }
    return *machine;
  }
  return tq::HivePath(tq::RegRoot::LocalMachine);
}

int Preset(const std::string& location, const std::optional<std::string>& axUser) {
  if (location.empty()) throw UsageError{"the settings location is empty"};
  std::string stored = location;
  // Every user starts the programs in a folder of their own: a relative path would name a
  // different file for each.
  const bool drivePath = location.size() >= 2 && location[1] == ':';
  if (!drivePath && location.front() != '/') stored = std::filesystem::absolute(location).string();
  const std::string ansiLocation = tq::Utf8ToAnsi(stored);
  std::string password;
  if (axUser) {
    if (axUser->empty()) throw UsageError{"the AX user name is empty"};
    if (!std::getline(std::cin, password)) throw UsageError{"no AX password on standard input"};
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  const std::string hive = PresetHive();
  // A share root may not read (NFS's root squash) is still the right location for the users.
  if (!tq::FileExists(ansiLocation)) {
    std::cerr << "aihtool: warning: " << stored << " cannot be read here; stored all the same\n";
  }
  tq::SaveRegSettingText("Settings", "Location", ansiLocation, tq::kRegistryApplication);
  if (axUser) {
    // Stored as lookupconfig stores the login it was given: scrambled, as text.
    tq::SaveRegSettingText("Config", "UID",
                           tq::ScrambleText(tq::Utf8ToAnsi(*axUser), tq::UserNameKey()),
                           tq::kRegistryApplication);
    tq::SaveRegSettingText("Config", "PWD",
                           tq::ScrambleText(tq::Utf8ToAnsi(password), tq::PasswordKey()),
                           tq::kRegistryApplication);
  }
  // What the machine layer itself holds: a value only this user's layer holds reaches no
  // other user.
  const auto holds = [&](const std::string& section, const char* name, const std::string& text) {
    const std::string path = tq::PreferenceKeyPath(section, tq::kRegistryApplication);
    const auto written = tq::MachineLayerHivePath(tq::RegRoot::LocalMachine)
                             ? tq::HiveReadMachineValue(tq::RegRoot::LocalMachine, path, name)
                             : tq::HiveReadValue(tq::RegRoot::LocalMachine, path, name);
    return written && written->data == text + '\0';
  };
  if (!holds("Settings", "Location", ansiLocation) ||
      (axUser &&
       (!holds("Config", "UID", tq::ScrambleText(tq::Utf8ToAnsi(*axUser), tq::UserNameKey())) ||
        !holds("Config", "PWD", tq::ScrambleText(tq::Utf8ToAnsi(password), tq::PasswordKey()))))) {
    throw UsageError{"cannot write " + hive};
  }
  std::cout << "Settings location " << stored << (axUser ? " and AX login" : "") << " stored in "
            << hive << "\n";
  return 0;
}

// The one file the arguments after the command name. Each argument beginning "--" is an
// option, taken by `option` at its place (it may step past a value of its own), which returns
// false for one it does not know.
std::string OneFile(const std::vector<std::string>& args, const std::string& usage,
                    const std::function<bool(std::size_t&)>& option) {
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].starts_with("--")) {
      files.push_back(args[i]);
    } else if (!option(i)) {
      throw UsageError{"unknown option " + args[i] + "; " + usage};
    }
  }
  if (files.size() != 1) throw UsageError{usage};
  return files[0];
}

int Run(const std::vector<std::string>& args) {
  const std::string usage =
      "usage: aihtool show [--show-secrets] FILE | aihtool write JSON_FILE FILE | "
      "aihtool test [--field TEXT] FILE LINK KEY | aihtool check FILE | "
      "aihtool preset [--ax-login USER] SETTINGS_FILE | "
      "aihtool diff [--text] [--show-secrets] A.aih B.aih | "
      "aihtool history [--text] [--document N] [FILE]";
  if (args.empty()) throw UsageError{usage};
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    if (args.size() != 1) throw UsageError{usage};
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "show") {
    bool secrets = false;
    const std::string file = OneFile(args, usage, [&](std::size_t& i) {
      if (args[i] != "--show-secrets") return false;
      secrets = true;
      return true;
    });
    return Show(file, secrets);
  }
  if (args[0] == "write") {
    if (args.size() != 3) throw UsageError{usage};
    return Write(args[1], args[2]);
  }
  if (args[0] == "test") {
    std::optional<std::string> field;
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--field" && i + 1 < args.size() && !field) {
        field = args[++i];
      } else if (args[i].starts_with("--")) {
        throw UsageError{"unknown option " + args[i] + "; " + usage};
      } else {
        rest.push_back(args[i]);
      }
    }
    if (rest.size() != 3) throw UsageError{usage};
    return Test(rest[0], rest[1], rest[2], field);
  }
  if (args[0] == "history") {
    bool text = false;
    std::optional<std::int64_t> document;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--text") {
        text = true;
      } else if (args[i] == "--document" && i + 1 < args.size()) {
        const std::string n = args[++i];
        std::size_t used = 0;
        try {
          document = std::stoll(n, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != n.size()) {
          throw UsageError{"--document takes a document number, not " + n};
        }
      } else if (args[i].starts_with("--")) {
        throw UsageError{"unknown option " + args[i] + "; " + usage};
      } else {
        files.push_back(args[i]);
      }
    }
    if (files.size() > 1) throw UsageError{usage};
    return History(files.empty() ? std::nullopt : std::optional<std::string>(files[0]), text,
                   document);
  }
  if (args[0] == "check") {
    if (args.size() != 2) throw UsageError{usage};
    return Check(args[1]);
  }
  if (args[0] == "diff") {
    bool text = false;
    bool secrets = false;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--text") {
        text = true;
      } else if (args[i] == "--show-secrets") {
        secrets = true;
      } else if (args[i].starts_with("--")) {
        throw UsageError{"unknown option " + args[i] + "; " + usage};
      } else {
        files.push_back(args[i]);
      }
    }
    if (files.size() != 2) throw UsageError{usage};
    return Diff(files[0], files[1], text, secrets);
  }
  if (args[0] == "preset") {
    std::optional<std::string> axUser;
    const std::string file = OneFile(args, usage, [&](std::size_t& i) {
      if (args[i] != "--ax-login" || i + 1 >= args.size()) return false;
      axUser = args[++i];
      return true;
    });
    return Preset(file, axUser);
  }
  throw UsageError{"unknown command " + args[0] + "; " + usage};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "aihtool " << TQ_SUITE_VERSION << "\n";
    return 0;
  }
  const std::string first = argc > 1 ? argv[1] : "";
  if (first != "--help" && first != "-h" && !tq::RequireHomeFolder("aihtool")) return kFailure;
  try {
    tq::SetProgramIdentity("aihtool", TQ_SUITE_VERSION);
    InstallNotingDialogs();
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "aihtool: " << e.message << "\n";
  } catch (const std::exception& e) {
    std::cerr << "aihtool: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "aihtool: unexpected failure\n";
  }
  return kFailure;
}
