// lookuprunner end to end when a row request fails, on SQLite, PostgreSQL and MariaDB: a column
// or table the source refuses, a statement that outlasts the 30 second limit, a connection
// lost under a statement, a server that is gone; and dates and times the calendar does not
// hold. Each case prints a line of the table it belongs to: the messages, the steps they name,
// the values written and the time taken.
#include <regex>

#include "runner/RunnerTestEnv.h"
#include "shared/platform/odbc/Connection.h"
#include "shared/settings/basRegistry.h"

namespace tq::test {
namespace {

const Source kSources[] = {
    {"SQLite", "PROVIDER=MSDASQL;DSN=Customers;"},
    {"PostgreSQL", "PROVIDER=MSDASQL;DSN=PgCustomers;UID=tqtest;PWD=tqsecret;"},
    {"MariaDB", "PROVIDER=MSDASQL;DSN=MariaCustomers;UID=tqtest;PWD=tqsecret;"},
};
enum { kSqlite, kPostgres, kMaria };

json Link(int target, const std::string& table, const std::string& column,
          const json& more = json::object()) {
  return TableLink(target, table, column, more);
}

// What a run showed and wrote.
struct Outcome {
  int status = -1;
  std::vector<json> dialogs;
  std::vector<std::string> values;  // F3, F4, ...
  double seconds = 0;

  // The error reports, each naming its step.
  std::vector<std::string> Reports() const {
    std::vector<std::string> texts;
    for (const json& d : dialogs) {
      const std::string text = d["text"];
      if (d["kind"] != "choose" && text.find("Step        : ") != std::string::npos)
        texts.push_back(text);
    }
    return texts;
  }
  // "10.012: <first line of the description>" for each report; the message's first line else.
  std::string Said() const {
    std::string said;
    static const std::regex kStep("Step +: ([0-9.]+)");
    static const std::regex kDescription("Description *: ([^\r\n]*)");
    for (const json& d : dialogs) {
      if (d["kind"] == "choose") continue;
      const std::string text = d["text"];
      std::smatch step, description;
      if (!said.empty()) said += " | ";
      if (std::regex_search(text, step, kStep) &&
          std::regex_search(text, description, kDescription)) {
        said += step[1].str() + ": " + description[1].str();
      } else {
        said += text.substr(0, text.find('\r'));
      }
    }
    return said.empty() ? "-" : said;
  }
};

// One workstation per source, each with the table "clients" (key 4712 finds two rows), a
// view "slowclients" whose column "slow" takes 45 seconds, a view "lostclients" whose column
// "lost" takes 8, and a table of dates.
class Failures : public ::testing::Test {
 public:
  static void SetUpTestSuite() { InstallSuiteDataSources(); }
  static void TearDownTestSuite() { RemoveSuiteDataSources(); }

  void SetUp() override {
    for (int s = 0; s < 3; ++s) {
      ws_[s] = std::make_unique<Workstation>();
      ws_[s]->WriteThreeDataSources();
    }
  }

  Workstation& Ws(int source) { return *ws_[source]; }

  void Fill(int source, const std::vector<std::string>& statements) {
    if (source == kSqlite) {
      for (const std::string& sql : statements) Ws(source).Database(sql);
      return;
    }
    Connection cn;
    cn.Open(kSources[source].connect);
    for (const std::string& sql : statements) cn.Execute(sql);
  }

  void Clients(int source) {
    std::vector<std::string> sql = {
        "drop view if exists slowclients",
        "drop view if exists lostclients",
        "drop table if exists clients",
        "create table clients (cust_no varchar(10), name varchar(40), city varchar(40), "
        "title varchar(10))",
        "insert into clients values ('4711', 'smith', 'Springfield', 'Dr')",
        "insert into clients values ('4712', 'first', 'Alpha', 'Ms')",
        "insert into clients values ('4712', 'second', 'Beta', 'Mr')"};
    if (source == kSqlite) {
      // A column that never ends.
      sql.push_back(
          "create view slowclients as select cust_no, name, city, (with recursive c(x) as "
          "(select 1 union all select x + 1 from c) select max(x) from c) as slow from clients");
    } else if (source == kPostgres) {
      sql.push_back(
          "create or replace function slow_text(seconds float) returns text language sql "
          "volatile as $$ select pg_sleep(seconds); select 'slow'::text $$");
      sql.push_back(
          "create view slowclients as select cust_no, name, city, slow_text(45) as slow "
          "from clients");
      sql.push_back(
          "create view lostclients as select cust_no, name, city, slow_text(8) as lost "
          "from clients");
    } else {
      sql.push_back(
          "create view slowclients as select cust_no, name, city, concat(sleep(45), 'x') as "
          "slow from clients");
      sql.push_back(
          "create view lostclients as select cust_no, name, city, concat(sleep(8), 'x') as "
          "lost from clients");
    }
    Fill(source, sql);
  }

