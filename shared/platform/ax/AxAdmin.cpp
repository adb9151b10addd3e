// Administration of the AX stand-in's installation (the work behind `axsim`).
#include "shared/platform/ax/AxAdmin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "shared/platform/MachineDir.h"
#include "shared/platform/ax/AxStore.h"
#include "shared/platform/registry/RegistryHive.h"

namespace tq::ax {

namespace {

using detail::Store;
using detail::Transaction;

// Gives an open store for the existing installation or throws AdminError. Every admin function
// here except CreateInstallation goes through it, so each one opens its own connection.
std::unique_ptr<Store> OpenInstallation() {
  // A database this user may not read is there all the same: say so, not that there is none.
  std::error_code ec;
  const auto status = std::filesystem::status(detail::DatabasePath(), ec);
  // status reports file_type::none together with an error when the path cannot be examined. Only
  // permission_denied is raised here; any other failure falls through to OpenExisting, whose null
  // result is reported as no installation.
  if (status.type() == std::filesystem::file_type::none && ec == std::errc::permission_denied) {
    throw AdminError("cannot read the AX installation " + detail::DatabasePath().string() + ": " +
                     ec.message());
  }
  auto store = Store::OpenExisting(detail::DatabasePath());
  if (!store) {
    throw AdminError("no AX installation in " + detail::InstallationDir().string() +
                     " (run axsim init)");
  }
  return store;
}

// Lowers byte by byte. The cast through unsigned char keeps ANSI bytes above 127 from reaching
// std::tolower as negative values. Application, field and member names are compared through it
// without regard to case.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A whole decimal number in the int64 range, or nothing.
std::optional<std::int64_t> ParseWhole(std::string_view text) {
  // Eighteen digits at most, so n * 10 + digit cannot overflow: the largest accepted value is
  // 999999999999999999. No sign is accepted, so "-2" and "+2" are refused, while leading zeros are
  // fine and "007" gives 7.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

void CheckRunning(Store& store) {
  // The session table holds a single row keyed only = 1; a missing row counts as not running.
  auto q = store.Prepare("SELECT running FROM session WHERE only = 1");
  if (!q.Step() || q.Int(0) == 0)
    throw AdminError("ApplicationXtender is not running (axsim start)");
}

void CheckDocument(Store& store, std::int64_t doc) {
  // Checks existence only: read-only documents and documents without an index record both pass.
  auto q = store.Prepare("SELECT 1 FROM docs WHERE id = ?");
  q.Bind(1, doc);
  if (!q.Step()) throw AdminError("unknown document " + std::to_string(doc));
}

void WriteComponentFolder() {
  const std::filesystem::path exe =
      MapWindowsPathForWrite(std::string(kComponentDir) + "\\aex32.exe");
  std::error_code ec;
  if (!std::filesystem::exists(exe.parent_path(), ec)) MakePrivateFolder(exe.parent_path());
  // O_NOFOLLOW refuses to open through a symbolic link at this path, and O_TRUNC empties a file
  // left by an earlier init.
  const int fd = ::open(exe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // The placeholder holds only zero bytes: resize_file extends the truncated file to kAex32Length,
  // so only its presence and length are written.
  std::filesystem::resize_file(exe, kAex32Length, ec);
  if (ec) throw AdminError("cannot write " + exe.string() + ": " + ec.message());
}

// What one generation writes, the others must not find: the configuration program takes the
// generation from whichever keys are there, so keys of an earlier init would outvote this one.
bool RemoveGenerationFive() {
  std::error_code ec;
  // A missing file is not an error, since ec absorbs it. The && stops at the first failed hive
  // call, so CMComponentDir is left in place when the key could not be deleted.
  std::filesystem::remove(MapWindowsPath(std::string(kComponentDir) + "\\aex32.exe"), ec);
  return HiveDeleteKey(RegRoot::LocalMachine, R"(Software\XtenderSolutions\AX)") &&
         HiveDeleteValue(RegRoot::LocalMachine, R"(Software\OTG)", "CMComponentDir");
}

bool RemoveGenerationFour() {
  return HiveDeleteKey(RegRoot::CurrentUser, R"(SOFTWARE\OTG\ApplicationXtender\Database)");
}

void WriteRegistry(Generation generation) {
  bool ok = true;
  // Each branch removes the other generation's keys before creating its own. The last branch, for
  // any Generation other than five or four, removes both sets and creates none.
  if (generation == Generation::kFive) {
    ok = RemoveGenerationFour() &&
         HiveCreateKey(RegRoot::LocalMachine, R"(Software\XtenderSolutions\AX)");
    std::string dir(kComponentDir);
    // The REG_SZ data carries its terminating NUL, so the byte is appended to the text before
    // writing.
    dir.push_back('\0');
    ok = ok && HiveWriteValue(RegRoot::LocalMachine, R"(Software\OTG)", "CMComponentDir",
                              RegValue{kRegSz, dir});
    // The component folder and aex32.exe are written only after every registry call succeeded.
    // WriteComponentFolder raises its own AdminError.
    if (ok) WriteComponentFolder();
  } else if (generation == Generation::kFour) {
    ok = RemoveGenerationFive() &&
         HiveCreateKey(RegRoot::CurrentUser, R"(SOFTWARE\OTG\ApplicationXtender\Database)");
  } else {
    ok = RemoveGenerationFive() && RemoveGenerationFour();
  }
  if (!ok)
    throw AdminError("cannot write the registry under " + (MachineDir() / "registry").string());
}

}  // namespace

void CreateInstallation(Generation generation) {
  // The database holds the users' passwords: its folder and its files admit their owner alone.
  const auto dir = detail::InstallationDir();
  std::error_code ec;
  // A failure here stops init before the old installation or the registry is touched.
  if (!MakePrivateFolder(dir))
    throw AdminError("cannot create " + dir.string() + " as a private folder");

  // Build the new database beside the old one and put it in place last, so a failure leaves
  // the previous installation as it was.
  const auto fresh = dir / "ax.db.new";
  // A leftover ax.db.new from an interrupted init would make the O_EXCL open below fail, so it is
  // removed first. The error is ignored because the file is usually absent.
  std::filesystem::remove(fresh, ec);
  {
    // Made here 0600, so SQLite takes it up as it is (its journal and log take its mode).
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw AdminError("cannot create " + fresh.string() + ": " + std::strerror(errno));
    ::close(fd);
  }
  try {
    auto store = Store::CreateNew(fresh);
    Transaction tx(*store, Transaction::kWrite);
    // The generation is stored in meta as 5, 4 or 0; 0 is stored for any Generation other than
    // five and four.
    store->Prepare("INSERT INTO meta(key, value) VALUES('generation', ?)")
        .Bind(1, std::int64_t{generation == Generation::kFive   ? 5
                              : generation == Generation::kFour ? 4
                                                                : 0})
        .Run();
    tx.Commit();
  } catch (const detail::StoreError& e) {
    std::filesystem::remove(fresh, ec);
    throw AdminError(e.what());
  }
  try {
    // The registry is written before the rename. If it throws, the new database is removed and the
    // old ax.db stays in place.
    WriteRegistry(generation);
  } catch (...) {
    std::filesystem::remove(fresh, ec);
    throw;
  }
  // The old database's journal and log must not be taken for the new one's.
  for (const char* leftover : {"ax.db-journal", "ax.db-wal", "ax.db-shm"}) {
    // Removal errors are ignored, since any of these files may be absent.
    std::filesystem::remove(dir / leftover, ec);
  }
  // std::filesystem::rename replaces an existing ax.db in one step, as both paths lie in the same
  // folder.
  std::filesystem::rename(fresh, detail::DatabasePath(), ec);
  if (ec)
    throw AdminError("cannot replace " + detail::DatabasePath().string() + ": " + ec.message());
}

void AddUser(const std::string& name, const std::string& password) {
  if (name.empty()) throw AdminError("a user needs a name");
  auto store = OpenInstallation();
  Transaction tx(*store, Transaction::kWrite);
  // The name is compared by SQL equality as given, and the password is written beside it.
  auto q = store->Prepare("SELECT 1 FROM users WHERE name = ?");
  q.Bind(1, name);
  if (q.Step()) throw AdminError("user " + name + " exists already");
  store->Prepare("INSERT INTO users(name, password) VALUES(?, ?)")
      .Bind(1, name)
      .Bind(2, password)
      .Run();
  tx.Commit();
}

std::int32_t AddApp(const std::string& name, std::optional<std::int32_t> id,
                    const std::vector<std::string>& fields) {
  // All argument checks run before the store is opened, so a bad call never touches the
  // installation.
  if (name.empty()) throw AdminError("an application needs a name");
  if (fields.empty()) throw AdminError("application " + name + " needs at least one field");
  struct Spec {
    std::string name;
    bool required;
  };
  std::vector<Spec> specs;
  std::set<std::string> seen;
  for (const auto& field : fields) {
    Spec spec{field, false};
    // A trailing '!' marks the field required and is stripped: "Amount!" becomes field Amount,
    // required. A name of just "!" is empty after stripping and is refused below.
    if (!spec.name.empty() && spec.name.back() == '!') {
      spec.name.pop_back();
      spec.required = true;
    }
    if (spec.name.empty() || spec.name.find('=') != std::string::npos) {
      throw AdminError("bad field name \"" + field + "\"");
    }
    // Duplicates are found case-insensitively, so "Acct" and "ACCT!" clash. The stored name keeps
    // the case it was given in.
    if (!seen.insert(Lower(spec.name)).second) {
      throw AdminError("field " + spec.name + " appears twice");
    }
    specs.push_back(spec);
  }
  // Ids are limited to 1..32767, the positive range of a 16-bit integer.
  if (id && (*id < 1 || *id > 32767)) throw AdminError("an application Id lies in 1..32767");

  auto store = OpenInstallation();
  Transaction tx(*store, Transaction::kWrite);
  auto byName = store->Prepare("SELECT 1 FROM apps WHERE name = ?");
  byName.Bind(1, name);
  if (byName.Step()) throw AdminError("application " + name + " exists already");
  std::int64_t newId = 0;
  if (id) {
    auto byId = store->Prepare("SELECT 1 FROM apps WHERE id = ?");
    byId.Bind(1, std::int64_t{*id});
    if (byId.Step()) throw AdminError("application Id " + std::to_string(*id) + " is in use");
    newId = *id;
  } else {
    // Without an explicit Id, the next one is one past the largest: with apps 3 and 7 the new one
    // is 8. Gaps are not reused, so once the top Id is 32767 this refuses even when lower Ids are
    // free.
    auto top = store->Prepare("SELECT coalesce(max(id), 0) + 1 FROM apps");
    top.Step();
    newId = top.Int(0);
    if (newId > 32767) throw AdminError("no application Id left; give one with --id");
  }
  store->Prepare("INSERT INTO apps(id, name) VALUES(?, ?)").Bind(1, newId).Bind(2, name).Run();
  std::int64_t number = 0;
  for (const auto& spec : specs) {
    // Fields are numbered 1, 2, ... in the order given, matching Field::Number.
    store->Prepare("INSERT INTO fields(app, number, name, required) VALUES(?, ?, ?, ?)")
        .Bind(1, newId)
        .Bind(2, ++number)
        .Bind(3, spec.name)
        .Bind(4, std::int64_t{spec.required})
        .Run();
  }
  tx.Commit();
  return static_cast<std::int32_t>(newId);
}

std::int64_t AddDocument(const std::string& app, bool readOnly, bool withIndex,
                         const std::vector<std::pair<std::string, std::string>>& values) {
  if (!withIndex && !values.empty()) {
    throw AdminError("a document without index record takes no field values");
  }
  auto store = OpenInstallation();
  Transaction tx(*store, Transaction::kWrite);
  auto a = store->Prepare("SELECT id FROM apps WHERE name = ?");
  a.Bind(1, app);
  if (!a.Step()) throw AdminError("unknown application " + app);
  const std::int64_t appId = a.Int(0);

  std::vector<std::string> fieldNames;
  auto f = store->Prepare("SELECT name FROM fields WHERE app = ? ORDER BY number");
  f.Bind(1, appId);
  while (f.Step()) fieldNames.push_back(f.Text(0));

  // given holds one slot per field, by position. Slots no pair names stay empty and are stored as
  // NULL.
  std::vector<std::optional<std::string>> given(fieldNames.size());
  for (const auto& [field, value] : values) {
    std::size_t at = fieldNames.size();
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
      // A name match is tried first, without regard to case. Only when no name matches is the key
      // read as a 1-based position, so for fields A, B, C the key "2" means B unless a field is
      // named "2".
      if (Lower(fieldNames[i]) == Lower(field)) at = i;
    }
    if (at == fieldNames.size()) {
      if (auto n = ParseWhole(field); n && *n >= 1 && *n <= std::int64_t(fieldNames.size())) {
        at = static_cast<std::size_t>(*n - 1);
      }
    }
    if (at == fieldNames.size()) throw AdminError("application " + app + " has no field " + field);
    // An empty value leaves the field NULL, and a later pair for the same field overrides an
    // earlier one.
    given[at] = value.empty() ? std::nullopt : std::optional<std::string>(value);
  }

  // committed is set whenever any pair was given, even if every value was empty.
  store->Prepare("INSERT INTO docs(app, read_only, has_index, committed) VALUES(?, ?, ?, ?)")
      .Bind(1, appId)
      .Bind(2, std::int64_t{readOnly})
      .Bind(3, std::int64_t{withIndex})
      .Bind(4, std::int64_t{!values.empty()})
      .Run();
  // The rowid of the docs row just inserted is returned as the document number.
  const std::int64_t doc = sqlite3_last_insert_rowid(store->Handle());
  // Every field gets a doc_values row, even for a document without an index record, where all are
  // NULL. value and pending start out equal.
  for (std::size_t i = 0; i < given.size(); ++i) {
    store->Prepare("INSERT INTO doc_values(doc, number, value, pending) VALUES(?, ?, ?, ?)")
        .Bind(1, doc)
        .Bind(2, static_cast<std::int64_t>(i + 1))
        .BindOptional(3, given[i])
        .BindOptional(4, given[i])
        .Run();
  }
  tx.Commit();
  return doc;
}

void SetRunning(bool running) {
  auto store = OpenInstallation();
  Transaction tx(*store, Transaction::kWrite);
  if (running) {
    store->Exec("UPDATE session SET running = 1 WHERE only = 1");
  } else {
    // Stopping also clears the user and the open document, so a later start begins with nobody
    // logged in.
    store->Exec("UPDATE session SET running = 0, user = NULL, document = NULL WHERE only = 1");
  }
  tx.Commit();
}

void SetUser(const std::optional<std::string>& user) {
  auto store = OpenInstallation();
  Transaction tx(*store, Transaction::kWrite);
  // Both logging in and logging out need a running instance.
  CheckRunning(*store);
  if (!user) {
    // Logging out closes the open document as well.
    store->Exec("UPDATE session SET user = NULL, document = NULL WHERE only = 1");
  } else {
    auto q = store->Prepare("SELECT name FROM users WHERE name = ?");
    q.Bind(1, *user);
    if (!q.Step()) throw AdminError("unknown user " + *user);
    // The name is written as read from the users row.
    store->Prepare("UPDATE session SET user = ? WHERE only = 1").Bind(1, q.Text(0)).Run();
  }
  tx.Commit();
}

void SetDocument(const std::optional<std::int64_t>& doc) {
  auto store = OpenInstallation();
  Transaction tx(*store, Transaction::kWrite);
  // Closing the document needs no running instance. Opening one needs a running instance, a
  // logged-in user and an existing document.
  if (!doc) {
    store->Exec("UPDATE session SET document = NULL WHERE only = 1");
  } else {
    CheckRunning(*store);
    auto q = store->Prepare("SELECT user IS NOT NULL FROM session WHERE only = 1");
    if (!q.Step() || q.Int(0) == 0) throw AdminError("nobody is logged in (axsim login USER)");
    CheckDocument(*store, *doc);
    store->Prepare("UPDATE session SET document = ? WHERE only = 1").Bind(1, *doc).Run();
  }
  tx.Commit();
}

void SetFault(std::int64_t doc, const std::string& member, std::int32_t number) {
  std::string canonical;
  // The member is matched case-insensitively against kFaultMembers and stored in its listed
  // spelling, so "SETINDEXVALUE" and "setindexvalue" set the same fault.
  for (auto known : detail::kFaultMembers) {
    if (Lower(known) == Lower(member)) canonical = known;
  }
  if (canonical.empty()) {
    throw AdminError("unknown member " + member +
                     " (setindexvalue, ViewDoCmd, FieldValue, Indexes or dbdocument)");
  }
  auto store = OpenInstallation();
  Transaction tx(*store, Transaction::kWrite);
  CheckDocument(*store, doc);
  // Number 0 clears the fault. Any other number is stored, with INSERT OR REPLACE replacing a row
  // it conflicts with.
  if (number == 0) {
    store->Prepare("DELETE FROM faults WHERE doc = ? AND member = ?")
        .Bind(1, doc)
        .Bind(2, canonical)
        .Run();
  } else {
    store->Prepare("INSERT OR REPLACE INTO faults(doc, member, number) VALUES(?, ?, ?)")
        .Bind(1, doc)
        .Bind(2, canonical)
        .Bind(3, std::int64_t{number})
        .Run();
  }
  tx.Commit();
}

DocumentState ShowDocument(std::int64_t doc) {
  auto store = OpenInstallation();
  // Both queries below run inside this one read transaction.
  Transaction tx(*store, Transaction::kRead);
  auto d = store->Prepare(
      "SELECT a.name, a.id, d.read_only, d.has_index, d.committed FROM docs d "
      "JOIN apps a ON a.id = d.app WHERE d.id = ?");
  d.Bind(1, doc);
  if (!d.Step()) throw AdminError("unknown document " + std::to_string(doc));
  DocumentState state;
  state.id = doc;
  state.app = d.Text(0);
  state.appId = static_cast<std::int32_t>(d.Int(1));
  state.readOnly = d.Int(2) != 0;
  state.hasIndex = d.Int(3) != 0;
  state.committed = d.Int(4) != 0;
  // The LEFT JOIN lists every field of the application, including those without a doc_values row,
  // whose value and pending come back empty.
  auto f = store->Prepare(
      "SELECT f.number, f.name, f.required, v.value, v.pending FROM fields f "
      "LEFT JOIN doc_values v ON v.doc = ? AND v.number = f.number "
      "WHERE f.app = ? ORDER BY f.number");
  f.Bind(1, doc).Bind(2, std::int64_t{state.appId});
  while (f.Step()) {
    state.fields.push_back({static_cast<std::int32_t>(f.Int(0)), f.Text(1), f.Int(2) != 0,
                            f.OptionalText(3), f.OptionalText(4)});
  }
  return state;
}

}  // namespace tq::ax
