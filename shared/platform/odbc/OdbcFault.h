// What a failed ODBC call tells beyond its error number: the SQLSTATE of the driver's first
// diagnostic record, and, for a connection that could not be opened, the kind of fault a
// person can act on (a refused login, a server out of reach, a data source that does not
// exist), with the words that tell the person so.
#pragma once

#include <string>
#include <string_view>

#include "shared/platform/ComError.h"

namespace tq {

// The ComError of a failed ODBC call, with the SQLSTATE it came with ("" when the driver gave
// none). CheckOdbc throws it; callers that need no more than the number catch ComError.
class OdbcError : public ComError {
 public:
  OdbcError(std::int32_t number, std::string description, std::string source, std::string sqlState);
  const std::string& SqlState() const noexcept { return sqlState_; }

 private:
  std::string sqlState_;
};

enum class ConnectFault {
  kOther,         // none of these: the error's own number and words stand
  kLoginRefused,  // the source refused the user or password (class 28)
  kUnreachable,   // no server answered at the address (class 08)
  kNoDataSource,  // the data source name, or the driver, is not set up (IM002)
};

// Sorts a driver's SQLSTATE and message. Classes 28 and 08 are the standard's; psqlODBC
// reports every failed connection as 08001, a refused password included, and MariaDB
// reports a server out of reach as HY000, so their words decide there.
ConnectFault ConnectFaultOf(std::string_view sqlState, std::string_view message);
// The fault of an error Connection::Open threw: by its SQLSTATE when it carries one, a
// refused login also by its number.
ConnectFault ConnectFaultOf(const ComError& error);

// Whether a statement failed because time ran out or the connection broke under it (the
// programs' own time limit, the server's statement timeout, a connection cut or lost under
// it), rather than for anything the statement says. Such a failure is no fault of the
// statement: running it, or another, again on that source waits again.
bool IsOutOfTimeOrLost(const ComError& error);

// The message for a server out of reach; the driver's words follow it.
std::string UnreachableMessage(const ComError& error);
// The message for a data source or driver that is not set up.
std::string NoDataSourceMessage(const ComError& error);

}  // namespace tq
