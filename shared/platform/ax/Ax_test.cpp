// The automation objects of the AX stand-in against a real installation in a fresh machine
// directory: the runner's and the configuration program's calling paths, and every failure
// kind produced on demand.
#include "shared/platform/ax/Ax.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "shared/platform/MachineDir.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/ax/AxStore.h"
#include "shared/platform/registry/RegistryHive.h"

namespace tq::ax {
namespace {

namespace fs = std::filesystem;

class AxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char tmpl[] = "/tmp/ax_test.XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("TQ_MACHINE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }

  // Invoices: CustNo (required), Name, City. Document 1 read-write with values, started,
  // logged in and open.
  void Install() {
    // The session calls must come in this order: a user needs a running instance, and a document
    // needs a logged-in user.
    CreateInstallation(Generation::kFive);
    AddUser("clerk", "secret");
    // Invoices takes Id 3 as given; Orders, with no id, gets one above the highest in use, so 4.
    // The "!" marks CustNo as required and is dropped from the name.
    appId_ = AddApp("Invoices", 3, {"CustNo!", "Name", "City"});
    AddApp("Orders", std::nullopt, {"OrderNo"});
    // Given values and an index record, the document counts as committed with CustNo 4711; Name
    // and City stay empty (NULL).
    doc_ = AddDocument("Invoices", false, true, {{"CustNo", "4711"}});
    SetRunning(true);
    SetUser("clerk");
    SetDocument(doc_);
  }

  // Runs the call and returns the number of the ComError it raises, or 0 when it returns normally;
  // any other exception passes through and fails the test.
  static std::int32_t NumberOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const ComError& e) {
      return e.Number();
    }
    return 0;
  }

  fs::path dir_;
  std::int32_t appId_ = 0;
  std::int64_t doc_ = 0;
};

TEST_F(AxTest, RunnerPathReadsWritesAndCommits) {
  Install();
  Application app = AttachApplication();
  ASSERT_FALSE(app.IsNothing());
  EXPECT_TRUE(app.LoggedIn());
  Document doc = app.activedocument();
  DbDocument db = doc.dbdocument();
  EXPECT_TRUE(db.ReadWrite());
  EXPECT_EQ(db.App().Name(), "Invoices");
  IndexList indexes = db.Indexes();
  ASSERT_EQ(indexes.Count(), 1);
  IndexRecord index = indexes.Item(1);
  // Index records and field positions are 1-based; FieldValue reads only committed values.
  EXPECT_EQ(index.FieldValue(1), Value(std::string("4711")));
  EXPECT_TRUE(IsNull(index.FieldValue(2)));

  UiAppList apps = app.uiappls();
  ASSERT_EQ(apps.Count(), 2);
  EXPECT_EQ(apps.Item(1).Name(), "Invoices");
  EXPECT_EQ(apps.Item(1).Id(), 3);
  EXPECT_EQ(apps.Item(2).Name(), "Orders");
  EXPECT_EQ(apps.Item(2).Id(), 4);
  FieldList fields = apps.Item(1).dbapplication().Fields();
  ASSERT_EQ(fields.Count(), 3);
  for (std::int32_t j = 1; j <= 3; ++j) EXPECT_EQ(fields.Item(j).Number(), j);
  EXPECT_EQ(fields.Item(2).Name(), "Name");

  // setindexvalue fills only the pending column, so the committed value of Name stays empty until
  // the viewer command below.
  doc.setindexvalue(2, "Acme");
  doc.setindexvalue(3, "Bath");
  DocumentState state = ShowDocument(doc_);
  EXPECT_EQ(state.fields[1].pending, "Acme");
  EXPECT_EQ(state.fields[1].value, std::nullopt);
  EXPECT_TRUE(IsNull(index.FieldValue(2))) << "the index record holds committed values";

  // ViewDoCmd(5, 6) moves every pending value into the committed one; CustNo, never written since,
  // keeps 4711.
  doc.ViewDoCmd(5, 6);
  state = ShowDocument(doc_);
  EXPECT_EQ(state.fields[0].value, "4711");
  EXPECT_EQ(state.fields[1].value, "Acme");
  EXPECT_EQ(state.fields[2].value, "Bath");
  EXPECT_EQ(index.FieldValue(2), Value(std::string("Acme")));
}

