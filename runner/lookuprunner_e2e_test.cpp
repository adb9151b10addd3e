// lookuprunner run end to end, unattended: a real SQLite ODBC data source, an AX stand-in
// built with axsim, a settings file written by aihtool; results read back with axsim show,
// the dialog log and the step trace.
#include <random>

#include "runner/RunnerTestEnv.h"

namespace tq::test {
namespace {

// Row 4711 is the key of `doc`. Its padded TITLE and NAME, its NOTES holding "NAME:", its STATUS
// "n/a", its blank BLANK and its Null NOVAL feed the value cases. Row 4712 is never looked up.
// NAMES holds a key with a quote in it, for AKeyWithAQuoteFindsItsRow.
constexpr const char* kCustomers = R"sql(
CREATE TABLE CUSTOMERS (CUST_NO INTEGER PRIMARY KEY, TITLE TEXT, NAME TEXT, CITY TEXT,
  Addr_Fraction TEXT, NOTES TEXT, STATUS TEXT, BALANCE NUMERIC(10,2), SINCE TIMESTAMP,
  BLANK TEXT, NOVAL TEXT, CODE TEXT);
INSERT INTO CUSTOMERS VALUES (4711, ' Dr ', ' smith  ', 'Reno', '1/2', 'NAME: JOHN SMITH',
  'n/a', 12.5, '2019-03-07 00:00:00', '   ', NULL, 'AB:C');
INSERT INTO CUSTOMERS VALUES (4712, 'Ms', 'jones', 'Cork', ' ', 'NAME:JOHN', 'X UNKNOWN Y',
  80, '2021-11-30 14:05:00', '', NULL, '');
CREATE TABLE NAMES (NAME_KEY TEXT, VAL TEXT);
INSERT INTO NAMES VALUES ('O''Brien', 'found it');
)sql";

// A run that finishes without writing any field shows this text exactly once. A run that ends
// early must never show it.
constexpr const char* kNotChanged = "The index for this document has not been changed.";
// The stop messages start with this text, followed by a step such as "02 (0010.0050)".
constexpr const char* kNoDocument =
    "You must have an open document before attempting to update its index.\r\n"
    "Please open or create a document and try again.\r\n\r\nStopped at: ";

// A workstation with AX running, "clerk" logged in, and document `doc` of application
// Invoices (Id 1, fields CustNo! and F2..F20, all holding "old") open with key 4711.
class Runner : public ::testing::Test {
 public:
  // Starts again on a new workstation.
  void Fresh() {
    // Fresh is needed because an arranged AX failure or a closed document would otherwise carry
    // over into the next table case.
    ws = std::make_unique<Workstation>();
    SetUp();
  }

  // Builds the database, then the AX data (user, application, document), then starts AX, logs in,
  // opens the document and stores the settings location.
  void SetUp() override {
    ws->Database(kCustomers);
    ws->Ax({"init"});
    ws->Ax({"user", "add", "clerk", "secret"});
    // "CustNo!" becomes field 1, the key; the loop adds F2..F20 as fields 2..20. Target 21
    // therefore names no field.
    std::vector<std::string> app = {"app", "add", "Invoices", "--id", "1", "CustNo!"};
    std::vector<std::string> values = {"doc", "add", "Invoices", "CustNo=4711"};
    for (int i = 2; i <= 20; ++i) {
      app.push_back("F" + std::to_string(i));
      values.push_back("F" + std::to_string(i) + "=old");
    }
    ws->Ax(app);
    // Ax returns the id of the added document as text, which later calls use to open it, fail it
    // or read its fields.
    doc = ws->Ax(values);
    ws->Ax({"start"});
    ws->Ax({"login", "clerk"});
    ws->Ax({"open", doc});
    // StartUp reads this stored location, so RunLookup finds the settings without the first-start
    // dialogs.
    ws->StoreLocation(ws->SettingsFile().string());
  }

