// Points the driver manager at the private configuration that register.sh
// made, before any test runs: unixODBC reads these variables once, at its
// first look-up in the process.
#include <cstdlib>

namespace {

const bool Configured = [] {
    setenv("ODBCSYSINI", FLAT_ODBC_HOME, 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", FLAT_ODBC_HOME "/user.ini", 1);
    setenv("FLAT_TEST_DRIVER", FLAT_TEST_DRIVER_PATH, 1);
    setenv("FLAT_TEST_DATABASE", FLAT_TEST_DATABASE_PATH, 1);
    return true;
}();

}  // namespace
