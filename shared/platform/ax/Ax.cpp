// The automation objects of the AX stand-in, served from the installation database. Handles
// keep only the document id; every member reads the database anew in one short transaction,
// so a change made by axsim meanwhile (document closed, instance stopped, fault injected) is
// seen by the next call.
#include "shared/platform/ax/Ax.h"

#include <atomic>
#include <utility>

#include "shared/platform/AnsiText.h"
#include "shared/platform/ax/AxStore.h"

namespace tq::ax {

namespace detail {

// The store shared by every handle that came from one attach. Handles hold it through shared_ptr,
// so the store stays open until the last handle is gone.
struct Shared {
  std::unique_ptr<Store> store;
};

struct FieldData {
  std::string name;  // ANSI
  bool required = false;
};

// Filled by LoadApps with fields in order of their number. Field and FieldList use a field's
// 1-based position in this vector as its number.
struct AppData {
  std::int32_t id = 0;
  std::string name;  // ANSI
  std::vector<FieldData> fields;
};

// Applications as read at one moment. Lists and applications read from this snapshot and never
// read the database again, unlike the document members.
struct Snapshot {
  std::vector<std::shared_ptr<const AppData>> apps;
};

// Each Database object's own state: LoadDXSettings sets settingsLoaded, and Login sets connected.
struct DatabaseState {
  std::unique_ptr<Store> store;
  std::string registryKey;
  std::string dxSettings;
  bool settingsLoaded = false;
  bool connected = false;
};

}  // namespace detail

namespace {

constexpr const char* kAppSource = "ApplicationXtender.Application";
constexpr const char* kDbSource = "ApplicationXtender.Database";

// The description comes from DescribeError, so a number and its text always agree.
[[noreturn]] void Raise(std::int32_t number, const char* source) {
  throw ComError(number, DescribeError(number), source);
}

// Runs one member call; failures of the database itself surface as E_FAIL.
template <class F>
auto Call(const char* source, F&& body) -> decltype(body()) {
  // Only StoreError is translated. A ComError raised inside the body passes through with its own
  // number, and the database's message is converted to ANSI text.
  try {
    return body();
  } catch (const detail::StoreError& e) {
    throw ComError(tq::err::kUnspecified, Utf8ToAnsi(e.what()), source);
  }
}

void CheckRunning(detail::Store& store) {
  // A missing session row counts the same as a stopped instance.
  auto q = store.Prepare("SELECT running FROM session WHERE only = 1");
  if (!q.Step() || q.Int(0) == 0) Raise(err::kServerUnavailable, kAppSource);
}

struct DocRow {
  bool readOnly = false;
  bool hasIndex = false;
  bool committed = false;
  std::int64_t app = 0;
};

// The document's row; raises 91 when the document no longer exists.
DocRow LoadDoc(detail::Store& store, std::int64_t doc) {
  auto q = store.Prepare("SELECT read_only, has_index, committed, app FROM docs WHERE id = ?");
  q.Bind(1, doc);
  if (!q.Step()) Raise(tq::err::kObjectVariableNotSet, kAppSource);
  return DocRow{q.Int(0) != 0, q.Int(1) != 0, q.Int(2) != 0, q.Int(3)};
}

// The document's row, for members of the open document: raises 91 once it was closed.
DocRow LoadOpenDoc(detail::Store& store, std::int64_t doc) {
  // A NULL session document means no document is open, and it raises the same error as another
  // document being open.
  auto q = store.Prepare("SELECT document FROM session WHERE only = 1");
  if (!q.Step() || q.IsNull(0) || q.Int(0) != doc)
    Raise(tq::err::kObjectVariableNotSet, kAppSource);
  return LoadDoc(store, doc);
}

// An injected fault stays until axsim clears it, so every call of the member raises it.
void CheckFault(detail::Store& store, std::int64_t doc, std::string_view member) {
  // A stored number of 0 counts as no fault.
  auto q = store.Prepare("SELECT number FROM faults WHERE doc = ? AND member = ?");
  q.Bind(1, doc).Bind(2, member);
  if (q.Step() && q.Int(0) != 0) Raise(static_cast<std::int32_t>(q.Int(0)), kAppSource);
}

// What one member call of a document needs to know, read in one statement: the session, the
// document's row, the fault injected for the member, and for a field position whether the
// application has that field and what the document's index holds there. Members that run
// several times per document (setindexvalue, FieldValue) ask this once instead of each
// question in a statement of its own.
struct DocCall {
  bool running = false;
  bool isOpenDocument = false;  // the session's document is this one
  std::optional<DocRow> doc;    // nothing: the document no longer exists
  std::int64_t fault = 0;       // 0: none injected
  bool hasField = false;
  bool hasValue = false;  // the index has a row for the position
  std::optional<std::string> value;
};

DocCall LoadDocCall(detail::Store& store, std::int64_t doc, std::string_view member,
                    std::int64_t position) {
  // ?1 is the document, ?2 the member and ?3 the field position. The LEFT JOINs keep a row when
  // the document, the field or the value is missing, and the fault subquery yields NULL when none
  // is injected.
  auto q = store.Prepare(
      "SELECT s.running, s.document IS NOT NULL AND s.document = ?1, d.id IS NOT NULL, "
      "d.read_only, d.has_index, d.committed, d.app, "
      "(SELECT number FROM faults WHERE doc = ?1 AND member = ?2), "
      "f.number IS NOT NULL, v.doc IS NOT NULL, v.value "
      "FROM session s LEFT JOIN docs d ON d.id = ?1 "
      "LEFT JOIN fields f ON f.app = d.app AND f.number = ?3 "
      "LEFT JOIN doc_values v ON v.doc = d.id AND v.number = ?3 "
      "WHERE s.only = 1");
  q.Bind(1, doc).Bind(2, member).Bind(3, position);
  DocCall call;
  // Without a session row every flag stays false, so the caller raises "server unavailable".
  if (!q.Step()) return call;
  call.running = q.Int(0) != 0;
  call.isOpenDocument = q.Int(1) != 0;
  // The d.id test tells a missing document from a present one whose columns are all 0.
  if (q.Int(2) != 0) call.doc = DocRow{q.Int(3) != 0, q.Int(4) != 0, q.Int(5) != 0, q.Int(6)};
  call.fault = q.IsNull(7) ? 0 : q.Int(7);
  call.hasField = q.Int(8) != 0;
  call.hasValue = q.Int(9) != 0;
  // This is empty both when the index has no row and when the row's value is NULL; hasValue tells
  // the two apart.
  call.value = q.OptionalText(10);
  return call;
}

// One extra statement per application reads its fields, ordered by number. The caller's
// transaction keeps everything from one moment.
std::shared_ptr<const detail::Snapshot> LoadApps(detail::Store& store) {
  auto snapshot = std::make_shared<detail::Snapshot>();
  auto apps = store.Prepare("SELECT id, name FROM apps ORDER BY id");
  while (apps.Step()) {
    auto app = std::make_shared<detail::AppData>();
    app->id = static_cast<std::int32_t>(apps.Int(0));
    app->name = Utf8ToAnsi(apps.Text(1));
    auto f = store.Prepare("SELECT name, required FROM fields WHERE app = ? ORDER BY number");
    f.Bind(1, apps.Int(0));
    while (f.Step()) app->fields.push_back({Utf8ToAnsi(f.Text(0)), f.Int(1) != 0});
    snapshot->apps.push_back(std::move(app));
  }
  return snapshot;
}

// Positions are 1-based: with three applications, i = 3 gives apps[2], while 0 or 4 raises
// "subscript out of range" under the given source.
const detail::AppData& AppAt(const detail::Snapshot& s, std::int32_t i, const char* source) {
  if (i < 1 || static_cast<std::size_t>(i) > s.apps.size())
    Raise(err::kSubscriptOutOfRange, source);
  return *s.apps[static_cast<std::size_t>(i - 1)];
}

}  // namespace

std::string DescribeError(std::int32_t number) {
  switch (number) {
    case err::kSubscriptOutOfRange:
      return "Subscript out of range";
    case tq::err::kObjectVariableNotSet:
      return "Object variable or With block variable not set";
    case tq::err::kObjectRequired:
      return "Object required";
    case tq::err::kCannotCreateObject:
      return "ActiveX component can't create object";
    case tq::err::kMemberNotSupported:
      return "Object doesn't support this property or method";
    case tq::err::kInvalidArgument:
      return "The parameter is incorrect.";
    case err::kAccessDenied:
      return "Access is denied.";
    case err::kServerUnavailable:
      return "The RPC server is unavailable.";
    case err::kSettingsNotLoaded:
      return "The DiskExtender settings have not been loaded.";
    case err::kLoginRefused:
      return "Invalid user name or password.";
    case err::kNotConnected:
      return "Not logged in.";
    default:
      break;
  }
  // Numbers outside 1 to 65535 get the general "Automation error" text.
  if (number > 0 && number < 65536) return "Application-defined or object-defined error";
  return "Automation error";
}

detail::Shared& detail::HandleBase::Get(const char*) const {
  if (!shared_) {
    // A handle without an instance raises "object variable not set" when obtained_ is set,
    // otherwise "object required". The member name passed in is not used.
    Raise(obtained_ ? tq::err::kObjectVariableNotSet : tq::err::kObjectRequired, kAppSource);
  }
  return *shared_;
}

// ---- Application side -----------------------------------------------------------------------

Application AttachApplication() {
  // Every failure is answered with an empty Application rather than an exception: no database, no
  // running session, or an error of the store.
  try {
    auto store = detail::Store::OpenExisting(detail::DatabasePath());
    if (!store) return Application(nullptr);
    {
      // The block ends the read transaction before the handle is returned.
      detail::Transaction tx(*store, detail::Transaction::kRead);
      auto q = store->Prepare("SELECT running FROM session WHERE only = 1");
      if (!q.Step() || q.Int(0) == 0) return Application(nullptr);
    }
    return Application(std::make_shared<detail::Shared>(detail::Shared{std::move(store)}));
  } catch (const detail::StoreError&) {
    return Application(nullptr);
  }
}

Application::Application(std::shared_ptr<detail::Shared> shared) : HandleBase(std::move(shared)) {}

bool Application::LoggedIn() const {
  auto& store = *Get("LoggedIn").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    auto q = store.Prepare("SELECT user IS NOT NULL FROM session WHERE only = 1");
    return q.Step() && q.Int(0) != 0;
  });
}