  // A Link of application 1 from CUSTOMERS.<source> by CUST_NO into field `target`.
  static json Link(int target, const std::string& source, const json& extra = json::object()) {
    // With type 1 the prefix or suffix value is literal text, as "ID-" gives "ID-SMITH/A". With
    // type 0 it names a column whose value is queried, as TITLE gives "Dr SMITH".
    json link = {{"AppId", 1},
                 {"KeyFieldId", 1},
                 {"TargetFieldId", target},
                 {"TableOrQuery", "CUSTOMERS"},
                 {"SearchColumn", "CUST_NO"},
                 {"SourceColumn", source},
                 {"ConnectionIndex", 0},
                 {"PrefixType", 1},
                 {"SuffixType", 1}};
    // Keys in `extra` replace the defaults of the same name; new keys such as DataFormat are
    // added.
    link.update(extra);
    return link;
  }
  void Links(const std::vector<json>& links,
             const std::string& connect = "PROVIDER=MSDASQL;DSN=Customers;") {
    // Writes one connection, index 0, which every default Link's ConnectionIndex names. Passing a
    // connect string for an unknown DSN makes every query fail.
    ws->Settings({{"Connections", {{{"Name", "Customers"}, {"ConnectString", connect}}}},
                  {"FieldDefinitions", links}});
  }
  // The texts of the message boxes the run showed, in order.
  std::vector<std::string> Messages() const {
    // Each logged dialog is a JSON object; only its "text" is kept, in the order shown.
    std::vector<std::string> texts;
    for (const auto& d : ws->Dialogs()) texts.push_back(d["text"]);
    return texts;
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const auto& d : ws->Dialogs()) titles.push_back(d["title"]);
    return titles;
  }

  // Made at construction because gtest calls SetUp before any test body; Fresh swaps it for a new
  // one.
  std::unique_ptr<Workstation> ws = std::make_unique<Workstation>();
  std::string doc;
};

// One run with 19 Links, each writing its own field 2..20, so every case reads back only its own
// Link's result. For example, NAME " smith  " comes back trimmed and upper-cased as "SMITH", and
// BALANCE 12.5 with format "0.00" comes back as "12.50".
TEST_F(Runner, ValueTreatmentsPrefixesAndSuffixes) {
  struct Case {
    json link;
    const char* expected;  // the field afterwards; "old" when the Link leaves it alone
  };
  // "name:" fails where "NAME:" succeeds, so the start-text match depends on case. A DataFormat 2
  // text equal to the value leaves the field alone. A Null or blank column writes nothing.
  const Case kCases[] = {
      {Link(2, "NAME"), "SMITH"},
      {Link(3, "NAME", {{"PrefixType", 0}, {"PrefixValue", "TITLE"}}), "Dr SMITH"},
      {Link(4, "NAME", {{"SuffixType", 0}, {"SuffixValue", "CITY"}}), "SMITH Reno"},
      {Link(5, "NAME", {{"PrefixValue", "ID-"}, {"SuffixValue", "/A"}}), "ID-SMITH/A"},
      {Link(6, "NAME", {{"PrefixType", 0}, {"PrefixValue", "NOVAL"}}), "SMITH"},
      {Link(7, "NAME", {{"SuffixValue", "KTR_QZ_MARLOW_FIELDBOOK"}}), "SMITH #1/2"},
      {Link(8, "NOTES", {{"DataFormat", 1}, {"DataFormatText", "NAME:"}}), "JOHN"},
      {Link(9, "NOTES", {{"DataFormat", 1}, {"DataFormatText", "name:"}}), "old"},
      {Link(10, "STATUS", {{"DataFormat", 2}, {"DataFormatText", "n/a"}}), "old"},
      {Link(11, "BALANCE", {{"FieldFormat", "0.00"}}), "12.50"},
      {Link(12, "SINCE"), "3/7/2019"},
      {Link(13, "BLANK"), "old"},
      {Link(14, "NOVAL"), "old"},
      {Link(15, "NAME",
            {{"TableOrQuery", "select * from CUSTOMERS"},
             {"PrefixType", 0},
             {"PrefixValue", "TITLE"}}),
       "Dr SMITH"},
      {Link(16, "CODE", {{"DataFormat", 1}, {"DataFormatText", "AB:"}}), ""},
      {Link(17, "NOTES", {{"DataFormat", 1}, {"DataFormatText", "SMITH"}}), "old"},
      {Link(18, "NAME", {{"PrefixValue", "   "}, {"FieldFormat", ">"}}), "SMITH"},
      {Link(19, "SINCE", {{"FieldFormat", "dddd, mmmm d yyyy"}}), "Thursday, March 7 2019"},
      {Link(20, "BALANCE"), "12.5"},
  };
  // All cases go into one settings file, in table order.
  std::vector<json> links;
  for (const auto& c : kCases) links.push_back(c.link);
  Links(links);
  ws->RunLookup();
  // A run that wrote fields shows no dialog, not even kNotChanged. On failure the first dialog is
  // dumped.
  EXPECT_TRUE(ws->Dialogs().empty()) << ws->Dialogs().front().dump();
  for (const auto& c : kCases) {
    EXPECT_EQ(ws->FieldValue(doc, c.link["TargetFieldId"]), c.expected) << c.link.dump();
  }
  // No Link targets field 1, so the key stays as it was.
  EXPECT_EQ(ws->FieldValue(doc, 1), "4711");
}

