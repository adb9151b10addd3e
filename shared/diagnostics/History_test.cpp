// The history of replaced values: its lines read back as they were written, the file's and
// the folder's modes, nothing written through a link or into someone else's file, and a full
// disk that leaves no half line.
#include "shared/diagnostics/History.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace tq {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ReplacedValue Entry(std::string oldValue, std::string newValue) {
  ReplacedValue e;
  e.time = HistoryTime(1765737483);
  e.user = "clerk";
  e.application = "Invoices";
  e.document = 42;
  e.field = 2;
  e.fieldName = "Name";
  e.oldValue = std::move(oldValue);
  e.newValue = std::move(newValue);
  e.link = 3;
  return e;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tq-history.XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ / "state/trelawneyquill/history.jsonl";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  fs::path file_;
};

TEST_F(HistoryTest, LinesReadBackAsTheyWereWritten) {
  // Texts a field may hold: quotes, a backslash, a line break, a tab, blanks, non-ASCII.
  const std::vector<ReplacedValue> entries = {Entry("Typed Name", "SMITH"),
                                              Entry("O'Brien \"Jr\"\\", "A\r\nB\tC"),
                                              Entry("  Müller ", "MÜLLER"), Entry("x", "")};
  ASSERT_EQ(AppendHistory({entries[0], entries[1]}, file_), 0);
  ASSERT_EQ(AppendHistory({entries[2], entries[3]}, file_), 0);
  const std::string text = Read(file_);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  std::vector<std::size_t> bad;
  EXPECT_EQ(ParseHistory(text, &bad), entries);
  EXPECT_TRUE(bad.empty());
  EXPECT_EQ(AppendHistory({}, dir_ / "never/history.jsonl"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "never"));  // nothing to write makes nothing
}

TEST_F(HistoryTest, LinesThatAreNotEntriesAreNamedAndPassedOver) {
  const std::string good = HistoryLine(Entry("a", "b"));
  const std::string text = good + "not json\n\n" + good.substr(0, 20) + "\n" +
                           R"({"time":"t","user":"u"})" + "\n" +
                           R"({"time":"t","user":"u","application":"A","document":1e3,)"
                           R"("field":2,"fieldName":"N","old":"a","new":"b","link":0})" +
                           "\n" +
                           R"({"time":"t","user":"u","application":"A","document":1,)"
                           R"("field":99999999999,"fieldName":"N","old":"a","new":"b","link":0})" +
                           "\n" + good;  // the last without its line break
  std::vector<std::size_t> bad;
  const std::vector<ReplacedValue> entries = ParseHistory(text, &bad);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(bad, (std::vector<std::size_t>{2, 4, 5, 6, 7}));
}

// The file admits its owner alone, in a folder that does too; one made wider is closed again.
TEST_F(HistoryTest, TheFileIs0600InA0700Folder) {
  const mode_t saved = ::umask(0);
  ASSERT_EQ(AppendHistory({Entry("a", "b")}, file_), 0);
  ::umask(saved);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  ASSERT_EQ(AppendHistory({Entry("c", "d")}, file_), 0);
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A link at the file's name (to a file or to nowhere), a link for the folder, a folder where
// the file belongs and a second name of the file: nothing is written, and the failure is
// given.
TEST_F(HistoryTest, NothingIsWrittenThroughALinkOrIntoAnythingButItsOwnFile) {
  fs::create_directories(file_.parent_path());
  fs::permissions(file_.parent_path(), fs::perms::owner_all);
  std::ofstream(dir_ / "victim") << "untouched\n";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"link to a file", [&] { fs::create_symlink(dir_ / "victim", file_); }},
      {"link to nowhere", [&] { fs::create_symlink(dir_ / "missing", file_); }},
      {"a folder", [&] { fs::create_directory(file_); }},
      {"a second name", [&] { fs::create_hard_link(dir_ / "victim", file_); }},
  };
  for (const auto& [name, plant] : cases) {
    fs::remove_all(file_);
    plant();
    EXPECT_NE(AppendHistory({Entry("a", "b")}, file_), 0) << name;
    EXPECT_EQ(Read(dir_ / "victim"), "untouched\n") << name;
    EXPECT_FALSE(fs::exists(dir_ / "missing")) << name;
  }
  // The folder itself a link: the folder it points at is not written either.
  fs::remove_all(dir_ / "state");
  fs::create_directories(dir_ / "other");
  fs::create_directories(dir_ / "state");
  fs::create_directory_symlink(dir_ / "other", dir_ / "state/trelawneyquill");
  EXPECT_NE(AppendHistory({Entry("a", "b")}, file_), 0);
  EXPECT_TRUE(fs::is_empty(dir_ / "other"));
}

// A full disk (a file size limit fails the write as one does) leaves the file as it was: never
// half a line.
TEST_F(HistoryTest, AFullDiskLeavesNoHalfLine) {
  ASSERT_EQ(AppendHistory({Entry("first", "one")}, file_), 0);
  const std::string before = Read(file_);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 40, before.size() + 40};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    const int error = AppendHistory({Entry("second", std::string(500, 'x'))}, file_);
    ::_exit(error == EFBIG ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(file_), before);
}

TEST(HistoryTime, IsLocalTimeWithItsOffset) {
  const char* saved = std::getenv("TZ");
  const std::string savedText = saved ? saved : "";
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"UTC0", "2025-12-14T18:38:03+00:00"},
      {"CET-1", "2025-12-14T19:38:03+01:00"},
      {"<-0330>3:30", "2025-12-14T15:08:03-03:30"},
  };
  for (const auto& [zone, want] : cases) {
    setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(HistoryTime(1765737483), want) << zone;
  }
  if (saved) {
    setenv("TZ", savedText.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace tq
