// axsim run as a real process, the way a person sets up an installation: a working session
// built with axsim alone and read back as JSON, and every kind of bad use refused with status
// 2, a one-line message and nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/platform/ax/Ax.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class AxsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/axsim_test.XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("TQ_MACHINE_DIR", (dir_ / "machine").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Result Axsim(const std::vector<std::string>& args) {
    const fs::path out = dir_ / "out", err = dir_ / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{TQ_AXSIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
      int wstatus = 0;
      waitpid(pid, &wstatus, 0);
      r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }

  // Runs a step that must succeed and gives its output.
  std::string Ok(const std::vector<std::string>& args) {
    const Result r = Axsim(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.out;
  }

  fs::path dir_;
};

TEST_F(AxsimTest, BuildsAWorkingSessionAndShowsDocuments) {
  Ok({"init"});
  Ok({"user", "add", "clerk", "secret"});
  EXPECT_EQ(Ok({"app", "add", "Invoices", "--id", "3", "CustNo!", "Name", "City"}), "3\n");
  EXPECT_EQ(Ok({"doc", "add", "Invoices", "CustNo=4711", "Name=Acme"}), "1\n");
  EXPECT_EQ(Ok({"doc", "add", "Invoices", "--readonly", "custno=1"}), "2\n");
  EXPECT_EQ(Ok({"doc", "add", "Invoices", "--no-index"}), "3\n");
  Ok({"start"});
  Ok({"login", "clerk"});
  Ok({"open", "1"});

  EXPECT_EQ(Ok({"show", "1"}),
            R"({"id":1,"app":"Invoices","appId":3,"readOnly":false,"hasIndex":true,"fields":[)"
            R"({"number":1,"name":"CustNo","value":"4711","pending":"4711"},)"
            R"({"number":2,"name":"Name","value":"Acme","pending":"Acme"},)"
            R"({"number":3,"name":"City","value":null,"pending":null}]})"
            "\n");
  const auto readOnly = nlohmann::json::parse(Ok({"show", "2"}));
  EXPECT_EQ(readOnly["readOnly"], true);
  EXPECT_EQ(readOnly["fields"][0]["value"], "1");
  EXPECT_EQ(nlohmann::json::parse(Ok({"show", "3"}))["hasIndex"], false);

  // The session is the one a program attaches to; what it writes shows as pending.
  tq::ax::Application app = tq::ax::AttachApplication();
  ASSERT_FALSE(app.IsNothing());
  ASSERT_TRUE(app.LoggedIn());
  tq::ax::Document doc = app.activedocument();
  doc.setindexvalue(3, "Bath");
  auto shown = nlohmann::json::parse(Ok({"show", "1"}));
  EXPECT_EQ(shown["fields"][2]["pending"], "Bath");
  EXPECT_EQ(shown["fields"][2]["value"], nullptr);

  Ok({"fail", "1", "FieldValue", "438"});
  tq::ax::IndexRecord index = doc.dbdocument().Indexes().Item(1);
  EXPECT_THROW(index.FieldValue(1), tq::ComError);
  Ok({"fail", "1", "FieldValue", "0"});
  EXPECT_EQ(index.FieldValue(1), tq::Value(std::string("4711")));

  Ok({"open", "--none"});
  EXPECT_TRUE(app.activedocument().IsNothing());
  Ok({"stop"});
  EXPECT_TRUE(tq::ax::AttachApplication().IsNothing());
}

// The installation holds passwords and the registry the AX login: under the usual umask every
// folder made admits its owner alone (0700), and so does every file (0600).
TEST_F(AxsimTest, EverythingItCreatesAdmitsItsOwnerAlone) {
  const mode_t old = ::umask(022);
  Ok({"init"});
  Ok({"user", "add", "clerk", "secret"});
  Ok({"app", "add", "Invoices", "CustNo!"});
  Ok({"doc", "add", "Invoices", "CustNo=1"});
  Ok({"start"});
  Ok({"init", "--generation", "4"});  // the user's hive as well
  Ok({"user", "add", "clerk", "secret"});
  ::umask(old);
  std::size_t files = 0, folders = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "machine")) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      ++folders;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << entry.path();
    } else {
      ++files;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << entry.path();
    }
  }
  struct stat top {};
  ASSERT_EQ(::lstat((dir_ / "machine").c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & 07777, 0700u);
  EXPECT_GE(files, 3u);  // the database and the two hives at least
  EXPECT_GE(folders, 2u);
  EXPECT_TRUE(fs::exists(dir_ / "machine/registry/HKEY_LOCAL_MACHINE.reg"));
  EXPECT_TRUE(fs::exists(dir_ / "machine/registry/HKEY_CURRENT_USER.reg"));
  EXPECT_TRUE(fs::exists(dir_ / "machine/ax/ax.db"));
}

