// The check against the test PostgreSQL server (CTest fixture "postgres"), where each login
// is a server process of its own and is counted in the server's log.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "shared/lookup/LinkCheck.h"
#include "shared/platform/ComError.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq::runner {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApplication = "tqcheck_logins";

std::string ServerLog() {
  return test::ReadTextFile(fs::path(std::getenv("TQ_BINARY_DIR")) / "postgres" / "server.log");
}

int Logins(const std::string& log) {
  const std::string line =
      std::string("connection authorized: user=tqtest database=tqlookup application_name=") +
      kApplication + "\n";
  int count = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    ++count;
  }
  return count;
}

TEST(LinkCheckPostgres, TwoHundredLinksMakeOneLogin) {
  test::InstallOdbcIni(test::PostgresDataSource("tqpg", test::kPgDatabase));
  pool::Clear();
  SettingsStore store;
  store.Connections.resize(2);
  store.Connections[0].Name = "Customers";
  store.Connections[0].ConnectString =
      ScrambleText(std::string("PROVIDER=MSDASQL;DSN=tqpg;UID=tqtest;PWD=") + test::kPgPassword +
                       ";pqopt={application_name=" + kApplication + "};",
                   ConnectStringKey());
  store.LastConnectionIndex = 0;
  for (int i = 0; i < 200; ++i) {
    FieldDefinition link;
    link.AppId = 1;
    link.TableOrQuery = i % 2 ? "customers" : "SELECT cust_no, name FROM customers";
    link.SearchColumn = "cust_no";
    link.SourceColumn = i % 4 == 1 ? "city" : "name";
    store.FieldDefinitions.push_back(link);
  }
  store.LastFieldIndex = 199;
  const std::size_t logStart = ServerLog().size();

  // AX is not the point here: every Link has that one problem and no other.
  const std::vector<LinkReport> reports = CheckLinks(
      store, []() -> ax::AppList { throw ComError(429, "ActiveX component can't create object"); });
  pool::Clear();

  EXPECT_EQ(Logins(ServerLog().substr(logStart)), 1);
  ASSERT_EQ(reports.size(), 200u);
  for (const LinkReport& report : reports) {
    ASSERT_EQ(report.problems.size(), 1u) << report.link << ": " << report.problems.back().text;
    EXPECT_EQ(report.problems[0].kind, problem::kApplication);
  }
}

// The table, statement and column problems as PostgreSQL gives them: its quoted names keep
// their case, so a column the lookup would ask for as "NAME" is not the table's name. A table
// of another schema is checked with schema and table quoted each.
TEST(LinkCheckPostgres, ReportsWhatTheServerRefuses) {
  test::InstallOdbcIni(test::PostgresDataSource("tqpg", test::kPgDatabase));
  SettingsStore store;
  store.Connections.resize(1);
  store.Connections[0].ConnectString = ScrambleText(
      std::string("PROVIDER=MSDASQL;DSN=tqpg;UID=tqtest;PWD=") + test::kPgPassword + ";",
      ConnectStringKey());
  store.LastConnectionIndex = 0;
  struct Case {
    const char* table;
    const char* column;
    const char* kind;  // nullptr: no problem beyond AX
  };
  const Case kCases[] = {
      {"customers", "name", nullptr},
      {"SELECT cust_no, name FROM customers", "name", nullptr},
      {"nosuch", "name", problem::kTable},
      {"SELECT nope FROM customers", "name", problem::kStatement},
      {"customers", "NAME", problem::kColumn},
      {"SELECT cust_no, name AS \"Name\" FROM customers", "name", problem::kColumn},
      // A table of another schema, as the table list names it.
      {"[sales].[orders]", "item", nullptr},
      {"[sales].[orders]", "ITEM", problem::kColumn},
      {"[sales].[nosuch]", "item", problem::kTable},
      // Taken alone, but not inside the lookup's sub-select, or not with its one parameter.
      {"SELECT cust_no, name FROM customers;", "name", problem::kStatement},
      {"SELECT cust_no, name FROM customers -- every row", "name", problem::kStatement},
      {"SELECT cust_no, name FROM customers; SELECT cust_no, name FROM customers", "name",
       problem::kStatement},
      {"SELECT cust_no, name FROM customers WHERE name <> ?", "name", problem::kStatement},
  };
  for (const Case& c : kCases) {
    FieldDefinition link;
    link.TableOrQuery = c.table;
    link.SearchColumn = "cust_no";
    link.SourceColumn = c.column;
    store.FieldDefinitions.push_back(link);
  }
  store.LastFieldIndex = static_cast<std::int16_t>(store.FieldDefinitions.size() - 1);
  const std::vector<LinkReport> reports = CheckLinks(
      store, []() -> ax::AppList { throw ComError(429, "ActiveX component can't create object"); });
  ASSERT_EQ(reports.size(), std::size(kCases));
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(kCases[i].table);
    const auto& problems = reports[i].problems;
    ASSERT_EQ(problems.size(), kCases[i].kind ? 2u : 1u) << problems.back().text;
    if (kCases[i].kind) {
      EXPECT_EQ(problems[1].kind, kCases[i].kind) << problems[1].text;
    }
    for (const LinkProblem& p : problems) {
      EXPECT_EQ(p.text.find(test::kPgPassword), std::string::npos) << p.text;
    }
  }
}

