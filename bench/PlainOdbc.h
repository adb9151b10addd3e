// The plain floors of a lookup step: the same connect-and-query work the runner does through
// the data access layer, written directly on the ODBC API with nothing around it (no error
// checks, no diagnostics, no conversion of the value), with and without the login.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string_view>

namespace tq::bench {

// A connection held open over many queries: the floor of work that needs no login.
struct PlainOdbcConnection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;

  explicit PlainOdbcConnection(const char* connectString) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectString)),
                     SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  PlainOdbcConnection(const PlainOdbcConnection&) = delete;
  PlainOdbcConnection& operator=(const PlainOdbcConnection&) = delete;
  ~PlainOdbcConnection() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// On an open connection: prepares `query`, binds `key` as its one text parameter, executes,
// fetches the first row and reads its first column as text into `value` (`valueSize` bytes),
// then frees the statement. Returns the length indicator of the value read.
inline SQLLEN PlainOdbcQuery(SQLHDBC dbc, const char* query, std::string_view key, char* value,
                             SQLLEN valueSize) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS);
  SQLLEN keyLength = static_cast<SQLLEN>(key.size());
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, key.size(), 0,
                   const_cast<char*>(key.data()), keyLength, &keyLength);
  SQLExecute(stmt);
  SQLFetch(stmt);
  SQLLEN valueLength = 0;
  SQLGetData(stmt, 1, SQL_C_CHAR, value, valueSize, &valueLength);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return valueLength;
}

// The same query with a connection of its own: opens `connectString`, runs the query as
// PlainOdbcQuery does, then disconnects and frees everything.
inline SQLLEN PlainOdbcLookup(const char* connectString, const char* query, std::string_view key,
                              char* value, SQLLEN valueSize) {
  PlainOdbcConnection connection(connectString);
  return PlainOdbcQuery(connection.dbc, query, key, value, valueSize);
}

}  // namespace tq::bench