  // The settings, a document with key `key` and fields F3.. holding "keep", opened in AX.
  std::string Prepare(int source, const json& links, const std::string& key,
                      const std::string& connect = {}) {
    Workstation& ws = Ws(source);
    ws.Ax({"init"});
    ws.Ax({"user", "add", "clerk", "secret"});
    std::vector<std::string> app = {"app", "add", "Invoices", "--id", "1", "CustNo!"};
    for (int f = 2; f <= 12; ++f) app.push_back("F" + std::to_string(f));
    ws.Ax(app);
    ws.Ax({"start"});
    ws.Ax({"login", "clerk"});
    ws.StoreLocation(ws.SettingsFile().string());
    ws.Settings(
        {{"Connections",
          json::array({{{"Name", "Clients"},
                        {"ConnectString", connect.empty() ? kSources[source].connect : connect}}})},
         {"FieldDefinitions", links}});
    std::vector<std::string> args = {"doc", "add", "Invoices", "CustNo=" + key};
    for (int f = 2; f <= 12; ++f) args.push_back("F" + std::to_string(f) + "=keep");
    const std::string doc = ws.Ax(args);
    ws.Ax({"open", doc});
    return doc;
  }

  Outcome Run(int source, const std::string& doc, int fields) {
    Workstation& ws = Ws(source);
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.status = ws.RunLookup();
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.dialogs = ws.Dialogs();
    for (int f = 3; f < 3 + fields; ++f) outcome.values.push_back(ws.FieldValue(doc, f));
    return outcome;
  }

  static void Print(const std::string& kase, int source, const Outcome& o) {
    std::string values;
    for (const std::string& v : o.values) values += (values.empty() ? "" : ", ") + v;
    std::printf("| %-16s | %-10s | %-90s | %-30s | %5.1f s |\n", kase.c_str(),
                kSources[source].name, o.Said().c_str(), values.c_str(), o.seconds);
  }

  void ExpectOneWait(const std::string& kase, const json& links);

  std::unique_ptr<Workstation> ws_[3];
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A suffix column the table lacks, on one Link of three that read one table, for a key that
// finds two rows, with the clerk choosing: the row is read again without that Link's column;
// one choice is offered, saying which fields the row fills, and the two other Links take the
// chosen row. Only the Link with the refused column reports, at the step of its suffix. A
// table the source lacks is reported as before.
TEST_F(Failures, ARefusedColumnOrTableFailsOnlyItsLink) {
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(kSources[s].name);
    Clients(s);
    const json links = json::array(
        {Link(3, "clients", "name"),
         Link(4, "clients", "city", {{"SuffixType", 0}, {"SuffixValue", "no_such_col"}}),
         Link(5, "clients", "title")});
    const std::string doc = Prepare(s, links, "4712");
    setenv("TQ_MACHINE_DIR", Ws(s).Machine().c_str(), 1);
    SaveRegSetting("Lookup", "SeveralRows", "Choose", kRegistryApplication);
    Ws(s).Answers("text 2\n");
    const Outcome o = Run(s, doc, 3);
    Print("refused column", s, o);
    ASSERT_FALSE(o.dialogs.empty());
    EXPECT_EQ(o.dialogs[0]["kind"], "choose");
    const std::string offered = o.dialogs[0]["text"];
    EXPECT_TRUE(Contains(offered, "The chosen row fills: F3, F5.")) << offered;
    const bool second = Contains(offered.substr(offered.rfind('\n')), "second");
    EXPECT_EQ(o.values[0], second ? "SECOND" : "FIRST");
    EXPECT_EQ(o.values[2], second ? "MR" : "MS");
    EXPECT_TRUE(o.values[1] == "ALPHA" || o.values[1] == "BETA") << o.values[1];
    const std::vector<std::string> reports = o.Reports();
    ASSERT_EQ(reports.size(), 1u) << o.Said();
    EXPECT_TRUE(Contains(reports[0], "Step        : 10.2402")) << reports[0];

    // The table itself refused.
    Ws(s).Answers("");
    WriteFile(Ws(s).Root() / "dialogs.jsonl", "");
    const json missing =
        json::array({Link(3, "no_such_table", "name"), Link(4, "no_such_table", "city")});
    const std::string doc2 = Prepare(s, missing, "4711");
    const Outcome t = Run(s, doc2, 2);
    Print("refused table", s, t);
    ASSERT_FALSE(t.Reports().empty());
    EXPECT_TRUE(Contains(t.Reports()[0], "Step        : 10.012")) << t.Reports()[0];
    EXPECT_EQ(t.values, (std::vector<std::string>{"keep", "keep"}));
  }
}

// Runs the Links on the three sources at the same time, each on a key that finds one row of
// "slowclients", and checks that each run waited for the source once and that every Link
// failed with the time-out's own message at the step of the request's statement.
void Failures::ExpectOneWait(const std::string& kase, const json& links) {
  std::string docs[3];
  const int fields = static_cast<int>(links.size());
  for (int s = 0; s < 3; ++s) {
    Clients(s);
    docs[s] = Prepare(s, links, "4711");
  }
  Outcome outcomes[3];
  std::vector<std::thread> runs;
  for (int s = 0; s < 3; ++s) {
    runs.emplace_back([&, s] { outcomes[s] = Run(s, docs[s], fields); });
  }
  for (std::thread& run : runs) run.join();
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(kSources[s].name);
    const Outcome& o = outcomes[s];
    Print(kase, s, o);
    EXPECT_LT(o.seconds, 45) << "waited more than once";
    EXPECT_EQ(o.values, std::vector<std::string>(static_cast<std::size_t>(fields), "keep"));
    const std::vector<std::string> reports = o.Reports();
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(fields)) << o.Said();
    for (const std::string& report : reports) {
      EXPECT_TRUE(Contains(report, "Step        : 10.012")) << report;
      EXPECT_TRUE(Contains(report, "did not finish within 30 seconds") ||
                  Contains(report, "statement timeout") || Contains(report, "max_statement_time"))
          << report;
      EXPECT_FALSE(Contains(report, "onnection")) << report;
    }
  }
}