// A statement that outlasts its limit cuts the check's connection: the source is opened
// again for the Links after it, which are checked as if nothing had happened. The server
// process of the check's first login is stopped while it waits for a lock the test holds, so
// that it answers nothing at all until the cut.
TEST(LinkCheckPostgres, AfterACutTheSourceIsOpenedAgain) {
  constexpr const char* kCutApplication = "tqcheck_cut";
  test::InstallOdbcIni(test::PostgresDataSource("tqpg", test::kPgDatabase));
  pool::Clear();
  const std::string admin =
      std::string("PROVIDER=MSDASQL;DSN=tqpg;UID=tqtest;PWD=") + test::kPgPassword + ";";
  Connection locker;
  locker.Open(admin);
  locker.Execute("drop table if exists tqlocked");
  locker.Execute("create table tqlocked (cust_no integer, name text)");
  locker.Execute("begin");
  locker.Execute("lock table tqlocked in access exclusive mode");
  Connection watcher;
  watcher.Open(admin);

  SettingsStore store;
  store.Connections.resize(1);
  store.Connections[0].ConnectString =
      ScrambleText(admin + "pqopt={application_name=" + kCutApplication + "};", ConnectStringKey());
  store.LastConnectionIndex = 0;
  for (const char* table : {"tqlocked", "customers", "customers"}) {
    FieldDefinition link;
    link.TableOrQuery = table;
    link.SearchColumn = "cust_no";
    link.SourceColumn = "name";
    store.FieldDefinitions.push_back(link);
  }
  store.LastFieldIndex = 2;

  std::atomic<int> stopped{0};
  std::thread stopper([&] {
    for (int i = 0; i < 200 && stopped == 0; ++i) {
      RowSet waiting = watcher.Execute(
          std::string("select pid from pg_stat_activity where application_name = '") +
          kCutApplication + "' and wait_event_type = 'Lock'");
      if (!waiting.Eof()) {
        const int pid = static_cast<int>(std::get<std::int64_t>(waiting.Fields(0).Value()));
        kill(pid, SIGSTOP);
        stopped = pid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    locker.Execute("commit");
  });
  const std::vector<LinkReport> reports = CheckLinks(
      store, []() -> ax::AppList { throw ComError(429, "ActiveX component can't create object"); });
  stopper.join();
  ASSERT_NE(stopped, 0) << "the check never waited for the lock";
  kill(stopped, SIGCONT);
  watcher.Execute("select pg_terminate_backend(" + std::to_string(stopped) + ")");
  pool::Clear();

  ASSERT_EQ(reports.size(), 3u);
  ASSERT_EQ(reports[0].problems.size(), 2u);
  EXPECT_EQ(reports[0].problems[1].kind, problem::kTable) << reports[0].problems[1].text;
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(reports[i].problems.size(), 1u) << reports[i].problems.back().text;
  }
}

}  // namespace
}  // namespace tq::runner
