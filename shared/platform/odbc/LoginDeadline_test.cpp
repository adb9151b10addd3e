// A server that accepts the connection and never says a word: the login of each network
// driver gives up within its limit, with the fault of a server out of reach. The "server" is
// a plain listener on loopback, so no database server needs stopping or freezing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shared/platform/odbc/Connection.h"
#include "shared/platform/odbc/OdbcFault.h"
#include "tests/odbc/OdbcTestEnv.h"

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq {
namespace {

// Accepts every connection on a loopback port and keeps it open, silent, until it goes.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no listener");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
          const int accepted = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (accepted >= 0) accepted_.push_back(accepted);
        }
      }
    });
  }
  ~SilentListener() {
    stop_ = true;
    thread_.join();
    for (int fd : accepted_) close(fd);
    close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> accepted_;  // the listener's thread alone touches it until the join
  std::thread thread_;
};

TEST(LoginDeadline, SilentServerIsOutOfReachWithinTheLimit) {
  test::InstallOdbcIni("");
  SilentListener listener;
  const std::string port = std::to_string(listener.Port());
  struct Case {
    const char* driver;
    std::string connect;
  };
  const Case kCases[] = {
      {"MariaDB", "PROVIDER=MSDASQL;Driver=MariaDB Unicode;Server=127.0.0.1;Port=" + port +
                      ";UID=tqtest;PWD=tqsecret;"},
      {"PostgreSQL", "PROVIDER=MSDASQL;Driver=PostgreSQL Unicode;Servername=127.0.0.1;Port=" +
                         port + ";Database=tqlookup;UID=tqtest;PWD=tqsecret;"},
  };
  for (const Case& c : kCases) {
    const auto began = std::chrono::steady_clock::now();
    try {
      Connection connection;
      connection.Open(c.connect);
      ADD_FAILURE() << c.driver << ": a silent server was logged in to";
    } catch (const ComError& e) {
      EXPECT_EQ(ConnectFaultOf(e), ConnectFault::kUnreachable)
          << c.driver << ": " << e.Description();
      EXPECT_NE(e.Description().find("did not answer the login"), std::string::npos)
          << c.driver << ": " << e.Description();
    }
    // The limit is 15 seconds; a cut comes 2 seconds after it.
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(20)) << c.driver;
  }
}

}  // namespace
}  // namespace tq