TEST_F(AxTest, AttachGivesNothingWithoutRunningInstance) {
  EXPECT_TRUE(AttachApplication().IsNothing()) << "no installation";
  CreateInstallation(Generation::kFive);
  EXPECT_TRUE(AttachApplication().IsNothing()) << "installed, not started";
  SetRunning(true);
  Application app = AttachApplication();
  ASSERT_FALSE(app.IsNothing());
  EXPECT_FALSE(app.LoggedIn());

  // Stopped under the program's feet: the instance is gone, not merely empty.
  SetRunning(false);
  // The Application attached earlier now raises kServerUnavailable, while a default-constructed
  // one raises kObjectRequired: a lost instance and an empty object give different numbers.
  EXPECT_EQ(NumberOf([&] { app.LoggedIn(); }), err::kServerUnavailable);
  EXPECT_EQ(NumberOf([] { Application().LoggedIn(); }), tq::err::kObjectRequired);
}

TEST_F(AxTest, MissingObjectsRaise91And424) {
  Install();
  SetDocument(std::nullopt);
  Application app = AttachApplication();
  Document none = app.activedocument();
  EXPECT_TRUE(none.IsNothing());
  // With no open document, activedocument gives Nothing, and a member called on it raises
  // kObjectVariableNotSet.
  EXPECT_EQ(NumberOf([&] { none.dbdocument(); }), tq::err::kObjectVariableNotSet);
  EXPECT_EQ(NumberOf([] { IndexRecord().FieldValue(1); }), tq::err::kObjectRequired);

  // A document taken while open and closed since no longer exists for the instance.
  SetDocument(doc_);
  Document doc = app.activedocument();
  SetDocument(std::nullopt);
  // After the document is closed, every member of the Document taken earlier raises
  // kObjectVariableNotSet, writes and the viewer command included.
  EXPECT_EQ(NumberOf([&] { doc.dbdocument(); }), tq::err::kObjectVariableNotSet);
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(2, "x"); }), tq::err::kObjectVariableNotSet);
  EXPECT_EQ(NumberOf([&] { doc.ViewDoCmd(5, 6); }), tq::err::kObjectVariableNotSet);
}

TEST_F(AxTest, ViewerCommandCreatesMissingIndex) {
  Install();
  // Without an index record, the document has no values, and the index list starts empty.
  const auto bare = AddDocument("Invoices", false, false, {});
  SetDocument(bare);
  Document doc = AttachApplication().activedocument();
  IndexList indexes = doc.dbdocument().Indexes();
  EXPECT_EQ(indexes.Count(), 0);
  EXPECT_EQ(NumberOf([&] { indexes.Item(1); }), err::kSubscriptOutOfRange);
  // Writing to a document without an index record raises kObjectVariableNotSet rather than
  // creating the record.
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(1, "x"); }), tq::err::kObjectVariableNotSet);

  // The viewer command creates the missing record. The IndexList fetched before it sees the new
  // count, so it reads the document each time it is used.
  doc.ViewDoCmd(5, 6);
  EXPECT_EQ(indexes.Count(), 1) << "the list is live";
  IndexRecord index = doc.dbdocument().Indexes().Index(1);
  EXPECT_TRUE(IsNull(index.FieldValue(1)));
  EXPECT_TRUE(ShowDocument(bare).hasIndex);
  EXPECT_FALSE(ShowDocument(bare).committed) << "creating the record commits nothing";
}

TEST_F(AxTest, RequiredFieldsOfNewDocumentRefuseValues) {
  Install();
  const auto fresh = AddDocument("Invoices", false, true, {});
  SetDocument(fresh);
  Document doc = AttachApplication().activedocument();
  // The write stands; the instance refuses the index while CustNo is empty.
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(2, "Acme"); }), tq::err::kInvalidArgument);
  EXPECT_EQ(ShowDocument(fresh).fields[1].pending, "Acme");
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(1, "4711"); }), 0);
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(3, "Bath"); }), 0);
  doc.ViewDoCmd(5, 6);
  // Once committed, emptying a required field is the document's own business.
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(1, ""); }), 0);
  EXPECT_EQ(ShowDocument(fresh).fields[0].pending, std::nullopt);
}