// Two Links of one row request, one of them with a prefix column that takes 45 seconds (on
// SQLite one that never ends): the run waits once, and both Links fail with the time-out's own
// message at the step of the request's statement. The three sources wait at the same time.
TEST_F(Failures, ATimeOutWaitsOnceAndSaysSo) {
  ExpectOneWait(
      "time-out",
      json::array({Link(3, "slowclients", "name", {{"PrefixType", 0}, {"PrefixValue", "slow"}}),
                   Link(4, "slowclients", "city")}));
}

// A request the source refuses (one Link names a column the view lacks) is read again Link by
// Link; the first Link's statement runs out of time there. The run stops reading at once: the
// third Link, whose own statement would wait for the slow column as well, is not tried, and
// all three fail with the time-out.
TEST_F(Failures, ATimeOutWhileARefusedRequestIsReadAgainWaitsOnce) {
  ExpectOneWait(
      "refused, time-out",
      json::array(
          {Link(3, "slowclients", "name", {{"PrefixType", 0}, {"PrefixValue", "slow"}}),
           Link(4, "slowclients", "city", {{"SuffixType", 0}, {"SuffixValue", "no_such_col"}}),
           Link(5, "slowclients", "city", {{"PrefixType", 0}, {"PrefixValue", "slow"}})}));
}

// The server ends the connection while the request's statement runs: both Links fail at
// once with what the driver says of the lost connection; none waits for the source again.
// SQLite runs in the process and has no connection to lose.
TEST_F(Failures, ALostConnectionFailsTheRequestAtOnce) {
  for (int s : {kPostgres, kMaria}) {
    SCOPED_TRACE(kSources[s].name);
    Clients(s);
    const json links =
        json::array({Link(3, "lostclients", "name", {{"SuffixType", 0}, {"SuffixValue", "lost"}}),
                     Link(4, "lostclients", "city")});
    const std::string doc = Prepare(s, links, "4711");
    std::thread killer([s] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      Connection cn;
      cn.Open(kSources[s].connect);
      if (s == kPostgres) {
        cn.Execute(
            "select pg_terminate_backend(pid) from pg_stat_activity where query like "
            "'%lostclients%' and pid <> pg_backend_pid()");
      } else {
        RowSet ids = cn.Execute(
            "select id from information_schema.processlist where info like '%lostclients%' "
            "and id <> connection_id()");
        std::vector<std::string> kill;
        for (; !ids.Eof(); ids.MoveNext()) {
          const Value& id = ids.Fields(0).Value();
          if (const auto* number = std::get_if<std::int64_t>(&id)) {
            kill.push_back("kill " + std::to_string(*number));
          } else if (const auto* digits = std::get_if<DecimalValue>(&id)) {
            kill.push_back("kill " + digits->digits);
          } else if (const auto* text = std::get_if<std::string>(&id)) {
            kill.push_back("kill " + *text);
          }
        }
        for (const std::string& sql : kill) cn.Execute(sql);
      }
    });
    const Outcome o = Run(s, doc, 2);
    killer.join();
    Print("lost connection", s, o);
    EXPECT_LT(o.seconds, 8) << "waited again after the connection was lost";
    EXPECT_EQ(o.values, (std::vector<std::string>{"keep", "keep"}));
    const std::vector<std::string> reports = o.Reports();
    ASSERT_EQ(reports.size(), 2u) << o.Said();
    for (const std::string& report : reports) {
      EXPECT_TRUE(Contains(report, "Step        : 10.012")) << report;
    }
    auto description = [](const std::string& report) {
      const std::size_t at = report.find("Description");
      return report.substr(at, report.find('\r', at) - at);
    };
    EXPECT_EQ(description(reports[0]), description(reports[1])) << "one message for both";
    EXPECT_FALSE(Contains(reports[1], "SQLPrepare")) << reports[1];
  }
}

