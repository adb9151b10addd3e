// The unattended Dialogs service and its log, driven through real script and log files.
#include "shared/platform/dialogs/ScriptedDialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "shared/platform/dialogs/DialogLog.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

class DialogsTest : public ::testing::Test {
 protected:
  // Each test gets its own directory, named by process id and test name, and it is cleared first
  // so leftovers from an earlier run are gone. The log variable points into this directory. Any
  // script variable from the environment is removed so CurrentDialogs cannot pick it up.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tq_dialogs_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = dir_ / "dialogs.jsonl";
    ::setenv("TQ_DIALOG_LOG", log_.c_str(), 1);
    ::unsetenv("TQ_DIALOG_SCRIPT");
  }
  void TearDown() override {
    ::unsetenv("TQ_DIALOG_LOG");
    ::unsetenv("TQ_DIALOG_SCRIPT");
    // Dropping the installed service makes the next CurrentDialogs build its service from the
    // environment again, so no test sees a service installed by another.
    InstallDialogs(nullptr);
    fs::remove_all(dir_);
  }
  fs::path WriteScript(const std::string& content) {
    const fs::path p = dir_ / "script.txt";
    // Every call writes the same file and replaces the previous script. Binary mode keeps CR LF
    // exactly as written.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::vector<std::string> LogLines() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::string> lines;
    // Splitting at line feeds works because JSON escapes line breaks inside strings, so each
    // record stays on one line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
  fs::path log_;
};

TEST(ParseScriptLine, ReadsKeywordsAndValues) {
  using K = ScriptAnswer::Kind;
  struct Case {
    std::string line;
    K kind;
    std::string value;
  };
  // The cases cover keywords in any case, a stripped CR, and "text" with and without a value. They
  // also cover an extra space kept in the value, and lines that parse to None: empty, unknown, a
  // button word followed by more text, and a leading space.
  const Case kCases[] = {
      {"OK", K::OK, ""},
      {"ok\r", K::OK, ""},
      {"Yes", K::Yes, ""},
      {"NO", K::No, ""},
      {"Cancel", K::Cancel, ""},
      {"text hello world", K::Text, "hello world"},
      {"text ", K::Text, ""},
      {"text", K::Text, ""},
      {"Text  two", K::Text, " two"},
      {"file /tmp/a b.aih\r", K::File, "/tmp/a b.aih"},
      {"", K::None, ""},
      {"Maybe", K::None, ""},
      {"OK please", K::None, ""},
      {" OK", K::None, ""},
  };
  for (const auto& c : kCases) {
    const ScriptAnswer a = ParseScriptLine(c.line);
    EXPECT_EQ(a.kind, c.kind) << c.line;
    EXPECT_EQ(a.value, c.value) << c.line;
  }
}

