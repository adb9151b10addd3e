// Test support for data access: writes the driver manager's files into a folder of the test's
// own and points unixODBC at them (ODBCSYSINI, ODBCINI), so data source names come from the
// test, not from the machine. Needs TQ_SQLITE_ODBC_DRIVER, TQ_PSQL_ODBC_DRIVER, TQ_PG_PORT and
// TQ_ODBC_TEST_DATA as compile definitions (shared/platform/odbc/CMakeLists.txt sets them);
// with TQ_MARIADB_ODBC_DRIVER and TQ_MARIADB_PORT it offers the MariaDB server as well.
// Under the sanitizer build, a test program that loads drivers also wants
//   extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// so that leaks inside the drivers unwind to the frames tests/lsan.supp suppresses.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tq::test {

// The test PostgreSQL server of scripts/lib/postgres.sh.
inline constexpr int kPgPort = TQ_PG_PORT;
inline constexpr const char* kPgUser = "tqtest";
inline constexpr const char* kPgPassword = "tqsecret";
inline constexpr const char* kPgDatabase = "tqlookup";

#ifdef TQ_MARIADB_PORT
// The test MariaDB server of scripts/lib/mariadb.sh.
inline constexpr int kMariaPort = TQ_MARIADB_PORT;
inline constexpr const char* kMariaUser = "tqtest";
inline constexpr const char* kMariaPassword = "tqsecret";
inline constexpr const char* kMariaDatabase = "tqlookup";
#endif

inline std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder holding odbcinst.ini (drivers "SQLite3", "PostgreSQL Unicode" and, when built
// with it, "MariaDB Unicode") and odbc.ini with `dataSources` (sections in odbc.ini syntax).
// Call before the first ODBC call of the process: the driver manager reads the files then.
inline std::filesystem::path InstallOdbcIni(const std::string& dataSources) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tq-odbc-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::filesystem::path dir = pattern;
  std::ofstream(dir / "odbcinst.ini")
      << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDontDLClose=1\nDriver="
      << TQ_SQLITE_ODBC_DRIVER
      << "\n\n[PostgreSQL Unicode]\nDescription=PostgreSQL "
         "ODBC driver (Unicode version)\nDontDLClose=1\nDriver="
      << TQ_PSQL_ODBC_DRIVER << "\n";
#ifdef TQ_MARIADB_ODBC_DRIVER
  std::ofstream(dir / "odbcinst.ini", std::ios::app)
      << "\n[MariaDB Unicode]\nDescription=MariaDB Connector/ODBC\nDontDLClose=1\nDriver="
      << TQ_MARIADB_ODBC_DRIVER << "\n";
#endif
  std::ofstream(dir / "odbc.ini") << dataSources;
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  return dir;
}

// A data source section for the test PostgreSQL server.
inline std::string PostgresDataSource(const std::string& name, const std::string& database,
                                      int port = kPgPort) {
  return "[" + name + "]\nDriver=PostgreSQL Unicode\nDescription=PostgreSQL Unicode\n" +
         "Servername=127.0.0.1\nPort=" + std::to_string(port) + "\nDatabase=" + database +
         "\nBoolsAsChar=0\n\n";
}

#ifdef TQ_MARIADB_PORT
// A data source section for the test MariaDB server (texts in UTF-8, as with the others).
inline std::string MariadbDataSource(const std::string& name, const std::string& database,
                                     int port = kMariaPort) {
  return "[" + name + "]\nDriver=MariaDB Unicode\nDescription=MariaDB\nServer=127.0.0.1\nPort=" +
         std::to_string(port) + "\nDatabase=" + database + "\nCharset=utf8mb4\n\n";
}
#endif

// A data source section for an SQLite database file.
inline std::string SqliteDataSource(const std::string& name,
                                    const std::filesystem::path& database) {
  return "[" + name + "]\nDriver=SQLite3\nDescription=SQLite3\nDatabase=" + database.string() +
         "\nTimeout=2000\n\n";
}

// Creates an SQLite database file from an SQL script (several statements).
inline void CreateSqliteDatabase(const std::filesystem::path& file,
                                 const std::filesystem::path& script) {
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + file.string());
  }
  char* message = nullptr;
  int rc = sqlite3_exec(db, ReadTextFile(script).c_str(), nullptr, nullptr, &message);
  std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot load " + script.string() + ": " + error);
}

}  // namespace tq::test