Document Application::activedocument() const {
  auto& store = *Get("activedocument").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    auto q = store.Prepare("SELECT document FROM session WHERE only = 1");
    // With no open document the result is an empty handle, and its members then raise through Get.
    if (!q.Step() || q.IsNull(0)) return Document(nullptr, 0);
    return Document(shared_, q.Int(0));
  });
}

UiAppList Application::uiappls() const {
  auto& store = *Get("uiappls").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    // The application list is a snapshot taken now; applications added or changed later are not
    // seen through it.
    return UiAppList(shared_, LoadApps(store));
  });
}

Document::Document(std::shared_ptr<detail::Shared> shared, std::int64_t doc)
    : HandleBase(std::move(shared)), doc_(doc) {}

DbDocument Document::dbdocument() const {
  auto& store = *Get("dbdocument").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    // Checks run in a fixed order: instance running, then this document still open, then an
    // injected fault.
    LoadOpenDoc(store, doc_);
    CheckFault(store, doc_, "dbdocument");
    return DbDocument(shared_, doc_);
  });
}

void Document::ViewDoCmd(std::int16_t command, std::int16_t option) const {
  auto& store = *Get("ViewDoCmd").store;
  Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kWrite);
    CheckRunning(store);
    const DocRow row = LoadOpenDoc(store, doc_);
    CheckFault(store, doc_, "ViewDoCmd");
    // Only command 5 with option 6 changes anything. Other pairs pass the same checks and return
    // without committing.
    if (command != 5 || option != 6) return;
    if (row.readOnly) Raise(err::kAccessDenied, kAppSource);
    // The first such call only creates the index. Later calls copy each pending value into value
    // and mark the document committed.
    if (!row.hasIndex) {
      store.Prepare("UPDATE docs SET has_index = 1 WHERE id = ?").Bind(1, doc_).Run();
    } else {
      store.Prepare("UPDATE doc_values SET value = pending WHERE doc = ?").Bind(1, doc_).Run();
      store.Prepare("UPDATE docs SET committed = 1 WHERE id = ?").Bind(1, doc_).Run();
    }
    tx.Commit();
  });
}

