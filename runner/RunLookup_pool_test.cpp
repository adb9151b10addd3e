// Lookup runs inside one process against the test PostgreSQL server (CTest fixture
// "postgres"), where every login is a server process of its own, counted in the server's log:
// the Links of a run share one login, and a server restarted between two runs is not noticed
// by the second. The test restarts the server, so CTest runs it alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runner/RecordingDialogs.h"
#include "runner/modLookup.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

namespace fs = std::filesystem;

fs::path ServerDir() { return fs::path(std::getenv("TQ_BINARY_DIR")) / "postgres"; }

class PooledRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::InstallOdbcIni(test::PostgresDataSource("tqpg", test::kPgDatabase));
  }

  void SetUp() override {
    char tmpl[] = "/tmp/tq-pooled-runs.XXXXXX";
    machine_ = mkdtemp(tmpl);
    setenv("TQ_MACHINE_DIR", machine_.c_str(), 1);
    InstallDialogs(std::make_unique<RecordingDialogs>(&shown_));
    ax::CreateInstallation(ax::Generation::kFive);
    ax::AddUser("clerk", "clerk");
    std::vector<std::string> fields = {"CustNo!"};
    for (int i = 0; i < kLinks; ++i) fields.push_back("F" + std::to_string(i + 2));
    ax::AddApp("Orders", 1, fields);
    ax::SetRunning(true);
    ax::SetUser("clerk");
    logStart_ = test::ReadTextFile(ServerDir() / "server.log").size();
    pool::Clear();
  }

  void TearDown() override {
    pool::Clear();
    std::error_code ec;
    fs::remove_all(machine_, ec);
  }

  // A document with the key 4711, made the active one.
  static std::int64_t OpenNewDocument() {
    const std::int64_t doc = ax::AddDocument("Orders", false, true, {{"CustNo", "4711"}});
    ax::SetDocument(doc);
    return doc;
  }

  // `links` Links of the application over one PostgreSQL data source, each reading the table
  // or stored statement `tableOrQuery`; its logins carry the test's name.
  static SettingsStore Store(int links, const std::string& tableOrQuery = "customers") {
    SettingsStore store;
    ConnectionRecord connection;
    connection.Name = "orders";
    connection.ConnectString =
        ScrambleText("PROVIDER=MSDASQL;DSN=tqpg;UID=tqtest;PWD=tqsecret;pqopt={application_name=" +
                         Application() + "};",
                     ConnectStringKey());
    store.Connections = {connection};
    store.LastConnectionIndex = 0;
    for (int i = 0; i < links; ++i) {
      FieldDefinition def;
      def.AppId = 1;
      def.KeyFieldId = 1;
      def.TargetFieldId = static_cast<std::int16_t>(2 + i);
      def.TableOrQuery = tableOrQuery;
      def.SearchColumn = "cust_no";
      def.SourceColumn = "name";
      store.FieldDefinitions.push_back(def);
    }
    store.LastFieldIndex = static_cast<std::int16_t>(links - 1);
    return store;
  }

  static std::string Application() {
    return std::string("tqrun_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The logins the server accepted for this test's connections since it began.
  int Logins() const {
    const std::string log = test::ReadTextFile(ServerDir() / "server.log").substr(logStart_);
    const std::string line =
        "connection authorized: user=tqtest database=tqlookup application_name=" + Application() +
        "\n";
    int count = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      ++count;
    }
    return count;
  }

  // The Links' fields of the document that hold the looked-up value.
  static int FilledFields(std::int64_t doc) {
    int filled = 0;
    for (const auto& field : ax::ShowDocument(doc).fields) {
      if (field.number > 1 && field.value == AnsiToUtf8("M\xDCLLER")) ++filled;
    }
    return filled;
  }

  static constexpr int kLinks = 20;
  fs::path machine_;
  std::vector<std::string> shown_;
  std::size_t logStart_ = 0;
};

TEST_F(PooledRuns, TwentyLinksOverOneDataSourceLogInOnce) {
  const std::int64_t doc = OpenNewDocument();
  RunHost host;
  RunLookup(host, Store(kLinks), LocaleInfo::EnglishUS());
  EXPECT_TRUE(shown_.empty()) << shown_.front();
  EXPECT_EQ(FilledFields(doc), kLinks);
  EXPECT_EQ(Logins(), 1);
}

// A stored statement is configuration, run inside the lookup's own sub-select: its
// connection goes back to the pool as a table's does.
TEST_F(PooledRuns, TwentyStoredStatementLinksLogInOnce) {
  const std::int64_t doc = OpenNewDocument();
  RunHost host;
  RunLookup(host, Store(kLinks, "select cust_no, name from customers where city is not null"),
            LocaleInfo::EnglishUS());
  EXPECT_TRUE(shown_.empty()) << shown_.front();
  EXPECT_EQ(FilledFields(doc), kLinks);
  EXPECT_EQ(Logins(), 1);
}

TEST_F(PooledRuns, ServerRestartedBetweenTwoRunsGoesUnnoticed) {
  RunHost host;
  const SettingsStore store = Store(2);
  const std::int64_t first = OpenNewDocument();
  RunLookup(host, store, LocaleInfo::EnglishUS());
  ASSERT_EQ(FilledFields(first), 2);

  const std::string restart = "bash '" + std::string(std::getenv("TQ_SOURCE_DIR")) +
                              "/scripts/lib/postgres.sh' restart '" + ServerDir().string() + "'";
  ASSERT_EQ(std::system(restart.c_str()), 0) << restart;

  const std::int64_t second = OpenNewDocument();
  RunLookup(host, store, LocaleInfo::EnglishUS());
  EXPECT_TRUE(shown_.empty()) << shown_.front();
  EXPECT_EQ(FilledFields(second), 2);
  EXPECT_EQ(Logins(), 2);  // the broken connection was replaced once, then shared again
}

}  // namespace
}  // namespace tq
