// Lists data sources with the ODBC 2 calls SQLAllocEnv and SQLDataSources, one name at a
// time, while the driver manager answers SQL_SUCCESS; the installed drivers likewise with
// SQLDrivers.
#include "shared/platform/odbc/DataSources.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "shared/platform/AnsiText.h"

namespace tq {

// Each function allocates its own ODBC environment, reads the driver manager's list until a call
// no longer succeeds, and frees the environment before returning. Entries whose name is empty or
// only spaces and tabs are skipped; the rest go through Utf8ToAnsi.
std::vector<DataSource> ListDataSources() {
  std::vector<DataSource> result;
  SQLHENV env = SQL_NULL_HENV;
  if (SQLAllocEnv(&env) == SQL_ERROR) return result;

  constexpr SQLSMALLINT kBufferSize = 1024;
  SQLCHAR name[kBufferSize];
  SQLCHAR description[kBufferSize];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;
  auto text = [](const SQLCHAR* buffer, SQLSMALLINT length) {
    // A negative length gives an empty string. A name longer than the buffer (length 1500, say) is
    // cut to 1023 bytes, the part that fits before the terminator.
    auto n = static_cast<std::size_t>(std::clamp<SQLSMALLINT>(length, 0, kBufferSize - 1));
    return std::string(reinterpret_cast<const char*>(buffer), n);
  };
  // On a fresh environment, SQL_FETCH_NEXT starts at the first entry.
  while (SQLDataSources(env, SQL_FETCH_NEXT, name, kBufferSize, &nameLength, description,
                        kBufferSize, &descriptionLength) == SQL_SUCCESS) {
    std::string dsn = text(name, nameLength);
    if (dsn.find_first_not_of(" \t") == std::string::npos) continue;
    result.push_back({Utf8ToAnsi(dsn), Utf8ToAnsi(text(description, descriptionLength))});
  }
  SQLFreeEnv(env);
  return result;
}

std::vector<std::string> ListDrivers() {
  std::vector<std::string> result;
  SQLHENV env = SQL_NULL_HENV;
  if (SQLAllocEnv(&env) == SQL_ERROR) return result;
  constexpr SQLSMALLINT kBufferSize = 1024;
  SQLCHAR name[kBufferSize];
  SQLCHAR attributes[kBufferSize];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a cut-off driver name is still listed.
  while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, kBufferSize, &nameLength, attributes,
                                  kBufferSize, &attributesLength))) {
    // Only the first call asks for SQL_FETCH_FIRST; each later call continues the list.
    direction = SQL_FETCH_NEXT;
    const auto n =
        static_cast<std::size_t>(std::clamp<SQLSMALLINT>(nameLength, 0, kBufferSize - 1));
    std::string driver(reinterpret_cast<const char*>(name), n);
    if (driver.find_first_not_of(" \t") == std::string::npos) continue;
    result.push_back(Utf8ToAnsi(driver));
  }
  SQLFreeEnv(env);
  return result;
}

}  // namespace tq