// Run without HOME (a service, env -i), with its folders named: it works, and makes nothing
// in the folders a missing HOME once led to.
TEST_F(AxsimTest, RunsWithoutHomeAndMakesNothingElsewhere) {
  const struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const fs::path home = entry->pw_dir;
  const std::vector<fs::path> elsewhere = {
      "/tmp/.local/share/trelawneyquill", "/tmp/.local/state/trelawneyquill",
      home / ".local/share/trelawneyquill", home / ".local/state/trelawneyquill"};
  std::vector<bool> before;
  for (const auto& p : elsewhere) before.push_back(fs::exists(p));
  const char* savedHome = std::getenv("HOME");
  const std::string homeText = savedHome ? savedHome : "";
  unsetenv("HOME");
  setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  Ok({"init"});
  Ok({"user", "add", "clerk", "secret"});
  Ok({"app", "add", "Invoices", "CustNo!"});
  EXPECT_EQ(Ok({"doc", "add", "Invoices", "CustNo=1"}), "1\n");
  Ok({"start"});
  Ok({"login", "clerk"});
  Ok({"open", "1"});
  EXPECT_EQ(nlohmann::json::parse(Ok({"show", "1"}))["fields"][0]["value"], "1");
  if (savedHome) setenv("HOME", homeText.c_str(), 1);
  unsetenv("XDG_STATE_HOME");
  for (std::size_t i = 0; i < elsewhere.size(); ++i) {
    if (!before[i]) {
      EXPECT_FALSE(fs::exists(elsewhere[i])) << elsewhere[i];
    }
  }
  EXPECT_TRUE(fs::exists(dir_ / "machine/ax/ax.db"));
}

// A user the password database does not know, without HOME: no home folder to keep the
// machine state in, so the program refuses to run and makes nothing.
TEST_F(AxsimTest, RefusesToRunWithoutAnyHomeFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  constexpr uid_t kUnknown = 54321;
  if (::getpwuid(kUnknown) != nullptr) GTEST_SKIP() << "user 54321 exists here";
  fs::permissions(dir_, fs::perms(0777));
  const fs::path err = dir_ / "unknown.err";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || ::dup2(fd, 2) < 0 || ::setgid(kUnknown) != 0 || ::setuid(kUnknown) != 0)
      ::_exit(99);
    char* const argv[] = {const_cast<char*>(TQ_AXSIM_PATH), const_cast<char*>("init"), nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    ::execve(TQ_AXSIM_PATH, argv, envp);
    ::_exit(98);
  }
  int status = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "axsim did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << ReadAll(err);
  EXPECT_NE(ReadAll(err).find("no home folder"), std::string::npos) << ReadAll(err);
}

// After root set up the stand-in in the machine layer (a folder for root alone), a clerk is
// not locked out of one of their own: the folder they cannot read is passed over, and their
// init makes their own stand-in in their own layer.
TEST_F(AxsimTest, AClerkPassesOverAStandInTheyCannotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  constexpr uid_t kClerk = 65534;
  fs::permissions(dir_, fs::perms(0755));
  fs::create_directories(dir_ / "layer");
  fs::create_directories(dir_ / "xdg");
  fs::create_directories(dir_ / "home");
  ASSERT_EQ(::chown((dir_ / "xdg").c_str(), kClerk, kClerk), 0);
  ASSERT_EQ(::chown((dir_ / "home").c_str(), kClerk, kClerk), 0);
  unsetenv("TQ_MACHINE_DIR");
  setenv("TQ_MACHINE_LAYER", (dir_ / "layer").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_ / "rootxdg").c_str(), 1);
  ASSERT_EQ(Axsim({"init"}).status, 0);  // root's, in the machine layer
  ASSERT_TRUE(fs::exists(dir_ / "layer/ax/ax.db"));

  const std::string layer = "TQ_MACHINE_LAYER=" + (dir_ / "layer").string();
  const std::string xdg = "XDG_DATA_HOME=" + (dir_ / "xdg").string();
  const std::string home = "HOME=" + (dir_ / "home").string();
  const auto asClerk = [&](std::vector<std::string> args, std::string where = "") {
    if (where.empty()) where = layer;
    const fs::path err = dir_ / "clerk.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || ::dup2(fd, 2) < 0 || ::setgid(kClerk) != 0 || ::setuid(kClerk) != 0)
        ::_exit(99);
      args.insert(args.begin(), TQ_AXSIM_PATH);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      char* const envp[] = {const_cast<char*>(where.c_str()), const_cast<char*>(xdg.c_str()),
                            const_cast<char*>(home.c_str()),
                            const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      ::execve(TQ_AXSIM_PATH, argv.data(), envp);
      ::_exit(98);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(err));
  };
  const auto init = asClerk({"init"});
  EXPECT_EQ(init.first, 0) << init.second;
  const auto add = asClerk({"user", "add", "clerk", "pw"});
  EXPECT_EQ(add.first, 0) << add.second;
  EXPECT_TRUE(fs::exists(dir_ / "xdg/trelawneyquill/ax/ax.db"));
  // With one folder for both layers there is nothing to pass over: the stand-in the clerk may
  // not read is reported as such, never as no installation.
  const auto refused =
      asClerk({"user", "add", "other", "pw"}, "TQ_MACHINE_DIR=" + (dir_ / "layer").string());
  EXPECT_EQ(refused.first, 2);
  EXPECT_NE(refused.second.find("cannot read the AX installation"), std::string::npos)
      << refused.second;
  EXPECT_EQ(refused.second.find("no AX installation"), std::string::npos) << refused.second;
  unsetenv("TQ_MACHINE_LAYER");
  unsetenv("XDG_DATA_HOME");
}

