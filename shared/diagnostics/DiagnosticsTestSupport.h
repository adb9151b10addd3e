// Shared pieces of the diagnostics tests: a fresh folder per test, the unattended Dialogs
// service with a log file, and a second process that holds a flock.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shared/diagnostics/Diagnostics.h"
#include "shared/platform/Dialogs.h"
#include "shared/platform/dialogs/ScriptedDialogs.h"

extern char** environ;

namespace tq::testing {

namespace fs = std::filesystem;

// The report's number forms follow the process locale; the tests expect the "C" locale's.
inline const bool kPosixLocale = [] {
  ::setenv("LC_ALL", "C", 1);
  return true;
}();

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("tq_diag_" + std::to_string(::getpid()) + "_" +
                                        info->test_suite_name() + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = dir_ / "dialogs.jsonl";
    ::setenv("TQ_DIALOG_LOG", log_.c_str(), 1);
    ::setenv("TQ_MACHINE_DIR", (dir_ / "machine").c_str(), 1);
    InstallDialogs(MakeScriptedDialogs({}));
    LastEvent.clear();
    CurrentEvent.clear();
    StepNumber = 0;
    EventCount = 0;
    TraceEnabled = false;
    LastTraceLevel = 0;
  }
  void TearDown() override {
    InstallDialogs(nullptr);
    ::unsetenv("TQ_DIALOG_LOG");
    ::unsetenv("TQ_MACHINE_DIR");
    fs::remove_all(dir_);
  }

  // The dialogs shown so far, parsed from the log.
  std::vector<nlohmann::json> ShownDialogs() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_, std::ios::binary);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }

  fs::path dir_;
  fs::path log_;
};

// Another process holding a flock ("ex" or "sh") on a file until destroyed.
class LockHolder {
 public:
  LockHolder(const fs::path& file, const char* mode) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = TQ_LOCK_HOLDER;
    std::string path = file.string();
    std::string m = mode;
    char* argv[] = {program.data(), path.data(), m.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the lock holder");
    }
    char buf[16] = {};
    std::size_t got = 0;
    while (got < sizeof buf - 1) {
      const ssize_t n = ::read(out[0], buf + got, 1);
      if (n <= 0 || buf[got] == '\n') break;
      ++got;
    }
    buf[got] = 0;
    ::close(out[0]);
    state_ = buf;
  }
  ~LockHolder() {
    ::close(stdin_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // "ready" when the lock is held, "busy" when it could not be had.
  const std::string& State() const { return state_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string state_;
};

}  // namespace tq::testing
