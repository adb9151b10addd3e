// A settings file held by another process: the operations wait up to 10 seconds for it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "shared/settings/SettingsTestSupport.h"
#include "shared/settings/modDataStorage.h"

namespace tq {
namespace {

using testing_support::SettingsTest;

// Another process that takes an exclusive flock on the file, says so, holds it for the given
// time and ends.
class LockHolder {
 public:
  // Forks a child to hold the lock and returns only once the child reports through a one-byte pipe
  // that its exclusive flock is taken, so the operation under test always finds the file held.
  LockHolder(const std::string& path, int seconds) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR);
      // The child leaves with _exit and never returns into the test, so the forked copy runs none
      // of the parent's exit handlers; status 1 marks a failed open or lock.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      const char ok = 'k';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      ::sleep(static_cast<unsigned>(seconds));
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the holder did not get its lock";
    ::close(ready[0]);
  }
  // Waits for the child, so a scope around the holder lasts its whole hold time and the file is
  // free afterwards.
  ~LockHolder() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

SettingsStore OneDefinition() {
  SettingsStore s;
  s.FieldDefinitions.resize(1);
  s.FieldDefinitions[0].AppId = 42;
  s.LastFieldIndex = 0;
  return s;
}

// Held 12 seconds, two past the wait, so the save must time out; the 10-to-12-second window checks
// it waited the full wait and no longer.
TEST_F(SettingsTest, SaveGivesUpAfterTenSecondsAndLeavesTheFile) {
  const std::string path = PathOf("held.aih");
  SaveSettings(path, SettingsStore{});
  const std::string before = ReadFile(path);
  const auto start = std::chrono::steady_clock::now();
  {
    LockHolder holder(path, 12);
    EXPECT_FALSE(SaveSettings(path, OneDefinition()));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(12));
  }
  EXPECT_EQ(ReadFile(path), before);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].title, "System Error");
  EXPECT_NE(shown_[0].text.find("Err Number  : -5422\r\n"), std::string::npos) << shown_[0].text;
  EXPECT_NE(shown_[0].text.find("Description : Failed to open file for output\r\n"),
            std::string::npos);
  EXPECT_NE(shown_[0].text.find("Source      : Saving Settings\r\n"), std::string::npos);
}

TEST_F(SettingsTest, SaveGoesAheadWhenTheFileIsReleasedInTime) {
  const std::string path = PathOf("released.aih");
  SaveSettings(path, SettingsStore{});
  const auto start = std::chrono::steady_clock::now();
  // Held 3 seconds, inside the wait; the 2.5-second floor leaves room for the fork and handshake
  // counted from start.
  LockHolder holder(path, 3);
  EXPECT_TRUE(SaveSettings(path, OneDefinition()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(shown_.empty());
  // No connections: the 58-byte head and one 1458-byte definition.
  EXPECT_EQ(ReadFile(path).size(), 58u + kFieldDefinitionSize);
}

TEST_F(SettingsTest, LoadGivesUpAfterTenSecondsWithEmptyTables) {
  const std::string path = PathOf("held-load.aih");
  SaveSettings(path, OneDefinition());
  SettingsStore store = OneDefinition();
  {
    LockHolder holder(path, 12);
    EXPECT_FALSE(LoadSettings(path, store));
  }
  EXPECT_EQ(store.LastConnectionIndex, -1);
  EXPECT_EQ(store.LastFieldIndex, -1);
  EXPECT_EQ(store.FieldDefinitions.size(), 6u);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].text.find("Err Number  : -5423\r\n"), std::string::npos);
  EXPECT_NE(shown_[0].text.find("Description : Failed to open file for input\r\n"),
            std::string::npos);
  EXPECT_NE(shown_[0].text.find("Source      : Loading Settings\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tq