TEST_F(AxsimTest, BadUseIsRefusedAndWritesNothing) {
  EXPECT_EQ(Axsim({"show", "1"}).status, 2) << "no installation";
  EXPECT_EQ(Axsim({"start"}).status, 2) << "no installation";
  Ok({"init"});
  EXPECT_EQ(Axsim({"login", "clerk"}).status, 2) << "not started";
  Ok({"user", "add", "clerk", "secret"});
  Ok({"app", "add", "Invoices", "--id", "3", "CustNo!", "Name"});
  Ok({"doc", "add", "Invoices", "CustNo=4711"});
  Ok({"start"});
  EXPECT_EQ(Axsim({"open", "1"}).status, 2) << "nobody logged in";
  const std::string before = Ok({"show", "1"});

  const std::vector<std::vector<std::string>> kBadUses = {
      {},
      {"frobnicate"},
      {"init", "--generation", "3"},
      {"user", "add", "CLERK", "x"},
      {"user", "add", "clerk"},
      {"app", "add", "Invoices", "X"},
      {"app", "add", "Bad"},
      {"app", "add", "Bad", "A", "a!"},
      {"app", "add", "Bad", "!"},
      {"app", "add", "Bad", "A=B"},
      {"app", "add", "Bad", "--id", "0", "A"},
      {"app", "add", "Bad", "--id", "3", "A"},
      {"app", "add", "Bad", "--id", "x", "A"},
      {"app", "add", "Bad", "--color", "A"},
      {"doc", "add", "Nope"},
      {"doc", "add", "Invoices", "Nope=1"},
      {"doc", "add", "Invoices", "CustNo=1", "9=2"},
      {"doc", "add", "Invoices", "--no-index", "CustNo=1"},
      {"doc", "add", "Invoices", "CustNo"},
      {"login", "nobody"},
      {"open", "99"},
      {"open", "abc"},
      {"fail", "1", "Bogus", "5"},
      {"fail", "99", "FieldValue", "5"},
      {"fail", "1", "FieldValue", "x"},
      {"fail", "1", "FieldValue", "99999999999"},
      {"show", "99"},
      {"show", "0"},
  };
  for (const auto& args : kBadUses) {
    const std::string line =
        args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    const Result r = Axsim(args);
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_TRUE(r.out.empty()) << line;
    ASSERT_FALSE(r.err.empty()) << line;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << line << ": " << r.err;
  }
  EXPECT_EQ(Ok({"show", "1"}), before);
  // Neither a refused application nor a refused document left anything behind.
  EXPECT_EQ(Ok({"app", "add", "Bad", "A"}), "4\n");
  EXPECT_EQ(Ok({"doc", "add", "Invoices"}), "2\n");
}

TEST_F(AxsimTest, HelpListsTheCommands) {
  const Result r = Axsim({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"init", "user add", "app add", "doc add", "start", "login", "open",
                           "fail", "show", "setindexvalue", "dbdocument"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  // Where the installation is on a workstation without TQ_MACHINE_DIR, and the one in use.
  for (const std::string& place :
       {std::string("~/.local/share/trelawneyquill/ax"), std::string("/var/lib/trelawneyquill/ax"),
        "The installation in use: " + (dir_ / "machine" / "ax").string() + "\n"}) {
    EXPECT_NE(r.out.find(place), std::string::npos) << place << "\n" << r.out;
  }
}

}  // namespace
