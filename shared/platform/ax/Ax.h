// The imaging system's automation objects, as the programs call them: the running instance
// ("ApplicationXtender.Application") for the runner and the database object
// ("ApplicationXtender.Database") for the configuration program. On Linux they are served by
// the AX stand-in over <machine dir>/ax/ax.db, administered with `axsim`.
//
// Objects are handles: small copyable values sharing the object; dropping the last copy
// releases it. A handle behaves like a VB object variable:
//   - default-constructed, it was never obtained: every member raises 424 "Object required";
//   - a member that gives no object (activedocument with no document open) gives Nothing:
//     every member of Nothing raises 91 "Object variable or With block variable not set".
// Members of a document or an index that no longer exists (the document was closed, the
// index record is missing) raise 91 as well. Once the instance has been stopped, members of
// objects taken from it raise -2147023174 "The RPC server is unavailable.".
// Texts passed in and out are ANSI code page bytes. Every error is a tq::ComError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/platform/ComError.h"
#include "shared/platform/Value.h"

namespace tq::ax {

// Error numbers raised by the stand-in beyond those in tq::err.
namespace err {
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kAccessDenied = -2147024891;       // E_ACCESSDENIED, 0x80070005
inline constexpr std::int32_t kServerUnavailable = -2147023174;  // RPC_S_SERVER_UNAVAILABLE
inline constexpr std::int32_t kSettingsNotLoaded = -2147220991;  // 0x80040201
inline constexpr std::int32_t kLoginRefused = -2147220990;       // 0x80040202
inline constexpr std::int32_t kNotConnected = -2147220989;       // 0x80040203
}  // namespace err

// The description that goes with an error number ("Automation error" for numbers the
// stand-in does not name).
std::string DescribeError(std::int32_t number);

namespace detail {
struct Shared;
struct AppData;
struct Snapshot;
struct DatabaseState;

// What every handle has in common: the object it refers to, or none.
class HandleBase {
 public:
  // True for Nothing and for a handle never obtained.
  bool IsNothing() const noexcept { return !shared_; }

 protected:
  HandleBase() = default;
  // An object handed out by the stand-in; a null shared is Nothing.
  explicit HandleBase(std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), obtained_(true) {}
  // Throws 424 (never obtained) or 91 (Nothing) when there is no object.
  Shared& Get(const char* member) const;

  std::shared_ptr<Shared> shared_;
  bool obtained_ = false;
};
}  // namespace detail

// ---- Running instance ----------------------------------------------------------------------

// An index field of an application: Number is its 1-based position.
class Field : public detail::HandleBase {
 public:
  Field() = default;
  std::int32_t Number() const;
  std::string Name() const;

 private:
  friend class FieldList;
  Field(std::shared_ptr<detail::Shared> shared, const detail::AppData* app, std::int32_t number);
  const detail::AppData* app_ = nullptr;  // kept alive with the handle's own reference
  std::int32_t number_ = 0;
};

class FieldList : public detail::HandleBase {
 public:
  FieldList() = default;
  std::int32_t Count() const;
  Field Item(std::int32_t j) const;  // 1..Count; otherwise raises 9

 private:
  friend class DbApplication;
  FieldList(std::shared_ptr<detail::Shared> shared, std::shared_ptr<const detail::AppData> app);
  // The list and its fields hold one reference, which keeps both the instance and the
  // application's field list alive: a program walks the list field by field, and each field
  // handle then costs one reference instead of two.
  const detail::AppData* app_ = nullptr;
};

class DbApplication : public detail::HandleBase {
 public:
  DbApplication() = default;
  FieldList Fields() const;

 private:
  friend class UiApp;
  DbApplication(std::shared_ptr<detail::Shared> shared, std::shared_ptr<const detail::AppData> app);
  std::shared_ptr<const detail::AppData> app_;
};

// An entry of the instance's application list, as it stood when the list was taken.
class UiApp : public detail::HandleBase {
 public:
  UiApp() = default;
  std::string Name() const;
  std::int32_t Id() const;
  DbApplication dbapplication() const;

 private:
  friend class UiAppList;
  UiApp(std::shared_ptr<detail::Shared> shared, std::shared_ptr<const detail::AppData> app);
  std::shared_ptr<const detail::AppData> app_;
};

class UiAppList : public detail::HandleBase {
 public:
  UiAppList() = default;
  std::int32_t Count() const;
  UiApp Item(std::int32_t i) const;  // 1..Count; otherwise raises 9

 private:
  friend class Application;
  UiAppList(std::shared_ptr<detail::Shared> shared, std::shared_ptr<const detail::Snapshot> apps);
  std::shared_ptr<const detail::Snapshot> apps_;
};

// The index record of a document. FieldValue gives the committed value of field n, as text,
// or Null when the field is empty; n outside 1..field count raises 9; a missing record 91.
class IndexRecord : public detail::HandleBase {
 public:
  IndexRecord() = default;
  Value FieldValue(std::int16_t n) const;