void Document::setindexvalue(std::int32_t position, std::string_view value) const {
  auto& store = *Get("setindexvalue").store;
  Call(kAppSource, [&] {
    bool requiredEmpty = false;
    {
      detail::Transaction tx(store, detail::Transaction::kWrite);
      // The checks below run in the same order as for the other members, then read-only, index
      // present and field known, each with its own error.
      const DocCall call = LoadDocCall(store, doc_, "setindexvalue", position);
      if (!call.running) Raise(err::kServerUnavailable, kAppSource);
      if (!call.isOpenDocument || !call.doc) Raise(tq::err::kObjectVariableNotSet, kAppSource);
      const DocRow& row = *call.doc;
      if (call.fault != 0) Raise(static_cast<std::int32_t>(call.fault), kAppSource);
      if (row.readOnly) Raise(err::kAccessDenied, kAppSource);
      if (!row.hasIndex) Raise(tq::err::kObjectVariableNotSet, kAppSource);
      if (!call.hasField) Raise(err::kSubscriptOutOfRange, kAppSource);
      std::optional<std::string> stored;
      // An empty text is stored as a NULL pending value.
      if (!value.empty()) stored = AnsiToUtf8(value);
      // Only an existing doc_values row for the position is updated; if there is none, the
      // statement changes nothing.
      store.Prepare("UPDATE doc_values SET pending = ? WHERE doc = ? AND number = ?")
          .BindOptional(1, stored)
          .Bind(2, doc_)
          .Bind(3, position)
          .Run();
      // Until the document is committed, required fields with no pending value are counted. With
      // required fields 1 and 3 and only field 1 set, the count is 1 and "invalid argument" is
      // raised.
      if (!row.committed) {
        auto q = store.Prepare(
            "SELECT count(*) FROM fields f JOIN doc_values v ON v.doc = ? AND v.number = f.number "
            "WHERE f.app = ? AND f.required <> 0 AND v.pending IS NULL");
        q.Bind(1, doc_).Bind(2, row.app);
        requiredEmpty = q.Step() && q.Int(0) > 0;
      }
      // The commit comes before the raise below, so the value written stays even when the call
      // reports an error.
      tx.Commit();
    }
    // The write stands; the instance only refuses to accept the index as it is.
    if (requiredEmpty) Raise(tq::err::kInvalidArgument, kAppSource);
  });
}

