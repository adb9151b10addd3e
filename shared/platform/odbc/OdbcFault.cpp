// The SQLSTATE classes of a failed connection and their messages.
#include "shared/platform/odbc/OdbcFault.h"

#include <cctype>
#include <utility>

namespace tq {

OdbcError::OdbcError(std::int32_t number, std::string description, std::string source,
                     std::string sqlState)
    : ComError(number, std::move(description), std::move(source)), sqlState_(std::move(sqlState)) {}

namespace {

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool Contains(const std::string& lowerText, std::string_view what) {
  return lowerText.find(what) != std::string::npos;
}

}  // namespace

ConnectFault ConnectFaultOf(std::string_view sqlState, std::string_view message) {
  const std::string state = Lower(sqlState);
  const std::string text = Lower(message);
  if (state.starts_with("28")) return ConnectFault::kLoginRefused;
  if (state.starts_with("08")) {
    if (Contains(text, "authentication failed")) return ConnectFault::kLoginRefused;
    // The server answered and refused for a reason of its own (a database that does not
    // exist, say): it was reached.
    if (Contains(text, "fatal:")) return ConnectFault::kOther;
    return ConnectFault::kUnreachable;
  }
  if (state == "im002") return ConnectFault::kNoDataSource;
  // unixODBC names a driver it cannot load with a warning state and the library's name.
  if (Contains(text, "can't open lib")) return ConnectFault::kNoDataSource;
  if (state.empty() || state == "hy000" || state == "s1000") {
    if (Contains(text, "can't connect to") || Contains(text, "unknown server host") ||
        Contains(text, "unknown mysql server host")) {
      return ConnectFault::kUnreachable;
    }
  }
  return ConnectFault::kOther;
}

ConnectFault ConnectFaultOf(const ComError& error) {
  if (const auto* odbc = dynamic_cast<const OdbcError*>(&error)) {
    const ConnectFault fault = ConnectFaultOf(odbc->SqlState(), odbc->Description());
    if (fault != ConnectFault::kOther) return fault;
  }
  return error.Number() == err::kLoginFailed ? ConnectFault::kLoginRefused : ConnectFault::kOther;
}

bool IsOutOfTimeOrLost(const ComError& error) {
  const auto* odbc = dynamic_cast<const OdbcError*>(&error);
  const std::string state = odbc ? Lower(odbc->SqlState()) : std::string();
  // HYT00/HYT01/S1T00: a time limit, the driver's or ours; 57014: PostgreSQL cancelled the
  // statement for its statement_timeout; 57P01-57P03: the server is shutting down; 70100:
  // MariaDB interrupted it (max_statement_time); class 08: the connection failed.
  for (std::string_view timeOut :
       {"hyt00", "hyt01", "s1t00", "57014", "57p01", "57p02", "57p03", "70100"}) {
    if (state == timeOut) return true;
  }
  if (state.starts_with("08")) return true;
  // Drivers that report these with a generic state say so in words.
  const std::string text = Lower(error.Description());
  for (std::string_view words :
       {"connection lost", "connection not open", "lost connection", "server has gone away",
        "server closed the connection", "no connection to the server",
        "could not receive data from server", "could not send data to server", "statement timeout",
        "max_statement_time", "query execution was interrupted", "connection is dead",
        "communication link failure"}) {
    if (Contains(text, words)) return true;
  }
  return false;
}

std::string UnreachableMessage(const ComError& error) {
  return "The database server cannot be reached.  Please check the server name and port, and "
         "that the server is running.\r\n\r\n" +
         error.Description();
}

std::string NoDataSourceMessage(const ComError& error) {
  return "The data source or driver of this connection is not set up on this computer.  Please "
         "choose another data source or driver.\r\n\r\n" +
         error.Description();
}

}  // namespace tq
