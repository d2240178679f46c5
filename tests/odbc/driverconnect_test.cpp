// SQLDriverConnect through the driver manager: how a connection string is
// read (braces, blanks, case, repeated keys), the data source merged under
// it, the completed string written back, and malformed strings. The test
// driver takes its catalog from the Database setting, so the catalog shows
// which value won.
#include "odbcclient.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class DriverConnectTest : public OdbcClientTest {
protected:
    void SetUp() override { allocate(); }

    SQLRETURN driverConnect(const std::string& in) {
        Completed.assign(1024, '\0');
        SQLSMALLINT length = -1;
        SQLRETURN rc = SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, (SQLCHAR*)Completed.data(),
                                        SQLSMALLINT(Completed.size()), &length, SQL_DRIVER_NOPROMPT);
        Completed.resize(std::strlen(Completed.c_str()));
        if (SQL_SUCCEEDED(rc)) {
            EXPECT_EQ(length, SQLSMALLINT(Completed.size()));
        }
        return rc;
    }
    std::string catalog() {
        char text[512] = "";
        SQLINTEGER length = 0;
        EXPECT_EQ(SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length), SQL_SUCCESS);
        return text;
    }
    std::string user() {
        char text[64] = "";
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfo(Dbc, SQL_USER_NAME, text, sizeof text, &length), SQL_SUCCESS);
        return text;
    }

    std::string Completed;
};

const struct ConnectCase {
    const char* Name;
    const char* In;
    const char* Catalog;  // the Database that won; null: the data source's
    const char* User;
    std::vector<const char*> CompletedHas;
} CONNECT_CASES[] = {
    {"data source only", "DSN=flattest", nullptr, "", {"DSN=flattest;", "Database=" FLAT_TEST_DATABASE_PATH}},
    {"keys over the data source", "DSN=flattest;Database=/other;UID=ann", "/other", "ann",
     {"DSN=flattest;", "Database=/other", "UID=ann"}},
    {"braces hold ; and =", "DSN=flattest;Database={/a;b=c}", "/a;b=c", "", {"Database={/a;b=c}"}},
    {"doubled closing brace", "DSN=flattest;Database={x}}y}", "x}y", "", {"Database={x}}y}"}},
    {"blanks around keys and values", "DSN=flattest;  Database =  /spaced  ;  UID = bo ", "/spaced", "bo",
     {"Database=/spaced", "UID=bo"}},
    {"blanks kept inside braces", "DSN=flattest;Database={ /in braces }", " /in braces ", "",
     {"Database={ /in braces }"}},
    {"keys in other cases", "dsn=flattest;DATABASE=/upper;uid=cy", "/upper", "cy", {"DATABASE=/upper"}},
    {"first of repeated keys", "DSN=flattest;Database=/first;DATABASE=/second", "/first", "", {"Database=/first"}},
    {"empty pairs skipped", ";;DSN=flattest;;Database=/e;", "/e", "", {"Database=/e"}},
    // The driver manager finds the driver by name in odbcinst.ini; no data
    // source is read.
    {"driver without data source", "DRIVER={FlatTest};Database=/bydriver", "/bydriver", "",
     {"DRIVER=FlatTest;", "Database=/bydriver"}},
};

TEST_F(DriverConnectTest, ReadsTheStringAndMergesTheDataSourceUnderIt) {
    for (const ConnectCase& c : CONNECT_CASES) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(driverConnect(c.In), SQL_SUCCESS) << dbcDiag().Message;
        EXPECT_EQ(catalog(), c.Catalog ? c.Catalog : FLAT_TEST_DATABASE_PATH);
        EXPECT_EQ(user(), c.User);
        for (const char* part : c.CompletedHas)
            EXPECT_NE(Completed.find(part), std::string::npos) << part << " in " << Completed;
        // Each key once: the data source's Database stays under the string's.
        EXPECT_EQ(Completed.find("atabase="), Completed.rfind("atabase=")) << Completed;

        // The completed string connects again to the same settings.
        const std::string again = Completed;
        ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
        ASSERT_EQ(driverConnect(again), SQL_SUCCESS) << dbcDiag().Message;
        EXPECT_EQ(catalog(), c.Catalog ? c.Catalog : FLAT_TEST_DATABASE_PATH);
        EXPECT_EQ(Completed, again);
        ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    }
}

const struct FailCase {
    const char* Name;
    const char* In;
    const char* State;
} FAIL_CASES[] = {
    {"unterminated brace", "DSN=flattest;PWD={secret;Database=/x", "08001"},
    {"text after a closing brace", "DSN=flattest;PWD={secret}x;Database=/x", "08001"},
    {"key without a value", "DSN=flattest;PWD=secret;Database", "08001"},
    {"empty key", "DSN=flattest;PWD=secret;=x", "08001"},
    // The driver manager looks the data source up before loading a driver.
    {"unknown data source", "DSN=nosuchsource;PWD=secret", "IM002"},
    // A driver name odbcinst.ini does not know is taken for a library path,
    // which unixODBC fails to open with a general warning's state.
    {"unknown driver", "DRIVER={No Such Driver};PWD=secret", "01000"},
};

TEST_F(DriverConnectTest, MalformedStringsFailWithoutRepeatingThePassword) {
    for (const FailCase& c : FAIL_CASES) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(driverConnect(c.In), SQL_ERROR);
        const OdbcDiag diag = dbcDiag();
        EXPECT_EQ(diag.State, c.State) << diag.Message;
        EXPECT_EQ(diag.Message.find("secret"), std::string::npos) << diag.Message;
        if (diag.State == "08001") {
            EXPECT_NE(diag.Message.find("[flatsql]"), std::string::npos) << diag.Message;
        }
        // Still unconnected: a good string connects afterwards.
        ASSERT_EQ(driverConnect("DSN=flattest"), SQL_SUCCESS) << dbcDiag().Message;
        ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);
    }
}

TEST_F(DriverConnectTest, CompletedStringCutByAShortBuffer) {
    const std::string in = "DSN=flattest;Database=/cut/here";
    // ANSI: the length is in bytes.
    char out[16];
    std::memset(out, 'Z', sizeof out);
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, (SQLCHAR*)out, 10, &length,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dbcDiag().State, "01004");
    EXPECT_EQ(std::strlen(out), 9u);
    EXPECT_EQ(out[10], 'Z');
    const SQLSMALLINT fullLength = length;
    EXPECT_GT(fullLength, SQLSMALLINT(in.size()));
    ASSERT_EQ(SQLDisconnect(Dbc), SQL_SUCCESS);

    // W: the length is in characters.
    const std::u16string wideIn = odbcWiden(in);
    SQLWCHAR wide[16];
    for (SQLWCHAR& w : wide)
        w = 0x5A5A;
    length = 0;
    ASSERT_EQ(SQLDriverConnectW(Dbc, nullptr, (SQLWCHAR*)wideIn.c_str(), SQL_NTS, wide, 10, &length,
                                SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(dbcDiag().State, "01004");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), odbcWiden(std::string(out)));
    EXPECT_EQ(wide[10], 0x5A5A);
    EXPECT_EQ(length, fullLength);
}

TEST_F(DriverConnectTest, ConnectToAnUnknownDataSource) {
    // The driver manager answers: no driver is loaded.
    EXPECT_EQ(SQLConnect(Dbc, (SQLCHAR*)"nosuchsource", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(dbcDiag().State, "IM002");
}

}  // namespace