TEST_F(AxTest, ReadOnlyDocumentRefusesWrites) {
  Install();
  const auto locked = AddDocument("Invoices", true, true, {{"CustNo", "1"}});
  SetDocument(locked);
  Document doc = AttachApplication().activedocument();
  EXPECT_FALSE(doc.dbdocument().ReadWrite());
  // On a read-only document both writes and the viewer command raise kAccessDenied, and nothing is
  // stored.
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(2, "x"); }), err::kAccessDenied);
  EXPECT_EQ(NumberOf([&] { doc.ViewDoCmd(5, 6); }), err::kAccessDenied);
  EXPECT_EQ(ShowDocument(locked).fields[1].pending, std::nullopt);
}

TEST_F(AxTest, PositionsOutsideTheFieldListRaise9) {
  Install();
  Application app = AttachApplication();
  Document doc = app.activedocument();
  IndexRecord index = doc.dbdocument().Indexes().Item(1);
  // Each call is one past its list: positions 0 and 4 for three fields, application 3 of two, and
  // index record 2 of one.
  const std::function<void()> kCalls[] = {
      [&] { index.FieldValue(0); },
      [&] { index.FieldValue(4); },
      [&] { doc.setindexvalue(0, "x"); },
      [&] { doc.setindexvalue(4, "x"); },
      [&] { app.uiappls().Item(3); },
      [&] { app.uiappls().Item(1).dbapplication().Fields().Item(4); },
      [&] { doc.dbdocument().Indexes().Item(2); },
  };
  for (std::size_t i = 0; i < std::size(kCalls); ++i) {
    EXPECT_EQ(NumberOf(kCalls[i]), err::kSubscriptOutOfRange) << "call " << i;
  }
}

TEST_F(AxTest, InjectedFaultsRaiseTheirNumberUntilCleared) {
  Install();
  Document doc = AttachApplication().activedocument();
  IndexRecord index = doc.dbdocument().Indexes().Item(1);
  struct Case {
    const char* member;
    std::int32_t number;
    std::function<void()> call;
  };
  // Each case ends by clearing its fault, so the next starts with none on that member.
  // "fieldvalue" in lower case still hits FieldValue, because member names ignore case.
  const Case kCases[] = {
      {"dbdocument", 91, [&] { doc.dbdocument(); }},
      {"Indexes", 424, [&] { doc.dbdocument().Indexes(); }},
      {"FieldValue", 438, [&] { index.FieldValue(1); }},
      {"ViewDoCmd", 429, [&] { doc.ViewDoCmd(5, 6); }},
      {"setindexvalue", tq::err::kInvalidArgument, [&] { doc.setindexvalue(2, "x"); }},
      {"setindexvalue", 12345, [&] { doc.setindexvalue(2, "x"); }},
      {"fieldvalue", -2147467259, [&] { index.FieldValue(1); }},
  };
  for (const auto& c : kCases) {
    SetFault(doc_, c.member, c.number);
    try {
      c.call();
      ADD_FAILURE() << c.member << " did not fail";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.member;
      EXPECT_EQ(e.Description(), DescribeError(c.number));
    }
    EXPECT_EQ(NumberOf(c.call), c.number) << c.member << " is sticky";
    SetFault(doc_, c.member, 0);
    EXPECT_EQ(NumberOf(c.call), 0) << c.member << " cleared";
  }
  // A failed write leaves nothing behind; the last case above wrote "x" once cleared.
  SetFault(doc_, "setindexvalue", 438);
  // Field 3 was not written by any case above, so an empty pending value there shows that the
  // failed write left nothing.
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(3, "y"); }), 438);
  EXPECT_EQ(ShowDocument(doc_).fields[2].pending, std::nullopt);
}

