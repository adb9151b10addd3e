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