DbDocument::DbDocument(std::shared_ptr<detail::Shared> shared, std::int64_t doc)
    : HandleBase(std::move(shared)), doc_(doc) {}

bool DbDocument::ReadWrite() const {
  auto& store = *Get("ReadWrite").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    // LoadDoc, not LoadOpenDoc: this answers for a document that is no longer the open one, as
    // long as its row exists.
    return !LoadDoc(store, doc_).readOnly;
  });
}

std::int64_t DbDocument::DocId() const {
  auto& store = *Get("DocId").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    // Called only so that a removed document raises; the id itself is the one held by the handle.
    LoadDoc(store, doc_);
    return doc_;
  });
}

DocumentApp DbDocument::App() const {
  auto& store = *Get("App").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    LoadDoc(store, doc_);
    return DocumentApp(shared_, doc_);
  });
}

IndexList DbDocument::Indexes() const {
  auto& store = *Get("Indexes").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    LoadDoc(store, doc_);
    CheckFault(store, doc_, "Indexes");
    return IndexList(shared_, doc_);
  });
}

DocumentApp::DocumentApp(std::shared_ptr<detail::Shared> shared, std::int64_t doc)
    : HandleBase(std::move(shared)), doc_(doc) {}

std::string DocumentApp::Name() const {
  auto& store = *Get("Name").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    // A missing document, or a document whose application row is gone, yields no row and raises
    // "object variable not set".
    auto q = store.Prepare("SELECT a.name FROM docs d JOIN apps a ON a.id = d.app WHERE d.id = ?");
    q.Bind(1, doc_);
    if (!q.Step()) Raise(tq::err::kObjectVariableNotSet, kAppSource);
    return Utf8ToAnsi(q.Text(0));
  });
}

IndexList::IndexList(std::shared_ptr<detail::Shared> shared, std::int64_t doc)
    : HandleBase(std::move(shared)), doc_(doc) {}

std::int32_t IndexList::Count() const {
  auto& store = *Get("Count").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    // A document has at most one index record, so the count is 0 or 1.
    return LoadDoc(store, doc_).hasIndex ? 1 : 0;
  });
}

IndexRecord IndexList::Item(std::int32_t i) const {
  auto& store = *Get("Item").store;
  return Call(kAppSource, [&] {
    detail::Transaction tx(store, detail::Transaction::kRead);
    CheckRunning(store);
    // 1 is the only valid position, and only once the document has an index.
    if (i != 1 || !LoadDoc(store, doc_).hasIndex) Raise(err::kSubscriptOutOfRange, kAppSource);
    return IndexRecord(shared_, doc_);
  });
}

// The same as Item.
IndexRecord IndexList::Index(std::int32_t i) const { return Item(i); }