TEST_F(DialogsTest, EachDialogTakesTheNextLineAndIsLogged) {
  // The first line ends in CR LF. The file path is UTF-8 in the script, comes back to the program
  // as ANSI, and is logged as UTF-8 again. Five lines answer the first five dialogs, and the five
  // after them take their defaults.
  auto d =
      MakeScriptedDialogs(WriteScript("Yes\r\nCancel\ntext 4711\nfile /data/s\xC3\xA9.aih\nOK\n"));
  EXPECT_EQ(d->Message("Save?", "AX Trelawneyquill", DialogButtons::YesNo, DialogIcon::Question),
            DialogAnswer::Yes);
  EXPECT_EQ(d->Message("Go on?", "T", DialogButtons::OKCancel, DialogIcon::Warning),
            DialogAnswer::Cancel);
  EXPECT_EQ(d->Input("Key:", "Lookup", "1"), std::optional<std::string>("4711"));
  // The script is UTF-8; the program receives ANSI.
  EXPECT_EQ(d->OpenFile("Open", "Settings Information|*.aih"), "/data/s\xE9.aih");
  EXPECT_EQ(d->Message("Done", "T"), DialogAnswer::OK);
  // Past the end of the script: defaults.
  EXPECT_EQ(d->Message("a", "T"), DialogAnswer::OK);
  EXPECT_EQ(d->Message("b", "T", DialogButtons::YesNo), DialogAnswer::No);
  EXPECT_EQ(d->Message("c", "T", DialogButtons::OKCancel), DialogAnswer::Cancel);
  EXPECT_EQ(d->Input("d", "T"), std::optional<std::string>(""));
  EXPECT_EQ(d->SaveFile("e", "All|*.*", "/x/y.aih"), "");

  // The open dialog logs an empty text because no initial path was given. The save dialog that has
  // no line logs its initial path as text and "Cancel" as answer.
  const std::vector<std::string> expected = {
      R"({"kind":"question","title":"AX Trelawneyquill","text":"Save?","buttons":"YesNo","icon":"question","filter":"","answer":"Yes"})",
      R"({"kind":"question","title":"T","text":"Go on?","buttons":"OKCancel","icon":"warning","filter":"","answer":"Cancel"})",
      R"({"kind":"input","title":"Lookup","text":"Key:","buttons":"OKCancel","icon":"none","filter":"","answer":"4711"})",
      "{\"kind\":\"open\",\"title\":\"Open\",\"text\":\"\",\"buttons\":\"OKCancel\",\"icon\":"
      "\"none\","
      "\"filter\":\"Settings Information|*.aih\",\"answer\":\"/data/s\xC3\xA9.aih\"}",
      R"({"kind":"message","title":"T","text":"Done","buttons":"OK","icon":"none","filter":"","answer":"OK"})",
      R"({"kind":"message","title":"T","text":"a","buttons":"OK","icon":"none","filter":"","answer":"OK"})",
      R"({"kind":"question","title":"T","text":"b","buttons":"YesNo","icon":"none","filter":"","answer":"No"})",
      R"({"kind":"question","title":"T","text":"c","buttons":"OKCancel","icon":"none","filter":"","answer":"Cancel"})",
      R"({"kind":"input","title":"T","text":"d","buttons":"OKCancel","icon":"none","filter":"","answer":""})",
      R"({"kind":"save","title":"e","text":"/x/y.aih","buttons":"OKCancel","icon":"none","filter":"All|*.*","answer":"Cancel"})",
  };
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(DialogsTest, AnswersThatDoNotFitGiveTheDefault) {
  struct Case {
    std::string line;
    DialogButtons buttons;
    DialogAnswer answer;
  };
  // Each case writes a one-line script and makes a fresh service, so every Message reads index 0.
  // "OK" fits OKCancel and is kept. Every answer outside the dialog's buttons gives its default.
  const Case kCases[] = {
      {"Yes", DialogButtons::OK, DialogAnswer::OK},
      {"OK", DialogButtons::YesNo, DialogAnswer::No},
      {"Cancel", DialogButtons::YesNo, DialogAnswer::No},
      {"No", DialogButtons::OKCancel, DialogAnswer::Cancel},
      {"OK", DialogButtons::OKCancel, DialogAnswer::OK},
      {"text x", DialogButtons::YesNo, DialogAnswer::No},
      // Three ways: each of its buttons, and Cancel for what does not fit or is missing.
      {"Yes", DialogButtons::YesNoCancel, DialogAnswer::Yes},
      {"No", DialogButtons::YesNoCancel, DialogAnswer::No},
      {"Cancel", DialogButtons::YesNoCancel, DialogAnswer::Cancel},
      {"OK", DialogButtons::YesNoCancel, DialogAnswer::Cancel},
      {"", DialogButtons::YesNoCancel, DialogAnswer::Cancel},
  };
  for (const auto& c : kCases) {
    auto d = MakeScriptedDialogs(WriteScript(c.line + "\n"));
    EXPECT_EQ(d->Message("q", "T", c.buttons), c.answer) << c.line;
  }
  // The input box: OK keeps the default text, Cancel cancels, a button name that does not fit
  // gives empty text.
  auto d = MakeScriptedDialogs(WriteScript("OK\nCancel\nYes\nfile /a\n"));
  // Index 0 is OK, which returns the preset text. Index 3 later answers the open dialog.
  EXPECT_EQ(d->Input("p", "T", "preset"), std::optional<std::string>("preset"));
  EXPECT_EQ(d->Input("p", "T", "preset"), std::nullopt);
  EXPECT_EQ(d->Input("p", "T", "preset"), std::optional<std::string>(""));
  EXPECT_EQ(d->OpenFile("t", "f"), "/a");
  // The log is never cleared, so it still holds the loop's 11 lines at indexes 0 to 10 and the OK
  // input at 11. Index 12 is therefore the cancelled input.
  EXPECT_EQ(
      LogLines().at(12 - 1 + 1),
      R"({"kind":"input","title":"T","text":"p","buttons":"OKCancel","icon":"none","filter":"","answer":"Cancel"})");
}

TEST_F(DialogsTest, BoxesOfTheProgramsOwnWindowsTakeOneLineEach) {
  // Five lines serve six boxes: a typed value, OK keeping "old", a typed password, Cancel, a Yes
  // that does not fit, and a sixth box with no line left. The last three all cancel.
  auto d = MakeScriptedDialogs(WriteScript("text boss\nOK\ntext pw2\nCancel\nYes\n"));
  EXPECT_TRUE(d->Unattended());
  EXPECT_EQ(d->FillBox("Login", "User Name:", "old", false), std::optional<std::string>("boss"));
  EXPECT_EQ(d->FillBox("Login", "User Name:", "old", false), std::optional<std::string>("old"));
  EXPECT_EQ(d->FillBox("Login", "Password:", "", true), std::optional<std::string>("pw2"));
  EXPECT_EQ(d->FillBox("Login", "Password:", "x", true), std::nullopt);
  EXPECT_EQ(d->FillBox("Login", "Password:", "x", true), std::nullopt);  // does not fit
  EXPECT_EQ(d->FillBox("Login", "Password:", "x", true), std::nullopt);  // no line left
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(
      lines[0],
      R"({"kind":"input","title":"Login","text":"User Name:","buttons":"OKCancel","icon":"none","filter":"","answer":"boss"})");
  // A secret box is logged as it shows.
  EXPECT_EQ(nlohmann::json::parse(lines[2])["answer"], "***");
  // Index 5 is the box with no line left. A cancel is logged as "Cancel", even for a secret box.
  EXPECT_EQ(nlohmann::json::parse(lines[5])["answer"], "Cancel");
  // Without a script every window is cancelled.
  EXPECT_EQ(MakeDefaultAnswerDialogs()->FillBox("Login", "User Name:", "old", false), std::nullopt);
}

TEST_F(DialogsTest, LogKeepsLineBreaksAndConvertsAnsiToUtf8) {
  // An empty path makes every dialog take its default, so this OK-only message answers OK and only
  // the logging is checked.
  auto d = MakeScriptedDialogs({});
  d->Message("Line \"1\"\r\nLine\t2 \xE9\\", "Caf\xE9", DialogButtons::OK, DialogIcon::Critical);
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // Quote, CR, LF, tab and backslash appear JSON-escaped. The ANSI byte \xE9 in the title and the
  // text is written as the UTF-8 pair \xC3\xA9, unescaped.
  EXPECT_EQ(
      lines[0],
      "{\"kind\":\"message\",\"title\":\"Caf\xC3\xA9\",\"text\":\"Line \\\"1\\\"\\r\\nLine\\t2 "
      "\xC3\xA9\\\\\",\"buttons\":\"OK\",\"icon\":\"critical\",\"filter\":\"\",\"answer\":\"OK\"}");
  // Parsing the line back restores the line breaks, the tab and the backslash exactly.
  const auto parsed = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(parsed["text"], "Line \"1\"\r\nLine\t2 \xC3\xA9\\");
}

TEST_F(DialogsTest, ScriptIsReadAfreshForEveryDialog) {
  const fs::path script = WriteScript("Yes\n");
  auto d = MakeScriptedDialogs(script);
  // Dialog 2 finds no index 1 and takes No, yet still uses up that index. After two more lines are
  // appended, dialog 3 reads index 2.
  EXPECT_EQ(d->Message("1", "T", DialogButtons::YesNo), DialogAnswer::Yes);
  EXPECT_EQ(d->Message("2", "T", DialogButtons::YesNo), DialogAnswer::No);  // no line 2 yet
  std::ofstream(script, std::ios::app) << "Yes\nYes\n";
  EXPECT_EQ(d->Message("3", "T", DialogButtons::YesNo), DialogAnswer::Yes);  // line 3
}

TEST_F(DialogsTest, CurrentDialogsFollowsTheEnvironmentUntilOneIsInstalled) {
  ::setenv("TQ_DIALOG_SCRIPT", WriteScript("Yes\n").c_str(), 1);
  // This clears any installed service so that CurrentDialogs reads TQ_DIALOG_SCRIPT now.
  InstallDialogs(nullptr);
  EXPECT_TRUE(DialogsAreScripted());
  EXPECT_EQ(CurrentDialogs().Message("q", "T", DialogButtons::YesNo), DialogAnswer::Yes);

  ::unsetenv("TQ_DIALOG_SCRIPT");
  // With the variable gone, the next CurrentDialogs builds the default-answer service, which
  // describes each dialog on stderr.
  InstallDialogs(nullptr);
  EXPECT_FALSE(DialogsAreScripted());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CurrentDialogs().Message("Delete it?", "Title", DialogButtons::YesNo),
            DialogAnswer::No);
  EXPECT_EQ(CurrentDialogs().OpenFile("Pick", "Settings Information|*.aih"), "");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Title: Delete it? -> No"), std::string::npos) << err;
  EXPECT_NE(err.find("Pick:  (Settings Information|*.aih) -> Cancel"), std::string::npos) << err;
  // One line comes from the scripted Message above and two come from the fallback's message and
  // open dialog.
  EXPECT_EQ(LogLines().size(), 3u);  // the fallback logs as well

  // An installed service wins over the environment, and every call returns that same service until
  // it is replaced.
  InstallDialogs(MakeScriptedDialogs(WriteScript("OK\n")));
  EXPECT_EQ(&CurrentDialogs(), &CurrentDialogs());
  EXPECT_EQ(CurrentDialogs().Message("q", "T", DialogButtons::OKCancel), DialogAnswer::OK);
}

