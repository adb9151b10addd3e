// Twenty Links on one PostgreSQL table, as over a wide-area link: every byte between the
// programs and the server passes a loopback proxy that holds it 2 ms in each direction. The
// run (one login, then the Links' one row request) is set against the floor of one login and
// one statement through the same proxy, written directly on the ODBC API. Beside it, the same
// twenty Links each on a connection of its own, so that each reads its own row, as every Link
// did before Links shared their row: a connection taken and a statement per Link.
//
// PostgreSQL: the server of scripts/lib/postgres.sh on TQ_PG_PORT. When none answers there,
// the benchmark starts one of its own for its duration.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchPostgres.h"
#include "bench/BenchRatio.h"
#include "bench/PlainOdbc.h"
#include "runner/modLookup.h"
#include "shared/platform/AnsiText.h"
#include "shared/platform/ax/Ax.h"
#include "shared/platform/ax/AxAdmin.h"
#include "shared/platform/odbc/ConnectionPool.h"
#include "shared/settings/modEncryption.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLinks = 20;
constexpr auto kDelay = std::chrono::milliseconds(2);
constexpr const char* kKey = "4711";
constexpr const char* kDirect = "DSN=tqrowsdirect;UID=tqtest;PWD=tqsecret;";
constexpr const char* kProxied = "DSN=tqrowsproxy;UID=tqtest;PWD=tqsecret;";
constexpr const char* kQuery = "select name from customers where cust_no=?";
constexpr std::int32_t kAppId = 1;
std::int64_t document = 0;

// Forwards every connection on its port to the server's, each chunk of bytes `kDelay` late,
// in each direction.
class DelayProxy {
 public:
  explicit DelayProxy(int serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("proxy");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] { Accept(); });
  }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;
  ~DelayProxy() {
    stop_ = true;
    accepting_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (std::thread& pump : pumps_) pump.join();
  }

  int Port() const { return port_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      for (const int fd : {client, server}) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      auto open = std::make_shared<std::atomic<int>>(2);
      const auto pump = [this, client, server, open](int from, int to) {
        Pump(from, to);
        if (--*open == 0) {
          ::close(client);
          ::close(server);
        }
      };
      std::lock_guard lock(mutex_);
      pumps_.emplace_back(pump, client, server);
      pumps_.emplace_back(pump, server, client);
    }
  }

  // Carries one direction until its side ends it or the proxy stops.
  void Pump(int from, int to) {
    char buffer[65536];
    while (!stop_) {
      pollfd ready{from, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n <= 0) break;
      std::this_thread::sleep_for(kDelay);
      for (ssize_t done = 0; done < n;) {
        const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
        if (written <= 0) break;
        done += written;
      }
    }
    ::shutdown(to, SHUT_WR);
    ::shutdown(from, SHUT_RD);
  }

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  std::mutex mutex_;
  std::vector<std::thread> pumps_;
};

// Twenty Links into F2..F21, name and city in turn, on one connection or on one each.
tq::SettingsStore MakeStore(bool connectionEach) {
  tq::SettingsStore store;
  for (int i = 0; i < (connectionEach ? kLinks : 1); ++i) {
    tq::ConnectionRecord connection;
    connection.Name = "Customers " + std::to_string(i);
    connection.ConnectString =
        tq::ScrambleText(std::string("PROVIDER=MSDASQL;") + kProxied, tq::ConnectStringKey());
    store.Connections.push_back(connection);
  }
  store.LastConnectionIndex = static_cast<std::int16_t>(store.Connections.size() - 1);
  for (int i = 0; i < kLinks; ++i) {
    tq::FieldDefinition def;
    def.AppId = static_cast<std::int16_t>(kAppId);
    def.KeyFieldId = 1;
    def.TargetFieldId = static_cast<std::int16_t>(2 + i);
    def.ConnectionIndex = static_cast<std::int16_t>(connectionEach ? i : 0);
    def.TableOrQuery = "customers";
    def.SearchColumn = "cust_no";
    def.SourceColumn = i % 2 == 0 ? "name" : "city";
    def.PrefixType = 1;
    def.SuffixType = 1;
    store.FieldDefinitions.push_back(def);
  }
  store.LastFieldIndex = kLinks - 1;
  return store;
}