// The server is gone (nothing listens at its port): the login's failure is reported, then the
// Link's statement on no connection, and the run ends there as it always has; nothing logs in
// a second time.
TEST_F(Failures, AServerThatIsGoneEndsTheRunAfterOneLogin) {
  for (int s : {kPostgres, kMaria}) {
    SCOPED_TRACE(kSources[s].name);
    const std::string gone =
        s == kPostgres ? "PROVIDER=MSDASQL;DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=1;"
                         "DATABASE=tqlookup;UID=tqtest;PWD=tqsecret;"
                       : "PROVIDER=MSDASQL;DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=1;"
                         "DATABASE=tqlookup;UID=tqtest;PWD=tqsecret;";
    const json links = json::array({Link(3, "clients", "name"), Link(4, "clients", "city")});
    const std::string doc = Prepare(s, links, "4711", gone);
    const Outcome o = Run(s, doc, 2);
    Print("server gone", s, o);
    EXPECT_EQ(o.values, (std::vector<std::string>{"keep", "keep"}));
    const std::vector<std::string> reports = o.Reports();
    ASSERT_EQ(reports.size(), 2u) << o.Said();
    EXPECT_TRUE(Contains(reports[0], "Step        : 10.011")) << reports[0];
    EXPECT_TRUE(Contains(reports[1], "Step        : 10.012")) << reports[1];
    EXPECT_TRUE(Contains(o.Said(), "You must have an open document")) << o.Said();
    EXPECT_LT(o.seconds, 15);
  }
}

// Dates and times the calendar does not hold are written as the source's own text, never as
// another date; dates it holds as dates.
TEST_F(Failures, DatesBeyondTheCalendarAreWrittenAsTheSourceHasThem) {
  struct Column {
    const char* name;
    const char* type;
    const char* value;
    const char* written;
  };
  const std::vector<Column> columns[3] = {
      {{"d1", "date", "'infinity'", "INFINITY"},
       {"d2", "date", "'10000-01-01'", "10000-01-01"},
       {"d3", "date", "'2024-13-45'", "2024-13-45"},
       {"d4", "date", "'0000-00-00'", "0000-00-00"},
       {"d5", "date", "'2024-02-29'", "2/29/2024"},
       {"t1", "time", "'25:00:00'", "25:00:00"}},
      {{"d1", "date", "'infinity'", "INFINITY"},
       {"d2", "date", "'5874897-12-31'", "5874897-12-31"},
       {"d3", "date", "'4713-01-01 BC'", "4713-01-01 BC"},
       {"d4", "timestamp", "'-infinity'", "-INFINITY"},
       {"d5", "date", "'2024-02-29'", "2/29/2024"},
       {"t1", "time", "'24:00:00'", "24:00:00"}},
      {{"d1", "date", "'0000-00-00'", "0000-00-00"},
       {"d2", "date", "'2024-00-10'", "2024-00-10"},
       {"d3", "datetime", "'0000-00-00 00:00:00'", "0000-00-00 00:00:00"},
       {"d4", "date", "'9999-12-31'", "12/31/9999"},
       {"d5", "date", "'2024-02-29'", "2/29/2024"},
       {"t1", "time", "'838:59:59'", "838:59:59"}},
  };
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(kSources[s].name);
    std::string create = "create table dates (cust_no varchar(10)";
    std::string insert = "insert into dates values ('4711'";
    json links = json::array();
    int target = 3;
    for (const Column& c : columns[s]) {
      create += std::string(", ") + c.name + " " + c.type;
      insert += std::string(", ") + c.value;
      links.push_back(Link(target++, "dates", c.name));
    }
    std::vector<std::string> sql;
    if (s == kMaria) sql.push_back("set session sql_mode = ''");
    sql.push_back("drop table if exists dates");
    sql.push_back(create + ")");
    sql.push_back(insert + ")");
    Fill(s, sql);
    const std::string doc = Prepare(s, links, "4711");
    const Outcome o = Run(s, doc, static_cast<int>(columns[s].size()));
    Print("dates", s, o);
    for (std::size_t i = 0; i < columns[s].size(); ++i) {
      EXPECT_EQ(o.values[i], columns[s][i].written) << columns[s][i].value;
    }
  }
}

}  // namespace
}  // namespace tq::test