 private:
  friend class IndexList;
  IndexRecord(std::shared_ptr<detail::Shared> shared, std::int64_t doc);
  std::int64_t doc_ = 0;
};

// A document's index list: one record once the document has an index, none before.
class IndexList : public detail::HandleBase {
 public:
  IndexList() = default;
  std::int32_t Count() const;
  IndexRecord Item(std::int32_t i) const;   // i must be 1 and a record must exist; else 9
  IndexRecord Index(std::int32_t i) const;  // the same record, by its position

 private:
  friend class DbDocument;
  IndexList(std::shared_ptr<detail::Shared> shared, std::int64_t doc);
  std::int64_t doc_ = 0;
};

// The application a document belongs to, as the document names it.
class DocumentApp : public detail::HandleBase {
 public:
  DocumentApp() = default;
  std::string Name() const;

 private:
  friend class DbDocument;
  DocumentApp(std::shared_ptr<detail::Shared> shared, std::int64_t doc);
  std::int64_t doc_ = 0;
};

// The stored side of a document. Its members raise 91 once the document no longer exists.
class DbDocument : public detail::HandleBase {
 public:
  DbDocument() = default;
  bool ReadWrite() const;
  // The document's number in its application.
  std::int64_t DocId() const;
  DocumentApp App() const;
  IndexList Indexes() const;

 private:
  friend class Document;
  DbDocument(std::shared_ptr<detail::Shared> shared, std::int64_t doc);
  std::int64_t doc_ = 0;
};

// The document open in the instance. Its members raise 91 once it is no longer open.
class Document : public detail::HandleBase {
 public:
  Document() = default;
  DbDocument dbdocument() const;
  // (5, 6): creates the index record of a document that has none, otherwise commits the
  // pending values. Other commands do nothing. A read-only document raises E_ACCESSDENIED.
  void ViewDoCmd(std::int16_t command, std::int16_t option) const;
  // Writes the pending value of the field at position (1..field count, else 9); an empty
  // text empties the field. Raises 91 when the document has no index record, E_ACCESSDENIED
  // when it is read-only, and -2147024809 (the value is kept) when, after the write, a
  // required field of a document whose index was never committed is still empty.
  void setindexvalue(std::int32_t position, std::string_view value) const;

 private:
  friend class Application;
  Document(std::shared_ptr<detail::Shared> shared, std::int64_t doc);
  std::int64_t doc_ = 0;
};

class Application : public detail::HandleBase {
 public:
  Application() = default;
  bool LoggedIn() const;
  // Nothing when no document is open.
  Document activedocument() const;
  UiAppList uiappls() const;

 private:
  friend Application AttachApplication();
  explicit Application(std::shared_ptr<detail::Shared> shared);
};

// Attaches to the running instance. Gives Nothing (never throws) when there is no
// installation or the instance is not running.
Application AttachApplication();

// ---- Database object -----------------------------------------------------------------------

// An application as the database object lists it. Fields().Item(i) is the name of field i.
class AppFields {
 public:
  std::int32_t Count() const;
  std::string Item(std::int32_t i) const;  // 1..Count; otherwise raises 9

 private:
  friend class App;
  explicit AppFields(std::shared_ptr<const detail::AppData> app) : app_(std::move(app)) {}
  std::shared_ptr<const detail::AppData> app_;
};

class App {
 public:
  std::string Name() const;
  std::int32_t Id() const;
  AppFields Fields() const;

 private:
  friend class AppList;
  explicit App(std::shared_ptr<const detail::AppData> app) : app_(std::move(app)) {}
  std::shared_ptr<const detail::AppData> app_;
};

// The applications, in order of Id, as they stood when Apps was called.
class AppList {
 public:
  std::int32_t Count() const;
  App Item(std::int32_t i) const;       // 1..Count; otherwise raises 9
  App ItemById(std::int32_t id) const;  // an unknown Id raises 9
  std::vector<App> Items() const;       // for range loops

 private:
  friend class Database;
  explicit AppList(std::shared_ptr<const detail::Snapshot> apps) : apps_(std::move(apps)) {}
  std::shared_ptr<const detail::Snapshot> apps_;
};

// How many times Database::Login has been called in this process, refused logins included.
// Each one is a round trip to the installation, so tests and benchmarks watch this number.
std::int64_t DatabaseLoginCount();

class Database {
 public:
  Database() = default;  // never obtained: members raise 424
  // Raises 429 when there is no installation.
  static Database Create();

  void RegistryKey(std::string_view key);
  std::string RegistryKey() const;
  void LoadDXSettings(std::string_view path);
  std::string DXSettings() const;  // the path given to LoadDXSettings, empty before
  // Raises kSettingsNotLoaded before LoadDXSettings, kLoginRefused for an unknown user or a
  // wrong password (Connected stays 0).
  void Login(std::string_view user, std::string_view password);
  std::int16_t Connected() const;  // -1 after a good login, 0 otherwise
  // Raises kNotConnected before a good login.
  AppList Apps() const;

 private:
  explicit Database(std::shared_ptr<detail::DatabaseState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::DatabaseState> state_;
};

}  // namespace tq::ax