// Why the document's index does not hold the looked-up values, or "".
std::string IndexNotFilled() {
  const tq::ax::DocumentState state = tq::ax::ShowDocument(document);
  for (const tq::ax::FieldState& field : state.fields) {
    if (field.number == 1) continue;
    const std::string expected = field.number % 2 == 0 ? "M\xC3\x9CLLER" : "GEN\xC3\x88VE";
    if (field.value.value_or("") != expected) {
      return "field " + std::to_string(field.number) + " holds " + field.value.value_or("<empty>");
    }
  }
  return {};
}

void BM_Run(benchmark::State& state, bool connectionEach) {
  const tq::SettingsStore store = MakeStore(connectionEach);
  tq::RunHost host;
  tq::ax::SetDocument(document);
  for (auto _ : state) {
    tq::pool::Clear();  // each run logs in, as a run in a fresh process does
    tq::RunLookup(host, store, tq::LocaleInfo::EnglishUS());
    state.PauseTiming();
    const std::string notFilled = IndexNotFilled();
    state.ResumeTiming();
    if (!notFilled.empty()) {
      state.SkipWithError(("the run did not fill the index: " + notFilled).c_str());
      break;
    }
  }
}

void BM_LoginAndStatementFloor(benchmark::State& state) {
  for (auto _ : state) {
    char value[256];
    tq::bench::PlainOdbcLookup(kProxied, kQuery, kKey, value, sizeof value);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK_CAPTURE(BM_Run, OneRowRequest, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Run, RowRequestPerLink, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginAndStatementFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::temp_directory_path() / ("tq-bench-rows-" + std::to_string(getpid()));
  fs::create_directories(root);
  setenv("TQ_MACHINE_DIR", (root / "machine").c_str(), 1);
  // The runs replace index values: their history stays in the benchmark's folder.
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  std::ofstream(root / "answers.txt");
  setenv("TQ_DIALOG_SCRIPT", (root / "answers.txt").c_str(), 1);

  std::optional<DelayProxy> proxy(std::in_place, tq::test::kPgPort);
  const fs::path ini = tq::test::InstallOdbcIni(
      tq::test::PostgresDataSource("tqrowsdirect", tq::test::kPgDatabase) +
      tq::test::PostgresDataSource("tqrowsproxy", tq::test::kPgDatabase, proxy->Port()));
  std::optional<tq::bench::BenchPostgres> server(std::in_place, root / "postgres", kDirect, kQuery,
                                                 kKey);

  tq::ax::CreateInstallation(tq::ax::Generation::kFive);
  tq::ax::AddUser("bench", "bench");
  std::vector<std::string> fields = {"Key!"};
  for (int i = 0; i < kLinks; ++i) fields.push_back("F" + std::to_string(i + 2));
  tq::ax::AddApp("BenchRows", kAppId, fields);
  document = tq::ax::AddDocument("BenchRows", false, true, {{"Key", kKey}});
  tq::ax::SetRunning(true);
  tq::ax::SetUser("bench");

  const char* kFloor = "one login and one statement";
  const int status = tq::bench::RunWithRatiosInRounds(
      argc, argv,
      {{"run of 20 Links on one table, through 2 ms each way / " + std::string(kFloor),
        "BM_Run/OneRowRequest/real_time", "BM_LoginAndStatementFloor/real_time", 1.3},
       {"run of 20 Links each reading its own row / " + std::string(kFloor),
        "BM_Run/RowRequestPerLink/real_time", "BM_LoginAndStatementFloor/real_time",
        std::nullopt}});
  tq::pool::Clear();
  proxy.reset();
  server.reset();
  fs::remove_all(root);
  fs::remove_all(ini);
  return status;
}
