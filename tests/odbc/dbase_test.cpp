// The dBASE driver as an application sees it through the driver manager:
// connecting to the "flatdbase" data source, the type-information rows it
// lists, and the CodePage setting of a connection string.
#include "odbcclient.h"

#include <map>
#include <string>
#include <utility>

namespace {

// Checks what an application learns from the driver on connecting: its types, its limits and
// whether it accepts a code page. SetUp stops short of connecting, so each test calls
// driverConnect() with its own connection string and judges the return code itself. typeRows()
// allocates its statement on Dbc and therefore needs a successful connection first.
class DbaseOdbcTest : public OdbcClientTest {
protected:
    void SetUp() override { allocate(); }

    SQLRETURN driverConnect(const std::string& in) {
        SQLCHAR completed[1024];
        SQLSMALLINT length = 0;
        // SQL_DRIVER_NOPROMPT makes an incomplete or wrong string fail instead of opening a
        // dialog. The completed string is not used.
        return SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, completed,
                                sizeof completed, &length, SQL_DRIVER_NOPROMPT);
    }
    // TYPE_NAME -> DATA_TYPE of every row SQLGetTypeInfo(SQL_ALL_TYPES) gives.
    std::multimap<std::string, SQLSMALLINT> typeRows() {
        // A multimap keeps a type name that is listed twice, which lets the caller's count() find
        // duplicates.
        std::multimap<std::string, SQLSMALLINT> rows;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLGetTypeInfo(Stmt, SQL_ALL_TYPES), SQL_SUCCESS) << stmtDiag().Message;
        SQLCHAR name[128];
        SQLSMALLINT dataType = 0;
        SQLLEN nameLength = 0, typeLength = 0;
        // In the result ODBC defines for SQLGetTypeInfo, column 1 is TYPE_NAME and column 2
        // DATA_TYPE. Each fetch refills both variables.
        EXPECT_EQ(SQLBindCol(Stmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(Stmt, 2, SQL_C_SSHORT, &dataType, 0, &typeLength), SQL_SUCCESS);
        SQLRETURN rc;
        while ((rc = SQLFetch(Stmt)) == SQL_SUCCESS)
            rows.emplace(reinterpret_cast<char*>(name), dataType);
        // Tells the end of the list from a fetch that failed halfway, which would leave the map
        // short.
        EXPECT_EQ(rc, SQL_NO_DATA) << stmtDiag().Message;
        return rows;
    }
};

TEST_F(DbaseOdbcTest, ListsTheFormatsTypesWithTheirSqlTypes) {
    ASSERT_EQ(driverConnect("DSN=flatdbase"), SQL_SUCCESS) << dbcDiag().Message;
    const std::multimap<std::string, SQLSMALLINT> rows = typeRows();
    const std::pair<const char*, SQLSMALLINT> expected[] = {
        {"CHAR", SQL_CHAR},   {"NUMERIC", SQL_NUMERIC},  {"DATE", SQL_TYPE_DATE},
        {"LOGICAL", SQL_BIT}, {"MEMO", SQL_LONGVARCHAR},
    };
    // Looks only for these five names, so further types in the driver's list do not fail the test.
    for (const auto& [name, sqlType] : expected) {
        auto found = rows.find(name);
        ASSERT_NE(found, rows.end()) << name;
        EXPECT_EQ(found->second, sqlType) << name;
        EXPECT_EQ(rows.count(name), 1u) << name;
    }
}

TEST_F(DbaseOdbcTest, NamesItsFormatAndItsLimits) {
    ASSERT_EQ(driverConnect("DSN=flatdbase"), SQL_SUCCESS) << dbcDiag().Message;
    char name[32] = {};
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DBMS_NAME, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "dBASE");
    SQLUSMALLINT columns = 0;
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_MAX_COLUMNS_IN_TABLE, &columns, sizeof columns, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(columns, 255);
    // ALTER TABLE adds columns, with defaults, and drops one without CASCADE.
    SQLUINTEGER alter = 0;
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_ALTER_TABLE, &alter, sizeof alter, nullptr), SQL_SUCCESS);
    // Compares the whole mask, so a capability bit too many fails as well as one missing.
    EXPECT_EQ(alter, SQLUINTEGER(SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN | SQL_AT_ADD_COLUMN_SINGLE |
                                 SQL_AT_ADD_COLUMN_DEFAULT | SQL_AT_DROP_COLUMN_DEFAULT |
                                 SQL_AT_DROP_COLUMN_RESTRICT));
}

TEST_F(DbaseOdbcTest, TheCodePageSettingMustNameAPage) {
    // Long and short keys, and the forms a .cpg file uses.
    for (const char* good : {"DSN=flatdbase;CodePage=1252", "DSN=flatdbase;CP=cp850",
                             "DSN=flatdbase;CodePage=ISO-8859-2", "DSN=flatdbase;CodePage=UTF-8"}) {
        EXPECT_EQ(driverConnect(good), SQL_SUCCESS) << good << ": " << dbcDiag().Message;
        // The passes share one connection handle, and ODBC refuses to connect a handle that is
        // still connected.
        SQLDisconnect(Dbc);
    }
    const std::pair<const char*, const char*> bad[] = {
        {"DSN=flatdbase;CodePage=klingon", "klingon"}, {"DSN=flatdbase;CP=99999", "99999"}};
    for (const auto& [in, page] : bad) {
        EXPECT_EQ(driverConnect(in), SQL_ERROR) << in;
        const OdbcDiag diag = dbcDiag();
        // The message must carry this tag and, below, the page as it was written, so that a
        // connection failing for another cause does not pass.
        EXPECT_NE(diag.Message.find("[flatsql]"), std::string::npos) << diag.Message;
        EXPECT_NE(diag.Message.find(page), std::string::npos) << diag.Message;
    }
    // A refused connection leaves the handle free for a good one.
    EXPECT_EQ(driverConnect("DSN=flatdbase;CodePage=cp1252"), SQL_SUCCESS) << dbcDiag().Message;
}

}  // namespace
