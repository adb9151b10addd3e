// aihtool test against lookuprunner: for the demo's Links and a table of keys, the trial
// gives exactly what the run writes; and a trial's failures, bad use and secrets.
#include "runner/RunnerTestEnv.h"

namespace tq::test {
namespace {

// The demo's customers, and one whose name is only blanks.
std::string DemoDatabase() {
  // Row 4714's name is three blanks, so Link 0 reads a blank value and the trial's last step is
  // "blank", with no result.
  return ReadFile(TQ_DEMO_DIR "/customers.sql") +
         "INSERT INTO CUSTOMERS VALUES (4714, 'Mr', '   ', ' ', NULL, 'CONTACT:', 'active', 0, "
         "NULL);\n";
}

// Each test gets a fresh Workstation loaded with the demo customers and the demo settings. SetUp
// must run before Test, because Test passes on the settings file that ws.Settings wrote.
class Trial : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.Database(DemoDatabase());
    ws.Settings(json::parse(ReadFile(TQ_DEMO_DIR "/lookup.json")));
  }

  // Runs aihtool's test command for one Link index and one key. The tests below expect status 0
  // for a value, 1 for no value or a failure, and 2 for bad use.
  ProcessResult Test(const std::string& link, const std::string& key) const {
    return ws.Run({AIHTOOL_PATH, "test", ws.SettingsFile().string(), link, key});
  }

  Workstation ws;
};

TEST_F(Trial, GivesWhatTheRunWritesForEveryDemoLink) {
  ws.Ax({"init"});
  ws.Ax({"user", "add", "clerk", "secret"});
  std::vector<std::string> app = {"app", "add", "Invoices", "--id", "1", "CustNo!"};
  // The key field comes first, then F2 to F8, so Link n's target is field n + 2: Link 0 goes with
  // F2 and Link 6 with F8.
  for (int i = 2; i <= 8; ++i) app.push_back("F" + std::to_string(i));
  ws.Ax(app);
  ws.Ax({"start"});
  ws.Ax({"login", "clerk"});
  ws.StoreLocation(ws.SettingsFile().string());
  const std::size_t links =
      json::parse(ReadFile(TQ_DEMO_DIR "/lookup.json"))["FieldDefinitions"].size();

  // 4711 every treatment; 4712 a stop word and a Null fraction; 4713 Nulls and a blank
  // fraction; 4714 a blank value; 9999 no row; a key with a quote.
  for (const std::string key : {"4711", "4712", "4713", "4714", "9999", "47'11"}) {
    SCOPED_TRACE(key);
    std::vector<std::string> values = {"doc", "add", "Invoices", "CustNo=" + key};
    // Every target starts as "old", so a field the run leaves alone can be told apart from one it
    // wrote.
    for (int i = 2; i <= 8; ++i) values.push_back("F" + std::to_string(i) + "=old");
    const std::string doc = ws.Ax(values);
    ws.Ax({"open", doc});
    ws.RunLookup();
    const json document = ws.Document(doc);
    for (std::size_t link = 0; link < links; ++link) {
      SCOPED_TRACE(link);
      const int target = static_cast<int>(link) + 2;
      const ProcessResult trial = Test(std::to_string(link), key);
      // Any status other than 0 or 1 stops the checks for this key at once.
      ASSERT_TRUE(trial.status == 0 || trial.status == 1) << trial.err;
      const json out = json::parse(trial.out);
      if (trial.status == 0) {
        EXPECT_EQ(out["result"], ws.FieldValue(doc, target)) << trial.out;
      } else {
        EXPECT_TRUE(out.value("result", json()).is_null()) << trial.out;
        EXPECT_EQ(ws.FieldValue(doc, target), "old") << trial.out;
      }
    }
  }
}