// The installation keeps its statements by the address of their text; a statement asked for
// with another text at that address (a reused buffer) is still the one asked for.
TEST_F(AxTest, KeptStatementIsTheTextAskedForEvenAtAnEarlierTextsAddress) {
  Install();
  auto store = detail::Store::OpenExisting(detail::DatabasePath());
  ASSERT_NE(store, nullptr);
  char sql[32];
  const auto value = [&](detail::Statement& q) {
    EXPECT_TRUE(q.Step()) << sql;
    return q.Int(0);
  };
  std::strcpy(sql, "SELECT 1");
  {
    // The first request at this buffer's address prepares and keeps "SELECT 1". It is handed back
    // to the store when q leaves the block.
    auto q = store->Prepare(sql);
    EXPECT_EQ(value(q), 1);
  }
  std::strcpy(sql, "SELECT 2");
  // Same address, other text, and the kept statement is free: the store finalizes "SELECT 1" and
  // keeps "SELECT 2" in its place, marked in use while held lives.
  auto held = store->Prepare(sql);  // kept in place of the first, and still in use below
  std::strcpy(sql, "SELECT 3");
  // Same address again, but the kept statement is in use. Prepare compiles a separate statement
  // from the current text and finalizes it when other is destroyed.
  auto other = store->Prepare(sql);
  EXPECT_EQ(value(held), 2);
  EXPECT_EQ(value(other), 3);
}

TEST_F(AxTest, TextsCrossAsAnsi) {
  CreateInstallation(Generation::kFive);
  AddApp("Caf\xC3\xA9", std::nullopt,
         {"Stra\xC3\x9F"
          "e"});
  // The field is named by its number "1" here. The stored texts are UTF-8 as the terminal gives
  // them.
  const auto doc = AddDocument("Caf\xC3\xA9", false, true, {{"1", "M\xC3\xBCller"}});
  AddUser("clerk", "pw");
  SetRunning(true);
  SetUser("clerk");
  SetDocument(doc);
  Application app = AttachApplication();
  Document d = app.activedocument();
  // Through automation the texts arrive in the single-byte form: é, C3 A9 in the store, comes out
  // as the one byte E9.
  EXPECT_EQ(d.dbdocument().App().Name(), "Caf\xE9");
  EXPECT_EQ(app.uiappls().Item(1).dbapplication().Fields().Item(1).Name(),
            "Stra\xDF"
            "e");
  EXPECT_EQ(d.dbdocument().Indexes().Item(1).FieldValue(1), Value(std::string("M\xFCller")));
  // The other way, a single-byte text written through setindexvalue is stored as UTF-8.
  d.setindexvalue(1, "\xC9t\xE9");
  EXPECT_EQ(ShowDocument(doc).fields[0].pending, "\xC3\x89t\xC3\xA9");
}

TEST_F(AxTest, DatabaseObjectLogsInAndListsApplications) {
  // Without an installation the Database object cannot be created at all.
  EXPECT_EQ(NumberOf([] { Database::Create(); }), tq::err::kCannotCreateObject);
  Install();
  Database db = Database::Create();
  db.RegistryKey(R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\Database)");
  EXPECT_EQ(db.RegistryKey(),
            R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\ApplicationXtender\Database)");
  // Login before LoadDXSettings raises kSettingsNotLoaded and leaves Connected at 0.
  EXPECT_EQ(NumberOf([&] { db.Login("clerk", "secret"); }), err::kSettingsNotLoaded);
  EXPECT_EQ(db.Connected(), 0);
  db.LoadDXSettings(R"(\HKEY_CURRENT_USER\SOFTWARE\XTenderSolutions\x)");

  struct Case {
    const char* user;
    const char* password;
    std::int16_t connected;
  };
  // User names match without regard to case, as the users table collates them; passwords must
  // match exactly. Connected reports -1 for true.
  const Case kCases[] = {{"clerk", "wrong", 0}, {"nobody", "secret", 0}, {"clerk", "SECRET", 0},
                         {"clerk", "", 0},      {"CLERK", "secret", -1}, {"clerk", "secret", -1}};
  for (const auto& c : kCases) {
    const auto number = NumberOf([&] { db.Login(c.user, c.password); });
    EXPECT_EQ(db.Connected(), c.connected) << c.user << "/" << c.password;
    EXPECT_EQ(number, c.connected ? 0 : err::kLoginRefused) << c.user << "/" << c.password;
  }

  AppList apps = db.Apps();
  ASSERT_EQ(apps.Count(), 2);
  std::vector<std::pair<std::string, std::int32_t>> seen;
  for (const App& a : apps.Items()) seen.emplace_back(a.Name(), a.Id());
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, std::int32_t>>{{"Invoices", 3}, {"Orders", 4}}));
  AppFields fields = apps.ItemById(3).Fields();
  ASSERT_EQ(fields.Count(), 3);
  EXPECT_EQ(fields.Item(1), "CustNo");
  EXPECT_EQ(fields.Item(3), "City");
  EXPECT_EQ(NumberOf([&] { apps.ItemById(99); }), err::kSubscriptOutOfRange);

  Database refused = Database::Create();
  refused.LoadDXSettings("x");
  // A refused login leaves the object unconnected, so Apps raises kNotConnected rather than
  // listing.
  EXPECT_EQ(NumberOf([&] { refused.Login("clerk", "no"); }), err::kLoginRefused);
  EXPECT_EQ(NumberOf([&] { refused.Apps(); }), err::kNotConnected);
}

