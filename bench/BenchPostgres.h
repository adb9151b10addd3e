// The PostgreSQL server a benchmark runs against: the test server of scripts/lib/postgres.sh
// on TQ_PG_PORT when one answers there, else one the benchmark starts in `dir` for its own
// duration and stops again.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/PlainOdbc.h"
#include "tests/odbc/OdbcTestEnv.h"

namespace tq::bench {

class BenchPostgres {
 public:
  // `connect` and `query`: a data source on the server's port and a one-key query that finds
  // a row there, to tell whether a server answers.
  BenchPostgres(std::filesystem::path dir, const char* connect, const char* query, const char* key)
      : dir_(std::move(dir)) {
    PlainOdbcConnection connection(connect);
    char value[256];
    if (PlainOdbcQuery(connection.dbc, query, key, value, sizeof value) > 0) return;
    const std::string start = Script() + "start '" + dir_.string() + "' " +
                              std::to_string(test::kPgPort) + " '" + TQ_ODBC_TEST_DATA +
                              "/postgres.sql' >/dev/null";
    own_ = std::system(start.c_str()) == 0;
  }
  BenchPostgres(const BenchPostgres&) = delete;
  BenchPostgres& operator=(const BenchPostgres&) = delete;
  ~BenchPostgres() {
    if (own_ && std::system((Script() + "stop '" + dir_.string() + "'").c_str()) != 0) {
      std::fprintf(stderr, "the benchmark's PostgreSQL server in %s did not stop\n", dir_.c_str());
    }
  }

 private:
  static std::string Script() { return "bash '" + std::string(TQ_POSTGRES_SCRIPT) + "' "; }

  std::filesystem::path dir_;
  bool own_ = false;
};

}  // namespace tq::bench
