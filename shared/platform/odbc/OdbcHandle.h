// The ODBC handles as move-only owners, and the one routine that turns a failed ODBC call into
// a ComError built from the handle's diagnostic records. Used by the data access layer only.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace tq {

class OdbcHandle {
 public:
  OdbcHandle() noexcept = default;
  // Allocates a handle of `type` under `parent` (SQL_NULL_HANDLE for an environment).
  // Throws ComError when the driver manager refuses.
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
  OdbcHandle(OdbcHandle&& other) noexcept;
  OdbcHandle& operator=(OdbcHandle&& other) noexcept;
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  ~OdbcHandle();  // SQLFreeHandle, errors ignored

  SQLHANDLE get() const noexcept { return handle_; }
  SQLSMALLINT type() const noexcept { return type_; }
  void reset() noexcept;

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Returns when `rc` is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO. Otherwise throws an OdbcError
// (OdbcFault.h): a ComError whose number is sorted from the first diagnostic record's SQLSTATE
// (and, for drivers that only say HY000, its message), whose description is that message in
// ANSI, whose source is `source`, and which carries the SQLSTATE itself.
void CheckOdbc(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& source);

}  // namespace tq
