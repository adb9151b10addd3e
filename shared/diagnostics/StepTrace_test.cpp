// The step trace, written to real files in a test folder with a fixed clock.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "shared/diagnostics/DiagnosticsTestSupport.h"

namespace tq {
namespace {

namespace fs = std::filesystem;
using testing::DiagnosticsTest;
using testing::LockHolder;
using Clock = std::chrono::system_clock;

// 2024-01-01 is a Monday; times are in UTC for the test.
Clock::time_point At(int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return Clock::from_time_t(::timegm(&t));
}

// A run of n hyphens, as the trace indents.
std::string D(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

class StepTraceTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    now_ = At(1, 10, 0);
    SetTraceClock([this] { return now_; });
    SetTraceFolder(dir_);
    SetTraceLocale(LocaleInfo::EnglishUS());
    TraceEnabled = true;
  }
  void TearDown() override {
    SetTraceClock(nullptr);
    SetTraceFolder(std::nullopt);
    SetTraceLocale(std::nullopt);
    DiagnosticsTest::TearDown();
  }
  std::string Monday() const { return ReadFile(dir_ / "_DebugTrace-Monday.htm"); }

  Clock::time_point now_;
};

TEST_F(StepTraceTest, TraceOffTouchesNothingButMarksTheEvent) {
  TraceEnabled = false;
  CurrentEvent = "Connecting to AX";
  TraceStep("text", 0, 0);
  EXPECT_EQ(CurrentEvent, "TraceStep()");
  EXPECT_FALSE(fs::exists(dir_ / "_DebugTrace-Monday.htm"));
  EXPECT_EQ(LastTraceLevel, 0);
}

TEST_F(StepTraceTest, EntriesByLevel) {
  CurrentEvent = "Connecting to AX";
  StepNumber = 10.001;
  TraceStep(CurrentEvent, 0, 0);  // callers pass CurrentEvent itself
  EXPECT_EQ(CurrentEvent, "TraceStep()");
  StepNumber = 10.008;
  TraceStep("Field CustNo", 2, 0);
  StepNumber = 10.0124;
  TraceStep("deep", 5, 255);
  TraceStep("back up", 3, 0);
  TraceStep("down again", 5, 0);
  TraceStep("emphasis", -1, 0);  // LastTraceLevel 5: 18 hyphens
  CurrentEvent = "Update index";
  StepNumber = 99.999;
  TraceStep("", 0, 0);
  TraceStep("one", 1, 128);
  TraceStep("<escaped>", -1, 0);  // LastTraceLevel 1: 6 hyphens
  EXPECT_EQ(LastTraceLevel, -1);
  EXPECT_EQ(Monday(),
            std::string("<body>\r\n") +
                "<FONT size=+3>0010.0010 -> <I>Connecting to AX</I></font><br>\r\n" +
                "<FONT size=+1>  -> Connecting to AX</font>\r\n" + "<b><font color=0>\r\n" +
                "0010.0080" + D(6) + "-> </b><i>Field CustNo\r\n" + "</i></font><br>\r\n" +
                "<b><font color=255>\r\n" + "0010.0124" + D(15) + "-> </b><i>deep\r\n" +
                "</i></font><br>\r\n" + "<br>\r\n" + "<b><font color=0>\r\n" + "0010.0124" + D(9) +
                "-> </b><i>back up\r\n" + "</i></font><br>\r\n" + "<b><font color=0>\r\n" +
                "0010.0124" + D(15) + "-> </b><i>down again\r\n" + "</i></font><br>\r\n" +
                "<br>\r\n" + "<b><FONT color=maroon>0010.0124" + D(18) +
                "-> emphasis</FONT></b><br>\r\n" +
                "<FONT size=+2>0099.9990 -> <I>Update index</I></font><br>\r\n" +
                "<FONT size=+1 color=128><b>\r\n" + "0099.9990" + D(3) + "-> one\r\n" +
                "</b></font><br>\r\n" + "<br>\r\n" + "<b><FONT color=maroon>0099.9990" + D(6) +
                "-> &lt;escaped&gt;</FONT></b><br>\r\n");
  EXPECT_TRUE(ShownDialogs().empty());
}

// A value read from a database or a document is text in the trace, whatever it holds, at
// every level and in the event name; the trace's own markup stays as it is.
TEST_F(StepTraceTest, MarkupInAValueIsWrittenAsText) {
  const std::string value = "<img src=x onerror=alert(1)> & <b>";
  const std::string shown = "&lt;img src=x onerror=alert(1)&gt; &amp; &lt;b&gt;";
  for (const int level : {-1, 0, 1, 2, 6}) {
    std::filesystem::remove(dir_ / "_DebugTrace-Monday.htm");
    LastTraceLevel = 0;
    CurrentEvent = "Field " + value;
    TraceStep("Value: " + value, static_cast<std::int16_t>(level), 0);
    const std::string trace = Monday();
    EXPECT_NE(trace.find("Value: " + shown), std::string::npos) << level << trace;
    EXPECT_EQ(trace.find("<img"), std::string::npos) << level << trace;
    EXPECT_EQ(trace.find("& "), std::string::npos) << level << trace;
    if (level == 0) {
      EXPECT_NE(trace.find("<I>Field " + shown + "</I>"), std::string::npos);
    }
  }
  EXPECT_TRUE(ShownDialogs().empty());
}

// A link planted at the trace file's name is not followed: the entry fails and is reported,
// and the file the link names is untouched.
TEST_F(StepTraceTest, ALinkAtTheTraceFileIsNotFollowed) {
  const fs::path victim = dir_ / "victim.txt";
  WriteFile(victim, "mine");
  fs::create_symlink(victim, dir_ / "_DebugTrace-Monday.htm");
  TraceStep("entry", 2, 0);
  EXPECT_EQ(ReadFile(victim), "mine");
  EXPECT_EQ(ShownDialogs().size(), 1u);
  EXPECT_EQ(LastTraceLevel, 0);
}

TEST_F(StepTraceTest, BodyOnlyAtTheStartOfAnEmptyFile) {
  const fs::path file = dir_ / "_DebugTrace-Monday.htm";
  WriteFile(file, "");  // an empty file counts as new
  TraceStep("a", 0, 0);
  TraceStep("b", 0, 0);
  EXPECT_EQ(ReadFile(file).find("<body>"), 0u);
  EXPECT_EQ(ReadFile(file).rfind("<body>"), 0u);

  // A file taken up again a week later gets no second "<body>".
  WriteFile(file, "last week\r\n");
  now_ = At(8, 10, 0);
  TraceStep("c", 0, 0);
  EXPECT_EQ(ReadFile(file),
            "last week\r\n<FONT size=+3>0000.0000 -> <I>TraceStep()</I></font><br>\r\n"
            "<FONT size=+1>  -> c</font>\r\n");
}

TEST_F(StepTraceTest, WeekdayIsTakenForEveryEntry) {
  now_ = At(1, 23, 59);
  TraceStep("before", 2, 0);
  now_ = At(2, 0, 0);  // just after midnight
  TraceStep("after", 2, 0);
  EXPECT_NE(Monday().find("before"), std::string::npos);
  EXPECT_EQ(Monday().find("after"), std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "_DebugTrace-Tuesday.htm")
                .find("<body>\r\n<b><font color=0>\r\n0000.0000" + D(6) + "-> </b><i>after"),
            std::string::npos);

