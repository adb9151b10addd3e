// Passwords kept out of messages: masked where a connection string or an address holds them,
// while the same letters elsewhere in the message stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "shared/lookup/LookupCore.h"
#include "shared/platform/ComError.h"
#include "shared/platform/odbc/Connection.h"
#include "tests/odbc/OdbcTestEnv.h"

// The drivers are built without frame pointers: only a full unwind of their allocations
// reaches the frames that tests/lsan.supp names.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace tq::runner {
namespace {

TEST(MaskSecrets, MasksThePasswordWhereItStands) {
  struct Case {
    const char* name;
    const char* connectString;
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"letters of the password elsewhere", "DSN=Customers;UID=sa;PWD=e;",
       "Connecting to the server: the password was refused",
       "Connecting to the server: the password was refused"},
      {"an echoed password key", "DSN=Customers;UID=sa;PWD=e;",
       "[unixODBC]connect failed: DSN=Other;UID=sa;PWD=e;APP=x",
       "[unixODBC]connect failed: DSN=Other;UID=sa;PWD=***;APP=x"},
      {"the connection string echoed whole", "DSN=Customers;UID=sa;PWD=e;",
       "Cannot open DSN=Customers;UID=sa;PWD=e; now", "Cannot open *** now"},
      {"any case, blanks around =", "Driver=x;password=geheim",
       "keys: Password = geheim;pwd=geheim\r\nnext line",
       "keys: Password = ***;pwd=***\r\nnext line"},
      {"a braced value with ; and }}", "DRIVER=x;PWD={a;b}}c};UID=u",
       "DRIVER=y;PWD={a;b}}c};UID=u;X=1 failed", "DRIVER=y;PWD=***;UID=u;X=1 failed"},
      {"an unclosed brace hides the rest", "", "PWD={a;b", "PWD=***"},
      {"a key inside a longer name is no key", "", "OLDPWD=/home/e;XPASSWORD=1",
       "OLDPWD=/home/e;XPASSWORD=1"},
      {"an empty password hides nothing", "DSN=x;PWD=;", "login PWD=; refused",
       "login PWD=; refused"},
      {"an address's password", "",
       "Cannot reach ftp://dumper:e@files.example:21/dumps/ (server said e)",
       "Cannot reach ftp://dumper:***@files.example:21/dumps/ (server said e)"},
      {"an address with a user only or none", "", "ftp://dumper@host/ and http://host:80/a@b",
       "ftp://dumper@host/ and http://host:80/a@b"},
      {"no connection string", "", "Connecting as e", "Connecting as e"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text, c.connectString), c.masked) << c.name;
}

// A real driver's message about a server that does not answer: its words stay whole, even
// though the password is one of their letters.
TEST(MaskSecrets, KeepsARealDriversMessageWhole) {
  test::InstallOdbcIni("");
  const std::string connectString =
      "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=1;UID=tqtest;PWD=e;";
  std::string message;
  try {
    Connection connection;
    connection.Open(connectString);
  } catch (const ComError& e) {
    message = e.Description();
  }
  ASSERT_NE(message.find("refused"), std::string::npos) << message;
  EXPECT_EQ(MaskSecrets(message, connectString), message);
}

}  // namespace
}  // namespace tq::runner