IndexRecord::IndexRecord(std::shared_ptr<detail::Shared> shared, std::int64_t doc)
    : HandleBase(std::move(shared)), doc_(doc) {}

Value IndexRecord::FieldValue(std::int16_t n) const {
  auto& store = *Get("FieldValue").store;
  return Call(kAppSource, [&]() -> Value {
    // One statement reads all it needs from one moment of the database.
    const DocCall call = LoadDocCall(store, doc_, "FieldValue", n);
    if (!call.running) Raise(err::kServerUnavailable, kAppSource);
    if (!call.doc || !call.doc->hasIndex) Raise(tq::err::kObjectVariableNotSet, kAppSource);
    if (call.fault != 0) Raise(static_cast<std::int32_t>(call.fault), kAppSource);
    // A position below 1, or one with no row in the index, is out of range.
    if (n < 1 || !call.hasValue) Raise(err::kSubscriptOutOfRange, kAppSource);
    // A NULL stored value comes back as Null, not as an empty text.
    if (!call.value) return NullValue{};
    return Utf8ToAnsi(*call.value);
  });
}

UiAppList::UiAppList(std::shared_ptr<detail::Shared> shared,
                     std::shared_ptr<const detail::Snapshot> apps)
    : HandleBase(std::move(shared)), apps_(std::move(apps)) {}

std::int32_t UiAppList::Count() const {
  // Get is called only to reject an empty handle; the count comes from the snapshot.
  Get("Count");
  return static_cast<std::int32_t>(apps_->apps.size());
}

UiApp UiAppList::Item(std::int32_t i) const {
  Get("Item");
  // Checks the position and raises when it is out of range; the line below repeats the indexing.
  AppAt(*apps_, i, kAppSource);
  return UiApp(shared_, apps_->apps[static_cast<std::size_t>(i - 1)]);
}

UiApp::UiApp(std::shared_ptr<detail::Shared> shared, std::shared_ptr<const detail::AppData> app)
    : HandleBase(std::move(shared)), app_(std::move(app)) {}

std::string UiApp::Name() const {
  Get("Name");
  return app_->name;
}

std::int32_t UiApp::Id() const {
  Get("Id");
  return app_->id;
}

DbApplication UiApp::dbapplication() const {
  Get("dbapplication");
  return DbApplication(shared_, app_);
}

DbApplication::DbApplication(std::shared_ptr<detail::Shared> shared,
                             std::shared_ptr<const detail::AppData> app)
    : HandleBase(std::move(shared)), app_(std::move(app)) {}

FieldList DbApplication::Fields() const {
  Get("Fields");
  return FieldList(shared_, app_);
}

namespace {

// What a field list's handles share: the instance and the application's fields.
struct FieldSource {
  std::shared_ptr<detail::Shared> shared;
  std::shared_ptr<const detail::AppData> app;
};

// A reference to the instance that also owns `app`.
std::shared_ptr<detail::Shared> SharedWith(std::shared_ptr<detail::Shared> shared,
                                           std::shared_ptr<const detail::AppData> app) {
  // The aliasing constructor gives a pointer to the instance that also owns the FieldSource, so
  // both the instance and the AppData stay alive while any copy lives.
  auto source = std::make_shared<FieldSource>(FieldSource{std::move(shared), std::move(app)});
  detail::Shared* instance = source->shared.get();
  return std::shared_ptr<detail::Shared>(std::move(source), instance);
}

}  // namespace

// app_ is a raw pointer; it remains valid because the shared_ passed to the base also owns the
// AppData.
FieldList::FieldList(std::shared_ptr<detail::Shared> shared,
                     std::shared_ptr<const detail::AppData> app)
    : HandleBase(SharedWith(std::move(shared), app)), app_(app.get()) {}

std::int32_t FieldList::Count() const {
  Get("Count");
  return static_cast<std::int32_t>(app_->fields.size());
}

Field FieldList::Item(std::int32_t j) const {
  Get("Item");
  if (j < 1 || static_cast<std::size_t>(j) > app_->fields.size()) {
    Raise(err::kSubscriptOutOfRange, kAppSource);
  }
  // The field's number is its 1-based position, already checked against the field count here.
  return Field(shared_, app_, j);
}

Field::Field(std::shared_ptr<detail::Shared> shared, const detail::AppData* app,
             std::int32_t number)
    : HandleBase(std::move(shared)), app_(app), number_(number) {}

std::int32_t Field::Number() const {
  Get("Number");
  return number_;
}