TEST_F(Trial, ShowsTheWayFromKeyToValue) {
  // Link 0 reads NAME for 4711, upper-cases it and prefixes it, and each step shows the value
  // after it; one row matched and one was taken.
  const ProcessResult name = Test("0", "4711");
  ASSERT_EQ(name.status, 0) << name.err;
  EXPECT_EQ(json::parse(name.out),
            json::parse(R"({"statement": "select [NAME] from [CUSTOMERS] where [CUST_NO]='4711'",
                            "steps": [{"step": "read", "value": "smith"},
                                      {"step": "upper case", "value": "SMITH"},
                                      {"step": "prefix", "value": "Dr SMITH"}],
                            "rows": {"matched": 1, "taken": 1},
                            "result": "Dr SMITH"})"));

  struct Case {
    const char* link;
    const char* key;
    const char* lastStep;
    const char* lastValue;
  };
  // Each case stops at a different step. 9999 has no row, 4714 reads blanks, Link 2 reads a Null
  // for 4713, and Link 3 skips 4712 on a stop word. The quoted key finds no row, because the key
  // is bound rather than pasted into the statement.
  const Case kCases[] = {
      {"0", "9999", "read", "no row"},  {"0", "4714", "read", "blank"},
      {"2", "4713", "read", "Null"},    {"3", "4712", "skip if equals", "skipped"},
      {"0", "47'11", "read", "no row"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.link) + " " + c.key);
    const ProcessResult r = Test(c.link, c.key);
    EXPECT_EQ(r.status, 1) << r.err;
    const json out = json::parse(r.out);
    ASSERT_FALSE(out["steps"].empty()) << r.out;
    EXPECT_EQ(out["steps"].back()["step"], c.lastStep) << r.out;
    EXPECT_EQ(out["steps"].back()["value"], c.lastValue) << r.out;
    EXPECT_TRUE(out["result"].is_null()) << r.out;
  }
  // The statement shows the key as given; what runs binds it.
  EXPECT_EQ(json::parse(Test("0", "47'11").out)["statement"],
            "select [NAME] from [CUSTOMERS] where [CUST_NO]='47'11'");
}

TEST_F(Trial, FailuresGiveTheirNumberAndDescriptionWithoutSecrets) {
  json settings = json::parse(ReadFile(TQ_DEMO_DIR "/lookup.json"));
  // The added connection's string holds a password, a DSN and a provider, and none of them may
  // appear in the output.
  settings["Connections"].push_back(
      {{"Name", "Gone"}, {"ConnectString", "PROVIDER=MSDASQL;DSN=Nowhere;UID=sa;PWD=geheim;"}});
  // Link 0 names a column that does not exist, Link 1 uses the unreachable connection, and Link 2
  // points past the two connections.
  settings["FieldDefinitions"][0]["SourceColumn"] = "NAEM";
  settings["FieldDefinitions"][1]["ConnectionIndex"] = 1;
  settings["FieldDefinitions"][2]["ConnectionIndex"] = 5;
  ws.Settings(settings);

  for (const char* link : {"0", "1", "2"}) {
    SCOPED_TRACE(link);
    const ProcessResult r = Test(link, "4711");
    EXPECT_EQ(r.status, 1) << r.err;
    const json out = json::parse(r.out);
    ASSERT_TRUE(out.contains("error")) << r.out;
    // A failure's output holds only the error object, with no statement, steps or result.
    EXPECT_EQ(out.size(), 1u) << r.out;
    EXPECT_NE(out["error"]["number"], 0) << r.out;
    EXPECT_FALSE(out["error"]["description"].get<std::string>().empty()) << r.out;
    for (const char* secret : {"geheim", "DSN=", "PROVIDER"}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    }
  }
  EXPECT_NE(
      json::parse(Test("0", "4711").out)["error"]["description"].get<std::string>().find("NAEM"),
      std::string::npos);
  // The test expects number 9 for a connection index past the list.
  EXPECT_EQ(json::parse(Test("2", "4711").out)["error"]["number"], 9);
}

TEST_F(Trial, BadUseExitsWithTwo) {
  const std::string file = ws.SettingsFile().string();
  // The cases are a missing key, an extra argument, a non-numeric Link, a negative Link, a Link
  // past the demo's list and a settings file that does not exist.
  const std::vector<std::vector<std::string>> kCases = {
      {AIHTOOL_PATH, "test", file, "0"},
      {AIHTOOL_PATH, "test", file, "0", "4711", "extra"},
      {AIHTOOL_PATH, "test", file, "x", "4711"},
      {AIHTOOL_PATH, "test", file, "-1", "4711"},
      {AIHTOOL_PATH, "test", file, "7", "4711"},
      {AIHTOOL_PATH, "test", (ws.Root() / "missing.aih").string(), "0", "4711"},
  };
  for (const auto& args : kCases) {
    const ProcessResult r = ws.Run(args);
    // Bad use prints nothing on standard output and only a message on standard error.
    EXPECT_EQ(r.status, 2) << args[3];
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace tq::test