TEST_F(AxTest, CallWaitsForAnotherWriter) {
  Install();
  Document doc = AttachApplication().activedocument();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "ax" / "ax.db").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE on a second connection holds the write lock. The member's own write
  // transaction waits on the five-second busy timeout until the commit 300 ms later, instead of
  // failing.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(NumberOf([&] { doc.setindexvalue(2, "Acme"); }), 0);
  release.join();
  sqlite3_close(other);
  EXPECT_EQ(ShowDocument(doc_).fields[1].pending, "Acme");
}

TEST_F(AxTest, InitWritesTheRegistryOfItsGenerationAndRemovesTheOthers) {
  const fs::path exe = MapWindowsPath(std::string(kComponentDir) + "\\aex32.exe");
  struct Case {
    Generation generation;
    bool fiveKeys, userKey;
  };
  // In this order each init follows one of another generation.
  const Case kCases[] = {{Generation::kFive, true, false}, {Generation::kFour, false, true},
                         {Generation::kFive, true, false}, {Generation::kNone, false, false},
                         {Generation::kFour, false, true}, {Generation::kNone, false, false}};
  for (const auto& c : kCases) {
    CreateInstallation(c.generation);
    EXPECT_EQ(HiveKeyExists(RegRoot::LocalMachine, R"(SOFTWARE\XtenderSolutions\AX)"), c.fiveKeys);
    const auto dir = HiveReadValue(RegRoot::LocalMachine, R"(Software\OTG)", "CMComponentDir");
    EXPECT_EQ(dir.has_value(), c.fiveKeys);
    if (dir) {
      EXPECT_EQ(dir->type, kRegSz);
      // The REG_SZ data keeps its terminating NUL.
      EXPECT_EQ(dir->data, std::string(kComponentDir) + '\0');
    }
    EXPECT_EQ(fs::exists(exe), c.fiveKeys);
    if (c.fiveKeys) {
      EXPECT_EQ(fs::file_size(exe), kAex32Length);
    }
    EXPECT_EQ(HiveKeyExists(RegRoot::CurrentUser, R"(SOFTWARE\OTG\ApplicationXtender\Database)"),
              c.userKey);
    // Every generation, none included, recreates the database.
    EXPECT_TRUE(fs::exists(dir_ / "ax" / "ax.db"));
  }
  // The Windows drive C: maps to the "c" folder under the machine directory.
  EXPECT_EQ(exe,
            dir_ / "c" / "Program Files" / "XtenderSolutions" / "Content Management" / "aex32.exe");
}

TEST_F(AxTest, InitReplacesTheInstallation) {
  Install();
  CreateInstallation(Generation::kFive);
  // The fresh installation is stopped, so nothing can be attached. The old document is gone with
  // the old database, so ShowDocument raises AdminError.
  EXPECT_TRUE(AttachApplication().IsNothing());
  EXPECT_THROW(ShowDocument(doc_), AdminError);
}

}  // namespace
}  // namespace tq::ax
