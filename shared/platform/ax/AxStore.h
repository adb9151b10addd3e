// The AX stand-in's installation: one SQLite database, <machine dir>/ax/ax.db, shared by the
// automation objects (Ax.h) and the administration routines behind `axsim` (AxAdmin.h).
// Internal to the stand-in. Texts in the database are UTF-8. Every call of an automation
// member is one short transaction; a busy database is waited for up to five seconds, so a
// program and axsim can use the same installation at once. The database keeps a write-ahead
// log (ax.db-wal, ax.db-shm beside it) and commits without waiting for the disk.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tq::ax::detail {

std::filesystem::path InstallationDir();  // <machine dir>/ax
std::filesystem::path DatabasePath();     // <machine dir>/ax/ax.db

// Raised by the store for SQLite failures; callers translate it into their own error form.
class StoreError : public std::exception {
 public:
  explicit StoreError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class Statement;

// An open connection to an installation's database (move-only, closed on destruction).
class Store {
 public:
  // Opens an existing installation; nothing when the database file is missing or is not an
  // installation (no schema). Throws StoreError when the file cannot be read.
  static std::unique_ptr<Store> OpenExisting(const std::filesystem::path& path);
  // Creates a new, empty installation database at path (the file must not exist).
  static std::unique_ptr<Store> CreateNew(const std::filesystem::path& path);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  void Exec(const char* sql);
  // The statement for `sql`, prepared once per store and kept: member calls run the same few
  // statements over and over. A statement still in use is prepared anew for the second user.
  Statement Prepare(const char* sql);
  sqlite3* Handle() const { return db_; }
  [[noreturn]] void Fail(const char* what) const;

 private:
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  explicit Store(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  // By the text's address: member calls pass literals, so the same statement comes with the
  // same address; the text is compared on every hit all the same. Elements stay put when the
  // map grows.
  std::unordered_map<const char*, Prepared> prepared_;
};

// One prepared statement. Parameters are 1-based, columns 0-based, as in SQLite. One that the
// store keeps (`inUse` its flag there) is reset and handed back on destruction, not finalized.
class Statement {
 public:
  Statement(const Store& store, sqlite3_stmt* stmt, bool* inUse = nullptr)
      : store_(&store), stmt_(stmt), inUse_(inUse) {}
  Statement(Statement&& other) noexcept
      : store_(other.store_), stmt_(other.stmt_), inUse_(other.inUse_) {
    other.stmt_ = nullptr;
    other.inUse_ = nullptr;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view utf8);
  Statement& BindOptional(int index, const std::optional<std::string>& utf8);  // nothing: NULL
  // True while a row is available; false when done.
  bool Step();
  // Runs to completion (for statements that return no rows).
  void Run();
  std::int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::string Text(int column) const;
  std::optional<std::string> OptionalText(int column) const;  // NULL: nothing

 private:
  const Store* store_;
  sqlite3_stmt* stmt_;
  bool* inUse_;
};

// A transaction over the whole call. Writers take the write lock at once (BEGIN IMMEDIATE), so
// a busy database is waited for up front instead of failing when a read turns into a write.
// Rolls back unless committed.
class Transaction {
 public:
  enum Kind { kRead, kWrite };
  Transaction(Store& store, Kind kind);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Store& store_;
  bool open_ = true;
};

// The member names under which faults are injected, as automation names them.
inline constexpr std::string_view kFaultMembers[] = {"setindexvalue", "ViewDoCmd", "FieldValue",
                                                     "Indexes", "dbdocument"};

}  // namespace tq::ax::detail
