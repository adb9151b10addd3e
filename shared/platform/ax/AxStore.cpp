// The AX stand-in's database: schema, connection, statements and transactions.
//
// Schema (texts UTF-8):
//   meta(key, value)                       "schema" = 1, "generation" = 5 | 4 | 0
//   users(name, password)                  names unique without regard to case
//   apps(id, name)                         names unique as written
//   fields(app, number, name, required)    number = position 1..n in the application
//   docs(id, app, read_only, has_index, committed)
//                                          committed: the index was ever committed
//   doc_values(doc, number, value, pending)
//                                          value: committed; pending: written since; NULL empty
//   faults(doc, member, number)            injected failures, sticky until cleared
//   session(only, running, user, document) exactly one row
#include "shared/platform/ax/AxStore.h"

#include <cstring>
#include <tuple>

#include "shared/platform/MachineDir.h"

namespace tq::ax::detail {

namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE users(name TEXT PRIMARY KEY COLLATE NOCASE, password TEXT NOT NULL);
CREATE TABLE apps(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE fields(app INTEGER NOT NULL REFERENCES apps(id), number INTEGER NOT NULL,
                    name TEXT NOT NULL, required INTEGER NOT NULL, PRIMARY KEY(app, number));
CREATE TABLE docs(id INTEGER PRIMARY KEY AUTOINCREMENT, app INTEGER NOT NULL REFERENCES apps(id),
                  read_only INTEGER NOT NULL, has_index INTEGER NOT NULL,
                  committed INTEGER NOT NULL);
CREATE TABLE doc_values(doc INTEGER NOT NULL REFERENCES docs(id), number INTEGER NOT NULL,
                        value TEXT, pending TEXT, PRIMARY KEY(doc, number));
-- The fields that must hold a value, for the check after each write of an index value.
CREATE INDEX fields_required ON fields(app, number) WHERE required <> 0;
CREATE TABLE faults(doc INTEGER NOT NULL REFERENCES docs(id), member TEXT NOT NULL,
                    number INTEGER NOT NULL, PRIMARY KEY(doc, member));
CREATE TABLE session(only INTEGER PRIMARY KEY CHECK(only = 1), running INTEGER NOT NULL,
                     user TEXT, document INTEGER);
INSERT INTO session(only, running, user, document) VALUES(1, 0, NULL, NULL);
INSERT INTO meta(key, value) VALUES('schema', 1);
)sql";

sqlite3* OpenRaw(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw StoreError("cannot open " + path.string() + ": " + message);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  // A commit is visible to every other connection at once either way; waiting for the disk
  // on each one made every member call cost a disk flush. With the write-ahead log a commit
  // is still never half applied, only the last ones may be lost if the machine goes down.
  sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  return db;
}

}  // namespace

// The user's own AX stand-in over one the machine layer holds.
std::filesystem::path InstallationDir() { return LayerPath("ax"); }
std::filesystem::path DatabasePath() { return InstallationDir() / "ax.db"; }

std::unique_ptr<Store> Store::OpenExisting(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::unique_ptr<Store> store(new Store(OpenRaw(path, SQLITE_OPEN_READWRITE)));
  Statement probe = store->Prepare("SELECT count(*) FROM sqlite_master WHERE name = 'session'");
  if (!probe.Step() || probe.Int(0) == 0) return nullptr;
  return store;
}

std::unique_ptr<Store> Store::CreateNew(const std::filesystem::path& path) {
  std::unique_ptr<Store> store(
      new Store(OpenRaw(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)));
  store->Exec("PRAGMA journal_mode = WAL");  // kept in the file for every later connection
  Transaction tx(*store, Transaction::kWrite);
  store->Exec(kSchema);
  tx.Commit();
  return store;
}

Store::~Store() {
  for (auto& [sql, prepared] : prepared_) sqlite3_finalize(prepared.stmt);
  sqlite3_close(db_);
}

void Store::Fail(const char* what) const {
  throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void Store::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("AX database");
}

Statement Store::Prepare(const char* sql) {
  auto [it, added] = prepared_.try_emplace(sql);
  if (!added && !it->second.inUse && std::strcmp(sqlite3_sql(it->second.stmt), sql) != 0) {
    // Another text at the address of an earlier one: the statement kept is not this one.
    sqlite3_finalize(it->second.stmt);
    prepared_.erase(it);
    std::tie(it, added) = prepared_.try_emplace(sql);
  }
  Prepared& prepared = it->second;
  sqlite3_stmt* stmt = nullptr;
  if (!added && !prepared.inUse) {
    prepared.inUse = true;
    return Statement(*this, prepared.stmt, &prepared.inUse);
  }
  if (!added) {  // in use (or another text in use at this address): a statement of its own
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail("AX database");
    return Statement(*this, stmt);
  }
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    prepared_.erase(it);
    Fail("AX database");
  }
  prepared.stmt = stmt;
  prepared.inUse = true;
  return Statement(*this, stmt, &prepared.inUse);
}

Statement::~Statement() {
  if (inUse_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *inUse_ = false;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) store_->Fail("AX database");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view utf8) {
  if (sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    store_->Fail("AX database");
  }
  return *this;
}

Statement& Statement::BindOptional(int index, const std::optional<std::string>& utf8) {
  if (utf8) return Bind(index, std::string_view(*utf8));
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) store_->Fail("AX database");
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  store_->Fail("AX database");
}

void Statement::Run() {
  while (Step()) {
  }
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::OptionalText(int column) const {
  if (IsNull(column)) return std::nullopt;
  return Text(column);
}

Transaction::Transaction(Store& store, Kind kind) : store_(store) {
  store_.Prepare(kind == kWrite ? "BEGIN IMMEDIATE" : "BEGIN").Run();
}

Transaction::~Transaction() {
  if (!open_) return;
  // Read-only calls end here too, so this is the common way out, not only the failing one.
  try {
    store_.Prepare("ROLLBACK").Run();
  } catch (const StoreError&) {
    sqlite3_exec(store_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::Commit() {
  store_.Prepare("COMMIT").Run();
  open_ = false;
}

}  // namespace tq::ax::detail