// Both Links target field 2 and run in file order. CITY's "Reno", upper-cased to "RENO",
// overwrites NAME's result.
TEST_F(Runner, TheLaterOfTwoLinksWithOneTargetWins) {
  Links({Link(2, "NAME"), Link(2, "CITY")});
  ws->RunLookup();
  EXPECT_EQ(ws->FieldValue(doc, 2), "RENO");
}

// Each case's single Link writes nothing. The run must then end with kNotChanged alone, titled
// "lookuprunner", with field 2 still "old".
TEST_F(Runner, NothingWrittenSaysSo) {
  struct Case {
    const char* what;
    json link;
  };
  const Case kCases[] = {
      {"no row", Link(2, "NAME", {{"SearchColumn", "NAME"}})},
      {"another application", Link(2, "NAME", {{"AppId", 7}})},
      {"Null", Link(2, "NOVAL")},
      {"stop pattern", Link(2, "STATUS", {{"DataFormat", 2}, {"DataFormatText", "N/A"}})},
      {"a target that is no field", Link(21, "NAME")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Links({c.link});
    // The workstation is not renewed between these cases, so the dialog log is emptied to keep
    // earlier messages out of Messages().
    WriteFile(ws->Root() / "dialogs.jsonl", "");
    ws->RunLookup();
    EXPECT_EQ(Messages(), std::vector<std::string>{kNotChanged});
    EXPECT_EQ(Titles(), std::vector<std::string>{"lookuprunner"});
    EXPECT_EQ(ws->FieldValue(doc, 2), "old");
  }
}

// Each arrange spoils one thing before the run. The run's last message must be the expected one,
// and kNotChanged must never appear.
TEST_F(Runner, FailuresEndingTheRunShowTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(Runner&)> arrange;
    std::string message;
  };
  const std::string readOnly =
      "You cannot update the index of a READ-ONLY document.  Please try again when you have "
      "access to change this documents index.";
  const std::string save =
      "You must be able to save this document before running this utility.\r\n"
      "If you have required fields, please enter something in them before trying to\r\n"
      "use this utility.\r\n\r\n"
      "Please Note:  All fields will be replaced with LOOKED UP information! - If applicable.\r\n";
  const std::string required =
      "If you are currently trying to index a batch, or have just created this document, "
      "please enter a value for all REQUIRED fields before running this utility.  You do not "
      "have to enter anything special, the ODBC Lookup utility may\\will replace what you "
      "entered with the correct field information.";
  const Case kCases[] = {
      {"no document open",
       [](Runner& r) {
         // Opens no document, so the run stops at step 02.
         r.ws->Ax({"open", "--none"});
       },
       std::string(kNoDocument) + "02 (0010.0050)"},
      {"read-only document",
       [](Runner& r) {
         // Adds a read-only document of Invoices and opens it in place of `doc`.
         r.ws->Ax({"open", r.ws->Ax({"doc", "add", "Invoices", "--readonly"})});
       },
       readOnly},
      {"AX unreachable",
       [](Runner& r) {
         // Makes AX report the given error code when the document is reached; the code is passed
         // through unchanged.
         r.ws->Ax({"fail", r.doc, "dbdocument", "429"});
       },
       "You cannot run this application with first starting ApplicationXtender.\r\n\r\n"
       "Stopped at: 02 (0010.0050)"},
      {"member not supported",
       [](Runner& r) {
         r.ws->Ax({"fail", r.doc, "setindexvalue", "438"});
       },
       save},
      {"value refused",
       [](Runner& r) {
         r.ws->Ax({"fail", r.doc, "setindexvalue", "-2147024809"});
       },
       required},
      {"query result missing", [](Runner& r) { r.Links({Link(2, "NAME")}, "DSN=Nowhere;"); },
       std::string(kNoDocument) + "10 (0010.0120)"},
      {"no index after all",
       [](Runner& r) {
         // A document with no index, whose ViewDoCmd fails, so the run cannot give it one and
         // stops at 0010.0090.
         const std::string bare = r.ws->Ax({"doc", "add", "Invoices", "--no-index"});
         r.ws->Ax({"fail", bare, "ViewDoCmd", "5"});
         r.ws->Ax({"open", bare});
       },
       "You must create or open a document before you can use this utility.\r\n\r\n"
       "Stopped at: 10 (0010.0090)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new workstation per case, so one case's arranged failure cannot reach the next.
    Fresh();
    Links({Link(2, "NAME")});
    c.arrange(*this);
    ws->RunLookup();
    const auto messages = Messages();
    ASSERT_FALSE(messages.empty());
    // Only the last message is compared: earlier error reports may come before it.
    EXPECT_EQ(messages.back(), c.message);
    EXPECT_EQ(Titles().back(), "lookuprunner");
    // The run ended there: nothing was completed.
    for (const auto& m : messages) EXPECT_NE(m, kNotChanged);
  }
}

// An unknown DSN behind the provider gives two System Error reports, each naming the statement
// built from the Link: bracketed column and table, and the key in quotes. The stop message at
// 0010.0120 follows.
TEST_F(Runner, ConnectionThatCannotOpenIsReportedWithItsStatement) {
  Links({Link(2, "NAME")}, "PROVIDER=MSDASQL;DSN=Nowhere;");
  ws->RunLookup();
  const auto dialogs = ws->Dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dialogs[i]["title"], "System Error");
    const std::string text = dialogs[i]["text"];
    EXPECT_NE(text.find("\r\nSQL: select [NAME] from [CUSTOMERS] where [CUST_NO]='4711'\r\n"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(dialogs[2]["text"], std::string(kNoDocument) + "10 (0010.0120)");
}

// Only one dialog appears and it is not kNotChanged, so a write that reports error 5 is still
// counted as a change. The report carries step 10.014, the error number and the statement.
TEST_F(Runner, AReportedWriteFailureStillCountsAsAChange) {
  ws->Ax({"fail", doc, "setindexvalue", "5"});
  Links({Link(2, "NAME")});
  ws->RunLookup();
  const auto dialogs = ws->Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["title"], "System Error");
  const std::string text = dialogs[0]["text"];
  EXPECT_EQ(text.rfind("---------- Error on processing ---------\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Step        : 10.014\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Err Number  : 5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nSQL: select [NAME] from [CUSTOMERS] where [CUST_NO]='4711'\r\n"),
            std::string::npos)
      << text;
}

// The key O'Brien must find its row both through a table name and through a select statement.
TEST_F(Runner, AKeyWithAQuoteFindsItsRow) {
  const std::string quoted = ws->Ax({"doc", "add", "Invoices", "CustNo=O'Brien"});
  ws->Ax({"open", quoted});
  Links({Link(2, "VAL", {{"TableOrQuery", "NAMES"}, {"SearchColumn", "NAME_KEY"}}),
         Link(3, "VAL", {{"TableOrQuery", "select * from NAMES"}, {"SearchColumn", "NAME_KEY"}})});
  ws->RunLookup();
  EXPECT_EQ(ws->FieldValue(quoted, 2), "FOUND IT");
  EXPECT_EQ(ws->FieldValue(quoted, 3), "FOUND IT");
  EXPECT_TRUE(ws->Dialogs().empty());

  // The statement in a report shows the key between quotes exactly as it was read.
  ws->Ax({"fail", quoted, "setindexvalue", "5"});
  // A second run on the same open document, now with a failing write, to show the statement in its
  // report.
  ws->RunLookup();
  ASSERT_FALSE(ws->Dialogs().empty());
  const std::string text = ws->Dialogs().front()["text"];
  EXPECT_NE(text.find("SQL: select [VAL] from [NAMES] where [NAME_KEY]='O'Brien'\r\n"),
            std::string::npos)
      << text;
}

// For each case, the report must give error 9 and the last statement built before the failure. The
// failing Link must neither query nor write, and an earlier good Link's write still stands.
TEST_F(Runner, AKeyThatCannotBeReadRunsNoQueryAndWritesNothing) {
  // Field 99 is not in the application's list: reading it raises 9.
  const json unreadable = Link(3, "CITY", {{"KeyFieldId", 99}});
  struct Case {
    const char* what;
    std::vector<json> links;
    std::string reportedQuery;  // the statement the report names: the one built before
  };
  const Case kCases[] = {
      {"first Link", {unreadable}, "\r\nSQL: \r\n"},
      {"after a good Link",
       {Link(2, "NAME"), unreadable},
       "\r\nSQL: select [NAME] from [CUSTOMERS] where [CUST_NO]='4711'\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Links(c.links);
    // The trace is checked below, so the switch is turned on for this run.
    ws->TraceOn();
    ws->RunLookup();
    const auto dialogs = ws->Dialogs();
    ASSERT_GE(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["title"], "System Error");
    const std::string text = dialogs[0]["text"];
    EXPECT_NE(text.find("Err Number  : 9\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reportedQuery), std::string::npos) << text;
    // No other report and no message ending the run: only the completion may follow.
    for (std::size_t i = 1; i < dialogs.size(); ++i) EXPECT_EQ(dialogs[i]["text"], kNotChanged);
    EXPECT_EQ(ws->FieldValue(doc, 3), "old");
    EXPECT_EQ(ws->FieldValue(doc, 2), c.links.size() > 1 ? "SMITH" : "old");
    const std::string trace = ws->Trace();
    // After the last "Checking index for update", a "Searching for key reference" would mean a
    // query was built for the unreadable Link. Instead the run must go straight to "Moving to next
    // field.".
    EXPECT_EQ(trace.find("Searching for key reference", trace.rfind("Checking index for update")),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Moving to next field.", trace.rfind("Checking index for update")),
              std::string::npos)
        << trace;
  }
}

// The refused query is reported and gives no suffix, as Null does: never the result of an
// earlier column query, another Link's prefix here.
TEST_F(Runner, ARefusedColumnQueryGivesNoSuffixNotThePreviousColumnResult) {
  // The first Link's TITLE prefix gives "Dr SMITH". The second Link's suffix column is refused:
  // one report, and field 3 gets plain "SMITH" rather than the "Dr" left from the earlier column
  // query.
  Links({Link(2, "NAME", {{"PrefixType", 0}, {"PrefixValue", "TITLE"}}),
         Link(3, "NAME", {{"SuffixType", 0}, {"SuffixValue", "KTR_QZ_MARLOW_FIELDBOOK"}})});
  ws->RunLookup();
  EXPECT_EQ(ws->FieldValue(doc, 2), "Dr SMITH");
  EXPECT_EQ(ws->FieldValue(doc, 3), "SMITH");
  const auto dialogs = ws->Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NE(dialogs[0]["text"].get<std::string>().find(
                "SQL: select [KTR_QZ_MARLOW_FIELDBOOK] from [CUSTOMERS] where [CUST_NO]='4711'"),
            std::string::npos);
}

// The first column query of a run refused: reported, and the value goes on without prefix;
// no stop line about a document that is open.
TEST_F(Runner, ARefusedFirstColumnQueryGivesNoPrefix) {
  // NOPE is no column of CUSTOMERS, so the prefix query fails. It must be reported once, with no
  // stop message, and the value is still written unprefixed.
  Links({Link(2, "NAME", {{"PrefixType", 0}, {"PrefixValue", "NOPE"}})});
  ws->RunLookup();
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("SQL: select [NOPE] from [CUSTOMERS] where [CUST_NO]='4711'"),
            std::string::npos)
      << messages[0];
  EXPECT_EQ(ws->FieldValue(doc, 2), "SMITH");
}

// Each case ends the run with no dialog at all. The trace must reach "Connecting to AX" but never
// "Checking if can modify", so nothing past connecting ran.
TEST_F(Runner, QuietEnds) {
  struct Case {
    const char* what;
    std::function<void(Runner&)> arrange;
  };
  const Case kCases[] = {
      {"AX not running", [](Runner& r) { r.ws->Ax({"stop"}); }},
      {"nobody logged in",
       [](Runner& r) {
         r.ws->Ax({"login", "--none"});
       }},
      {"no AX installation", [](Runner& r) { fs::remove_all(r.ws->Machine() / "ax"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Links({Link(2, "NAME")});
    ws->TraceOn();
    c.arrange(*this);
    ws->RunLookup();
    EXPECT_TRUE(ws->Dialogs().empty());
    const std::string trace = ws->Trace();
    EXPECT_NE(trace.find("Running Index Link"), std::string::npos);
    EXPECT_NE(trace.find("Connecting to AX"), std::string::npos);
    EXPECT_EQ(trace.find("Checking if can modify"), std::string::npos) << trace;
  }
}

// No trace is written without the switch file, nor with an empty one; only after TraceOn. The
// AppId 9 Link still logs "Checking index for update [3]", so Links of other applications are
// still checked.
TEST_F(Runner, TheTraceSwitch) {
  Links({Link(2, "NAME"), Link(3, "NAME", {{"AppId", 9}})});
  ws->RunLookup();
  EXPECT_EQ(ws->Trace(), "");  // no switch file
  WriteFile(ws->Machine() / "c/tql-debug.txt", "");
  ws->RunLookup();
  EXPECT_EQ(ws->Trace(), "");  // an empty switch file
  ws->TraceOn();
  ws->RunLookup();
  const std::string trace = ws->Trace();
  EXPECT_EQ(trace.rfind("<body>\r\n", 0), 0u);
  // Detail lines carry three hyphens per level before the arrow.
  auto detail = [](const char* step, int level, const char* text) {
    // For level 2 this gives six hyphens and then "-> ", e.g. "0010.0080------> </b><i>Checking
    // index for update [2]".
    return std::string(step) + std::string(3 * static_cast<std::size_t>(level), '-') +
           "-> </b><i>" + text + "\r\n";
  };
  for (const std::string& entry :
       {std::string("<FONT size=+3>0010.0010 -> <I>Running Index Link</I></font><br>\r\n"),
        detail("0010.0080", 2, "Checking index for update [2]"),
        detail("0010.0080", 2, "Checking index for update [3]"),
        detail("0010.0124", 4, "Data Returned: SMITH"),
        detail("0010.0150", 6, "Moving to next field."),
        std::string("Index altered - updating AX Interface")}) {
    EXPECT_NE(trace.find(entry), std::string::npos) << entry;
  }
}

TEST_F(Runner, FirstStartAsksForTheSettingsFile) {
  Links({Link(2, "NAME")});
  ws->StoreLocation("");
  // Scripted answers: "OK" closes the message, and "file <path>" answers the open dialog with the
  // settings file.
  ws->Answers("OK\nfile " + ws->SettingsFile().string() + "\n");
  ws->RunLookup();
  auto dialogs = ws->Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0]["text"],
            "This workstation is not currently configured with any connections.  Please choose "
            "path for settings information now.");
  EXPECT_EQ(dialogs[1]["kind"], "open");
  EXPECT_EQ(dialogs[1]["title"], "Select Settings Information");
  EXPECT_EQ(dialogs[1]["filter"], "Settings Information|*.aih");
  // The chosen path is saved as the location, and the run goes on to write field 2.
  EXPECT_EQ(ws->StoredLocation(), ws->SettingsFile().string());
  EXPECT_EQ(ws->FieldValue(doc, 2), "SMITH");
}

TEST_F(Runner, FirstStartCancelledTouchesNothing) {
  Links({Link(2, "NAME")});
  ws->StoreLocation("");
  // Any call into AX would now produce a message, so the exact message list also proves that AX
  // was never reached.
  ws->Ax({"fail", doc, "dbdocument", "429"});  // any touch of AX would show a message
  ws->Answers("OK\nCancel\n");
  ws->RunLookup();
  // The open dialog has no text, hence "" between the two messages.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "This workstation is not currently configured with any connections.  "
                            "Please choose path for settings information now.",
                            "",
                            "Sorry, but you have not selected a file, or the file you selected "
                            "is not a proper settings file."}));
  EXPECT_EQ(ws->StoredLocation(), "");
  EXPECT_EQ(ws->FieldValue(doc, 2), "old");
}

TEST_F(Runner, AStoredPathWithoutFileRunsWithNoLinks) {
  // The location names a file that does not exist, so the run has no Links and reports
  // kNotChanged.
  ws->StoreLocation((ws->Root() / "share/gone.aih").string());
  ws->RunLookup();
  EXPECT_EQ(Messages(), std::vector<std::string>{kNotChanged});
}

TEST_F(Runner, ADocumentWithoutIndexGetsOne) {
  // The run gives the document an index. Its key is then empty, finds no row and writes nothing.
  const std::string bare = ws->Ax({"doc", "add", "Invoices", "--no-index"});
  ws->Ax({"open", bare});
  Links({Link(2, "NAME")});
  ws->RunLookup();
  EXPECT_TRUE(ws->Document(bare)["hasIndex"].get<bool>());
  EXPECT_EQ(Messages(), std::vector<std::string>{kNotChanged});  // its empty key finds no row
}

// Applications 2, 3 and 4 are named "Claims 1", "Claims*" and "Claims 9". The document's
// application name "Claims*" is matched against them, and RENO in field 2 comes from the Link of
// application 4.
TEST_F(Runner, TheDocumentsApplicationNameIsAPatternAndTheLastMatchCounts) {
  ws->Ax({"app", "add", "Claims 1", "--id", "2", "Key", "Out"});
  ws->Ax({"app", "add", "Claims*", "--id", "3", "Key", "Out"});
  ws->Ax({"app", "add", "Claims 9", "--id", "4", "Key", "Out"});
  const std::string claim = ws->Ax({"doc", "add", "Claims*", "Key=4711"});
  ws->Ax({"open", claim});
  json viaThree = Link(2, "NAME", {{"AppId", 3}});
  json viaFour = Link(2, "CITY", {{"AppId", 4}});
  Links({viaThree, viaFour});
  ws->RunLookup();
  EXPECT_EQ(ws->FieldValue(claim, 2), "RENO");
}

// Settings files of any content end in a run, never in a crash or a hang.
// A shared settings file cut inside its last Link: the runner runs the Links that are there
// whole, shows nothing for the cut, and its trace says what was missing.
TEST_F(Runner, ACutSettingsFileRunsItsWholeLinksAndTheTraceSaysSo) {
  // Removing the last 1000 bytes cuts the third Link. The first two Links run, field 4 stays
  // "old", no message is shown, and only the trace names the shortage in counts.
  Links({Link(2, "NAME"), Link(3, "CITY"), Link(4, "NAME")});
  const std::string whole = ReadFile(ws->SettingsFile());
  WriteFile(ws->SettingsFile(), whole.substr(0, whole.size() - 1000));
  ws->TraceOn();
  ws->RunLookup();
  EXPECT_NE(ws->FieldValue(doc, 2), "old");
  EXPECT_NE(ws->FieldValue(doc, 3), "old");
  EXPECT_EQ(ws->FieldValue(doc, 4), "old");  // the Link cut short is not run
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  const std::string trace = ws->Trace();
  EXPECT_NE(trace.find("Settings file " + ws->SettingsFile().string() +
                       " ends before its records: it announces 1 connection and 3 Links, and "
                       "holds 1 connection and 2 Links whole; going on with the whole records"),
            std::string::npos)
      << trace;
}

TEST_F(Runner, ArbitrarySettingsFilesNeverCrashTheRun) {
  // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 random(4711);
  for (int round = 0; round < 4; ++round) {
    // Each round writes up to 8999 random bytes. Rounds 1 and 2 set the first four bytes to fixed
    // values.
    std::string bytes(static_cast<std::size_t>(random() % 9000), '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    if (round == 1) bytes.replace(0, 4, std::string("\x00\x00\x05\x00", 4));
    if (round == 2) bytes.replace(0, 4, std::string("\xff\x7f\xff\x7f", 4));
    WriteFile(ws->SettingsFile(), bytes);
    ws->RunLookup();
  }
  // Links with a negative key field, a connection index past the one connection, or no table and
  // columns must still leave the key field untouched.
  Links({json{{"AppId", 1}, {"KeyFieldId", -3}, {"TargetFieldId", 2}, {"ConnectionIndex", 5}},
         json{{"AppId", 1}, {"KeyFieldId", 1}, {"TargetFieldId", 2}}});
  ws->RunLookup();
  EXPECT_EQ(ws->FieldValue(doc, 1), "4711");
}

}  // namespace
}  // namespace tq::test
