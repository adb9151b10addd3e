# The data sources and servers the tests use, defined once: the ODBC drivers, the loopback
# ports of the throwaway PostgreSQL, MariaDB and FTP servers the test fixtures start, and the
# folder of the test data. Every test and benchmark links tq::testsources and sees them as
# compile definitions.
find_file(TQ_SQLITE_ODBC_DRIVER libsqlite3odbc.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib/odbc /usr/local/lib/odbc
  DOC "The SQLite 3 ODBC driver (libsqliteodbc)")
find_file(TQ_PSQL_ODBC_DRIVER psqlodbcw.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib/odbc /usr/local/lib/odbc
  DOC "The PostgreSQL Unicode ODBC driver (odbc-postgresql)")
find_file(TQ_MARIADB_ODBC_DRIVER libmaodbc.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib/odbc /usr/local/lib/odbc
  DOC "The MariaDB ODBC driver (odbc-mariadb)")
set(TQ_PG_PORT 54329 CACHE STRING "Loopback port of the test PostgreSQL server")
set(TQ_MARIADB_PORT 33069 CACHE STRING "Loopback port of the test MariaDB server")
set(TQ_FTP_PORT 52121 CACHE STRING "Loopback port of the test FTP server")

add_library(tq_testsources INTERFACE)
add_library(tq::testsources ALIAS tq_testsources)
target_compile_definitions(tq_testsources INTERFACE
  TQ_SQLITE_ODBC_DRIVER="${TQ_SQLITE_ODBC_DRIVER}"
  TQ_PSQL_ODBC_DRIVER="${TQ_PSQL_ODBC_DRIVER}"
  TQ_MARIADB_ODBC_DRIVER="${TQ_MARIADB_ODBC_DRIVER}"
  TQ_PG_PORT=${TQ_PG_PORT}
  TQ_MARIADB_PORT=${TQ_MARIADB_PORT}
  TQ_FTP_PORT=${TQ_FTP_PORT}
  TQ_ODBC_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/odbc"
  TQ_POSTGRES_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/lib/postgres.sh")