TEST_F(DialogsTest, UnwritableLogIsSkipped) {
  ::setenv("TQ_DIALOG_LOG", (dir_ / "missing" / "log").c_str(), 1);
  auto d = MakeScriptedDialogs(WriteScript("Yes\n"));
  EXPECT_EQ(d->Message("q", "T", DialogButtons::YesNo), DialogAnswer::Yes);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace tq

namespace tq {
namespace {

// A row choice takes "text N" for row N, "OK" for the first; anything else cancels it. Each is
// logged with the table it offered.
TEST_F(DialogsTest, RowChoiceTakesTheScriptedRowOrNone) {
  const std::vector<std::string> columns = {"name", "city"};
  const std::vector<std::vector<std::string>> rows = {{"first", "Alpha"}, {"second", "Beta"}};
  struct Case {
    const char* line;
    std::optional<std::size_t> chosen;
    const char* logged;
  };
  // With two rows, 3 and 0 are out of range, "text x" is not a number, "Yes" does not fit, and an
  // empty line parses to None. All of these cancel and log "Cancel".
  const Case kCases[] = {{"text 2", 1, "2"},       {"OK", 0, "1"},
                         {"Cancel", {}, "Cancel"}, {"text 3", {}, "Cancel"},
                         {"text 0", {}, "Cancel"}, {"text x", {}, "Cancel"},
                         {"Yes", {}, "Cancel"},    {"", {}, "Cancel"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // The log is removed for each case so that every case sees only its own record.
    fs::remove(log_);
    const auto dialogs = MakeScriptedDialogs(WriteScript(std::string(c.line) + "\n"));
    EXPECT_EQ(dialogs->ChooseRow("lookuprunner", "Choose.", columns, rows), c.chosen);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    const auto record = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(record["kind"], "choose");
    EXPECT_EQ(record["text"], "Choose.\nname\tcity\nfirst\tAlpha\nsecond\tBeta");
    EXPECT_EQ(record["answer"], c.logged);
  }
}

}  // namespace
}  // namespace tq