  // Weekday names come from the locale, converted from ANSI for the file system.
  SetTraceLocale(LocaleInfo::German());
  TraceStep("de", 2, 0);
  EXPECT_TRUE(fs::exists(dir_ / "_DebugTrace-Dienstag.htm"));
  LocaleInfo french;
  french.dayNames[2] = "Mardi \xE9t\xE9";
  SetTraceLocale(french);
  TraceStep("fr", 2, 0);
  EXPECT_TRUE(fs::exists(dir_ / "_DebugTrace-Mardi \xC3\xA9t\xC3\xA9.htm"));
}

TEST_F(StepTraceTest, FailuresAreReportedAndLeaveTheLevel) {
  TraceStep("first", 3, 0);
  const std::string before = Monday();

  // A level below -1 is refused before anything is written.
  StepNumber = 20.5;
  TraceStep("bad", -2, 0);
  EXPECT_EQ(LastTraceLevel, 3);
  EXPECT_EQ(Monday(), before);

  // A folder that does not exist.
  SetTraceFolder(dir_ / "missing");
  TraceStep("lost", 4, 0);
  EXPECT_EQ(LastTraceLevel, 3);

  // A trace file that another process holds.
  SetTraceFolder(dir_);
  {
    LockHolder other(dir_ / "_DebugTrace-Monday.htm", "ex");
    ASSERT_EQ(other.State(), "ready");
    TraceStep("held", 1, 0);
    EXPECT_EQ(LastTraceLevel, 3);
  }
  EXPECT_EQ(Monday(), before);

  const auto shown = ShownDialogs();
  ASSERT_EQ(shown.size(), 3u);
  const std::string prefix =
      "---------- Error on processing ---------\r\nCount       : 0\r\nStep        : 20.5\r\n"
      "Event       : TraceStep()\r\n";
  EXPECT_EQ(shown[0]["text"], prefix +
                                  "Err Number  : 5\r\nDescription : Invalid procedure call or "
                                  "argument\r\nSource      : TraceStep\r\n");
  const auto names = [](const fs::path& file) {
    return ": the step trace cannot be written to " + file.string() +
           " (reported once for this folder)\r\nSource      : TraceStep\r\n";
  };
  EXPECT_EQ(shown[1]["text"], prefix + "Err Number  : 76\r\nDescription : Path not found" +
                                  names(dir_ / "missing/_DebugTrace-Monday.htm"));
  EXPECT_EQ(shown[2]["text"], prefix + "Err Number  : 70\r\nDescription : Permission denied" +
                                  names(dir_ / "_DebugTrace-Monday.htm"));

  // Later entries are written again.
  TraceStep("again", 2, 0);
  EXPECT_EQ(LastTraceLevel, 2);
  EXPECT_EQ(Monday().substr(before.size()), "<br>\r\n<b><font color=0>\r\n0020.5000" + D(6) +
                                                "-> </b><i>again\r\n</i></font><br>\r\n");
}

