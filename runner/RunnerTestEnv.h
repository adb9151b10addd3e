// A throwaway workstation for end-to-end runs of lookuprunner: a machine directory with an AX
// stand-in built by axsim, an SQLite database behind an ODBC data source, a settings file
// written by aihtool, and the program run unattended with scripted dialogs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/settings/basRegistry.h"

namespace tq::test {

namespace fs = std::filesystem;
using nlohmann::json;

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed or not started
  std::string out;
  std::string err;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class Workstation {
 public:
  Workstation() {
    char tmpl[] = "/tmp/tq-e2e.XXXXXX";
    root_ = mkdtemp(tmpl);
    machine_ = root_ / "machine";
    fs::create_directories(machine_ / "c");
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "share");
    fs::copy_file(LOOKUPRUNNER_PATH, Program());
    WriteFile(root_ / "odbc/odbcinst.ini",
              std::string("[SQLite3]\nDriver=") + TQ_SQLITE_ODBC_DRIVER + "\nDontDLClose=1\n");
    WriteFile(root_ / "odbc/odbc.ini",
              "[Customers]\nDriver=SQLite3\nDatabase=" + (root_ / "customers.db").string() + "\n");
    env_ = {{"TQ_MACHINE_DIR", machine_.string()},
            {"ODBCSYSINI", (root_ / "odbc").string()},
            {"ODBCINI", (root_ / "odbc/odbc.ini").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"TQ_DIALOG_SCRIPT", (root_ / "answers.txt").string()},
            {"TQ_DIALOG_LOG", (root_ / "dialogs.jsonl").string()},
            {"LC_ALL", "C.UTF-8"},
            // The runs' history of replaced values, and their trace where the program folder
            // is not theirs, stay in the workstation.
            {"XDG_STATE_HOME", (root_ / "state").string()},
            // Under the sanitizer build, leaks inside the ODBC driver unwind to frames that
            // tests/lsan.supp names only with a full unwind (the driver has no frame pointers).
            {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"}};
    WriteFile(root_ / "answers.txt", "");
  }
  // The SQLite "Customers" source and, beside it, "PgCustomers" and "MariaCustomers" on the
  // test servers' database tqlookup.
  void WriteThreeDataSources() const {
    WriteFile(root_ / "odbc/odbcinst.ini",
              std::string("[SQLite3]\nDriver=") + TQ_SQLITE_ODBC_DRIVER +
                  "\nDontDLClose=1\n\n[PostgreSQL Unicode]\nDriver=" + TQ_PSQL_ODBC_DRIVER +
                  "\nDontDLClose=1\n\n[MariaDB Unicode]\nDriver=" + TQ_MARIADB_ODBC_DRIVER +
                  "\nDontDLClose=1\n");
    WriteFile(root_ / "odbc/odbc.ini",
              "[Customers]\nDriver=SQLite3\nDatabase=" + (root_ / "customers.db").string() +
                  "\n\n[PgCustomers]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" +
                  std::to_string(TQ_PG_PORT) +
                  "\nDatabase=tqlookup\n\n[MariaCustomers]\nDriver=MariaDB Unicode\n"
                  "Server=127.0.0.1\nPort=" +
                  std::to_string(TQ_MARIADB_PORT) + "\nDatabase=tqlookup\nCharset=utf8mb4\n");
  }
  ~Workstation() {
    if (!::testing::Test::HasFailure()) {
      std::error_code ec;
      fs::remove_all(root_, ec);
    } else {
      std::cerr << "Workstation kept for inspection: " << root_ << "\n";
    }
  }
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  const fs::path& Root() const { return root_; }
  const fs::path& Machine() const { return machine_; }
  fs::path Program() const { return root_ / "program/lookuprunner"; }
  fs::path SettingsFile() const { return root_ / "share/lookup.aih"; }

  // Runs a program with the workstation's environment (and `extra` over it); gives up after 90
  // seconds. `output` names the files its stdout and stderr go to, for runs at once.
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extra = {},
                    const std::string& output = "") const {
    ProcessResult result;
    const fs::path out = root_ / (output + "stdout.txt");
    const fs::path err = root_ / (output + "stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const std::string name = kv.substr(0, kv.find('='));
      if (!env_.count(name) && !extra.count(name)) envText.push_back(kv);
    }
    for (const auto& [k, v] : env_) {
      if (!v.empty() && !extra.count(k)) envText.push_back(k + "=" + v);
    }
    for (const auto& [k, v] : extra) {
      if (!v.empty()) envText.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (auto& s : argText) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << args[0];
      return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << args[0] << " hung and was killed";
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) ADD_FAILURE() << args[0] << " died of signal " << WTERMSIG(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // axsim; a failing command fails the test.
  std::string Ax(std::vector<std::string> args) const {
    args.insert(args.begin(), AXSIM_PATH);
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.status, 0) << "axsim " << args[1] << ": " << r.err;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // The customer database, filled by the given SQL.
  void Database(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / "customers.db").c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }

  // The settings file, written with aihtool from JSON of its "show" shape.
  void Settings(const json& store) const {
    WriteFile(root_ / "settings.json", store.dump());
    const ProcessResult r =
        Run({AIHTOOL_PATH, "write", (root_ / "settings.json").string(), SettingsFile().string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Stores the settings location in the registry as the configuration program does.
  void StoreLocation(const std::string& path) const {
    setenv("TQ_MACHINE_DIR", machine_.c_str(), 1);
    SaveRegSetting("Settings", "Location", path, kRegistryApplication);
  }
  std::string StoredLocation() const {
    setenv("TQ_MACHINE_DIR", machine_.c_str(), 1);
    return GetRegSetting("Settings", "Location", "", kRegistryApplication);
  }

  // Sets a variable of the programs' environment; an empty value takes it away.
  void Environment(const std::string& name, const std::string& value) { env_[name] = value; }

  void Answers(const std::string& lines) const { WriteFile(root_ / "answers.txt", lines); }
  void TraceOn() const { WriteFile(machine_ / "c/tql-debug.txt", "on\n"); }

  // Runs lookuprunner to its end: its status says the index was written (0), not changed (3),
  // or that the run showed a fault (1); never a refused command line or a crash.
  int RunLookup() const {
    const ProcessResult r = Run({Program().string()});
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << r.status << " " << r.err;
    return r.status;
  }

  std::vector<json> Dialogs() const {
    std::vector<json> lines;
    std::ifstream in(root_ / "dialogs.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  json Document(const std::string& id) const { return json::parse(Ax({"show", id})); }
  // The committed value of the document's field at a 1-based position ("" for none).
  std::string FieldValue(const std::string& doc, int number) const {
    const json document = Document(doc);
    for (const auto& f : document["fields"]) {
      if (f["number"] == number) return f["value"].is_null() ? "" : f["value"].get<std::string>();
    }
    ADD_FAILURE() << "no field " << number << " in " << document.dump();
    return {};
  }

  // The state folder of the workstation's user.
  fs::path StateFolder() const { return root_ / "state/trelawneyquill"; }
  // The lines of the history of replaced values, each as JSON.
  std::vector<json> History() const {
    std::vector<json> lines;
    std::ifstream in(StateFolder() / "history.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  // Every trace file the run wrote, concatenated.
  std::string Trace() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(root_ / "program")) {
      if (e.path().filename().string().rfind("_DebugTrace-", 0) == 0) all += ReadFile(e.path());
    }
    return all;
  }

 private:
  fs::path root_;
  fs::path machine_;
  std::map<std::string, std::string> env_;
};

// A source of the suites that run against SQLite, PostgreSQL and MariaDB: its name and the
// connection string a settings file stores for it (on the data sources of
// WriteThreeDataSources).
struct Source {
  const char* name;
  std::string connect;
};

// A Link of application 1 as aihtool writes it: the key in field 1 looked up in `table` by
// cust_no, `column` into field `target`, on connection 0, with no prefix or suffix; `more`
// changes or adds fields.
inline json TableLink(int target, const std::string& table, const std::string& column,
                      const json& more = json::object()) {
  json link = {{"AppId", 1},
               {"KeyFieldId", 1},
               {"TargetFieldId", target},
               {"ConnectionIndex", 0},
               {"TableOrQuery", table},
               {"SearchColumn", "cust_no"},
               {"SourceColumn", column},
               {"PrefixType", 1},
               {"SuffixType", 1}};
  link.update(more);
  return link;
}

// The data sources the test process itself connects through (to fill the servers' tables),
// one set for a whole suite: the driver manager keeps what it read of them for a while.
inline Workstation*& SuiteServers() {
  static Workstation* servers = nullptr;
  return servers;
}
inline void InstallSuiteDataSources() {
  SuiteServers() = new Workstation;
  SuiteServers()->WriteThreeDataSources();
  setenv("ODBCSYSINI", (SuiteServers()->Root() / "odbc").c_str(), 1);
  setenv("ODBCINI", (SuiteServers()->Root() / "odbc/odbc.ini").c_str(), 1);
}
inline void RemoveSuiteDataSources() {
  delete SuiteServers();
  SuiteServers() = nullptr;
}

}  // namespace tq::test
