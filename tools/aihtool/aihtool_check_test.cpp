// aihtool check against a throwaway workstation: AX as axsim builds it, an SQLite data
// source, and a settings file with one Link for each kind of problem beside two good ones.
#include <map>
#include <set>

#include "runner/RunnerTestEnv.h"
#include "shared/settings/modEncryption.h"

namespace tq::test {
namespace {

constexpr const char* kStoredPassword = "hush7Secret";

json Link(json changes) {
  json link = {{"AppId", 1},
               {"KeyFieldId", 1},
               {"TargetFieldId", 2},
               {"TableOrQuery", "CUSTOMERS"},
               {"SearchColumn", "CUST_NO"},
               {"SourceColumn", "NAME"},
               {"ConnectionIndex", 0},
               {"PrefixType", 0},
               {"PrefixValue", "TITLE"},
               {"SuffixType", 1},
               {"SuffixValue", ""}};
  if (!changes.is_null()) link.update(changes);
  return link;
}

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.Database(
        "CREATE TABLE CUSTOMERS (CUST_NO INTEGER, TITLE TEXT, NAME TEXT);"
        "INSERT INTO CUSTOMERS VALUES (4711, 'Dr', 'smith');");
    ws.Ax({"init"});
    ws.Ax({"user", "add", "ihgrz", "qzx"});  // the configuration program's default login
    ws.Ax({"app", "add", "Invoices", "--id", "1", "CustNo!", "Customer", "Status"});
  }

  // Writes the settings file from these Links and checks it.
  ProcessResult Run(const json& links) {
    const json connections = json::array(
        {{{"Name", "Customers"},
          {"ConnectString",
           std::string("PROVIDER=MSDASQL;DSN=Customers;UID=clerk;PWD=") + kStoredPassword + ";"}},
         {{"Name", "Moved"},
          {"ConnectString", std::string("PROVIDER=MSDASQL;DSN=NoSuchSource;UID=clerk;PWD=") +
                                kStoredPassword + ";"}}});
    ws.Settings({{"Connections", connections}, {"FieldDefinitions", links}});
    ProcessResult r = ws.Run({AIHTOOL_PATH, "check", ws.SettingsFile().string()});
    EXPECT_EQ(r.out.find(kStoredPassword), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kStoredPassword), std::string::npos) << r.err;
    return r;
  }

  Workstation ws;
};

// A table, a statement, and names spelt otherwise than the table has them (SQLite finds them).
const json kGood = json::array(
    {Link({}), Link({{"TableOrQuery", "SELECT CUST_NO, NAME, TITLE FROM CUSTOMERS"}}),
     Link({{"TableOrQuery", "customers"}, {"SearchColumn", "cust_no"}, {"SourceColumn", "Name"}})});

TEST_F(Check, ReportsExactlyTheFaultyLinksWithTheirKinds) {
  struct Case {
    json changes;
    const char* kind;
  };
  const Case kCases[] = {
      {{{"AppId", 9}}, "application"},
      {{{"KeyFieldId", 7}}, "key field"},
      {{{"TargetFieldId", 8}}, "target field"},
      {{{"ConnectionIndex", 5}}, "connection"},
      {{{"ConnectionIndex", 1}}, "data source"},
      {{{"TableOrQuery", "CUSTOMER"}}, "table"},
      {{{"TableOrQuery", "SELECT CUST_NO, NAME FROM CUSTOMERS WHERE"}}, "statement"},
      {{{"SearchColumn", "CUSTNO"}}, "column"},
      {{{"SourceColumn", "FIRST_NAME"}}, "column"},
      {{{"PrefixValue", "SALUTATION"}}, "column"},
      {{{"TableOrQuery", "SELECT CUST_NO, NAME FROM CUSTOMERS"}}, "column"},  // no TITLE
      {{{"SuffixType", 0}, {"SuffixValue", "CITY"}}, "column"},
      {{{"FieldFormat", "0;0;0;0;0"}}, "format"},
  };
  json links = kGood;
  for (const Case& c : kCases) links.push_back(Link(c.changes));

  const ProcessResult r = Run(links);
  EXPECT_EQ(r.status, 1) << r.err;
  const json out = json::parse(r.out);
  ASSERT_EQ(out["links"].size(), links.size()) << r.out;
  EXPECT_EQ(out["links"][0]["name"], "NAME -> Customer");
  EXPECT_EQ(out["links"][kGood.size() + 2]["name"], "NAME -> (field 8)");
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(out["links"][i].dump());
    EXPECT_EQ(out["links"][i]["link"], i);
    const json& problems = out["links"][i]["problems"];
    if (i < kGood.size()) {
      EXPECT_TRUE(problems.empty());
      continue;
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0]["kind"], kCases[i - kGood.size()].kind);
    EXPECT_FALSE(problems[0]["text"].get<std::string>().empty());
  }
}

TEST_F(Check, ACleanFileExitsZeroAndChangesNothing) {
  const ProcessResult r = Run(kGood);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out)["links"].size(), kGood.size());
  // The statement was only described: the customer is still there alone.
  const ProcessResult rows =
      ws.Run({AIHTOOL_PATH, "test", ws.SettingsFile().string(), "0", "4711"});
  EXPECT_EQ(json::parse(rows.out)["result"], "Dr SMITH") << rows.out;
}

// The configuration program's stored login goes before the default one: stored wrong, AX
// refuses it and every Link has an application problem; stored right, none has.
TEST_F(Check, LogsInToAxWithTheStoredLogin) {
  ws.Ax({"user", "add", "admin", "adminpw"});
  const auto store = [&](const std::string& user, const std::string& password) {
    setenv("TQ_MACHINE_DIR", ws.Machine().c_str(), 1);
    SaveRegSetting("Config", "UID", ScrambleText(user, UserNameKey()), kRegistryApplication);
    SaveRegSetting("Config", "PWD", ScrambleText(password, PasswordKey()), kRegistryApplication);
  };
  store("admin", "wrong");
  ProcessResult r = Run(kGood);
  EXPECT_EQ(r.status, 1) << r.err;
  const json out = json::parse(r.out);
  for (const json& link : out["links"]) {
    ASSERT_EQ(link["problems"].size(), 1u) << r.out;
    EXPECT_EQ(link["problems"][0]["kind"], "application");
  }
  EXPECT_EQ(r.out.find("wrong"), std::string::npos) << r.out;

  store("admin", "adminpw");
  r = Run(kGood);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// Without an AX installation the user can reach, every Link says so in words, not in the
// automation's "ActiveX component can't create object".
TEST_F(Check, NoAxSessionIsToldInWords) {
  fs::remove_all(ws.Machine() / "ax");
  const ProcessResult r = Run(kGood);
  EXPECT_EQ(r.status, 1) << r.err;
  const json out = json::parse(r.out);
  ASSERT_EQ(out["links"].size(), kGood.size()) << r.out;
  for (const json& link : out["links"]) {
    ASSERT_EQ(link["problems"].size(), 1u) << r.out;
    EXPECT_EQ(link["problems"][0]["kind"], "application");
    EXPECT_EQ(link["problems"][0]["text"], "no AX session of this user can be reached");
  }
}

TEST_F(Check, BadUseAndMissingFilesExitTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{AIHTOOL_PATH, "check"},
        {AIHTOOL_PATH, "check", (ws.Root() / "missing.aih").string()},
        {AIHTOOL_PATH, "check", "a", "b"}}) {
    const ProcessResult r = ws.Run(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
}  // namespace tq::test