// A folder the trace cannot be written to (a plain file, a link, a missing one) is reported
// once per run, naming it, however many steps a run traces.
TEST_F(StepTraceTest, AnUnusableFolderIsReportedOnceNamingIt) {
  for (const char* kind : {"file", "link"}) {
    const fs::path folder = dir_ / kind;
    if (std::string(kind) == "file") {
      WriteFile(folder, "not a folder");
    } else {
      fs::create_directory_symlink(dir_ / "nowhere", folder);
    }
    SetTraceFolder(folder);
    const std::size_t before = ShownDialogs().size();
    for (int i = 0; i < 40; ++i) TraceStep("step", 2, 0);
    const auto shown = ShownDialogs();
    ASSERT_EQ(shown.size(), before + 1) << kind;
    EXPECT_NE(shown.back()["text"].get<std::string>().find(folder.string() + "/_DebugTrace-"),
              std::string::npos)
        << shown.back()["text"];
  }
}

// A full disk (a file size limit fails the write as one does) leaves the trace as it was
// before the entry: never half an entry.
TEST_F(StepTraceTest, AFullDiskLeavesNoHalfEntry) {
  TraceStep("first", 2, 0);
  const std::string before = Monday();
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 10, before.size() + 10};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    TraceStep(std::string(500, 'x'), 2, 0);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Monday(), before);
}

}  // namespace
}  // namespace tq