std::string Field::Name() const {
  Get("Name");
  // number_ was checked by FieldList::Item, so number_ - 1 is inside the vector.
  return app_->fields[static_cast<std::size_t>(number_ - 1)].name;
}

// ---- Database object -----------------------------------------------------------------------

Database Database::Create() {
  std::unique_ptr<detail::Store> store;
  // A store error is swallowed, so a missing database and a failing one both raise "can't create
  // object".
  try {
    store = detail::Store::OpenExisting(detail::DatabasePath());
  } catch (const detail::StoreError&) {
  }
  if (!store) Raise(tq::err::kCannotCreateObject, kDbSource);
  auto state = std::make_shared<detail::DatabaseState>();
  state->store = std::move(store);
  return Database(std::move(state));
}

namespace {
detail::DatabaseState& DbState(const std::shared_ptr<detail::DatabaseState>& state) {
  // A default-made or moved-from Database without state raises "object required".
  if (!state) Raise(tq::err::kObjectRequired, kDbSource);
  return *state;
}
}  // namespace

void Database::RegistryKey(std::string_view key) { DbState(state_).registryKey = key; }
std::string Database::RegistryKey() const { return DbState(state_).registryKey; }

// Only the path is recorded and the settings counted as loaded; the file is not read.
void Database::LoadDXSettings(std::string_view path) {
  auto& s = DbState(state_);
  s.dxSettings = path;
  s.settingsLoaded = true;
}

std::string Database::DXSettings() const { return DbState(state_).dxSettings; }

namespace {
// Counts every Login call, including refused ones and those that raise before the check.
std::atomic<std::int64_t> loginCount{0};
}  // namespace

std::int64_t DatabaseLoginCount() { return loginCount.load(); }

void Database::Login(std::string_view user, std::string_view password) {
  ++loginCount;
  auto& s = DbState(state_);
  // Cleared first, so any failing Login leaves the object disconnected.
  s.connected = false;
  if (!s.settingsLoaded) Raise(err::kSettingsNotLoaded, kDbSource);
  const bool good = Call(kDbSource, [&] {
    detail::Transaction tx(*s.store, detail::Transaction::kRead);
    auto q = s.store->Prepare("SELECT count(*) FROM users WHERE name = ? AND password = ?");
    q.Bind(1, std::string_view(AnsiToUtf8(user))).Bind(2, std::string_view(AnsiToUtf8(password)));
    return q.Step() && q.Int(0) > 0;
  });
  // A refusal raises after the transaction has ended, and connected stays false.
  if (!good) Raise(err::kLoginRefused, kDbSource);
  s.connected = true;
}

// An automation truth value: -1 for connected, 0 otherwise.
std::int16_t Database::Connected() const { return DbState(state_).connected ? -1 : 0; }

AppList Database::Apps() const {
  auto& s = DbState(state_);
  // Only a successful Login gives access to the applications.
  if (!s.connected) Raise(err::kNotConnected, kDbSource);
  return Call(kDbSource, [&] {
    detail::Transaction tx(*s.store, detail::Transaction::kRead);
    return AppList(LoadApps(*s.store));
  });
}

std::int32_t AppList::Count() const { return static_cast<std::int32_t>(apps_->apps.size()); }

App AppList::Item(std::int32_t i) const {
  AppAt(*apps_, i, kDbSource);
  return App(apps_->apps[static_cast<std::size_t>(i - 1)]);
}

// Searches in id order and returns the first application with that id; no match raises "subscript
// out of range".
App AppList::ItemById(std::int32_t id) const {
  for (const auto& app : apps_->apps) {
    if (app->id == id) return App(app);
  }
  Raise(err::kSubscriptOutOfRange, kDbSource);
}

std::vector<App> AppList::Items() const {
  std::vector<App> items;
  for (const auto& app : apps_->apps) items.push_back(App(app));
  return items;
}

std::string App::Name() const { return app_->name; }
std::int32_t App::Id() const { return app_->id; }
AppFields App::Fields() const { return AppFields(app_); }

std::int32_t AppFields::Count() const { return static_cast<std::int32_t>(app_->fields.size()); }

// Positions are 1-based, as in AppAt: i = 1 gives fields[0].
std::string AppFields::Item(std::int32_t i) const {
  if (i < 1 || static_cast<std::size_t>(i) > app_->fields.size()) {
    Raise(err::kSubscriptOutOfRange, kDbSource);
  }
  return app_->fields[static_cast<std::size_t>(i - 1)].name;
}

}  // namespace tq::ax
