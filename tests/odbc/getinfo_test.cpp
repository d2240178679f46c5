// SQLGetInfo and SQLGetFunctions through the driver manager, on a
// connection to the test data source.
#include "../support/odbcinfotypes.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks what SQLGetInfo and SQLGetFunctions answer, by two routes. The info tests go through the
// driver manager: the fixture connects to the "flattest" data source, and each test reads answers
// on that connection and takes the SQLSTATE of a refused call from it. The function test uses no
// fixture. It loads the driver library named by FLAT_TEST_DRIVER, calls its entry points directly,
// and holds the reported functions against the symbols that the library really exports, with
// ODBC_FUNCTIONS linking ids to names.
class GetInfoTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs, so handles not yet
    // allocated must stay null.
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env), SQL_SUCCESS);
        // The version travels as an integer in the pointer argument, not as an address. It has to
        // be set before the connection handle is allocated, or that allocation fails with HY010.
        ASSERT_EQ(SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION,
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc), SQL_SUCCESS);
        // SQLDriverConnect takes a non-const SQLCHAR*, so the string is a writable array rather
        // than a literal.
        SQLCHAR in[] = "DSN=flattest";
        // No completed connection string is asked for, hence the null buffer of size 0.
        // SQL_DRIVER_NOPROMPT keeps the call from opening a dialog, which would block an
        // unattended run.
        SQLRETURN rc = SQLDriverConnect(Dbc, nullptr, in, SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << state();
    }
    // Frees the child before its parent, since an environment that still has a connection cannot
    // be freed. The result of SQLDisconnect is ignored because a test may have disconnected
    // already.
    void TearDown() override {
        if (Dbc) {
            SQLDisconnect(Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        }
        if (Env)
            SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
    // Gives the first diagnostic record of the connection as "SSSSS message", so callers take the
    // SQLSTATE with substr(0, 5). Call it straight after the call in question, because the next
    // call on Dbc replaces the record. Without a record both buffers stay empty and the result is
    // a single space.
    std::string state() {
        SQLCHAR sqlState[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR message[512] = "";
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, Dbc, 1, sqlState, &native, message, sizeof message, &length);
        return reinterpret_cast<char*>(sqlState) + std::string(" ") +
               reinterpret_cast<char*>(message);
    }

    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
};

// Takes a count of SQLWCHAR units, not bytes. Anything outside ASCII becomes '?', so it suits only
// the comparison of ASCII answers.
std::string narrow(const SQLWCHAR* text, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

TEST_F(GetInfoTest, EveryInfoTypeSucceedsAndTheTwoFormsAgree) {
    for (const OdbcInfoType& type : ODBC_INFO_TYPES) {
        SCOPED_TRACE(type.Name);
        // Statement and descriptor handles are passed in; the driver
        // manager answers them itself.
        if (type.Type == SQL_DRIVER_HSTMT || type.Type == SQL_DRIVER_HDESC)
            continue;
        // The same buffers receive text, integers and handles, hence the alignment. The wide one
        // has twice the bytes, so both hold 1024 characters.
        alignas(8) unsigned char ansi[1024] = {};
        alignas(8) unsigned char wide[2048] = {};
        // -1 shows up a length that was never written: it equals no text size, and -1 % 2 is -1,
        // not 0, so both length checks below would fail.
        SQLSMALLINT ansiLength = -1;
        SQLSMALLINT wideLength = -1;
        // The buffer size is in bytes for both forms, so sizeof is right for the wide call too.
        SQLRETURN rc = SQLGetInfo(Dbc, type.Type, ansi, sizeof ansi, &ansiLength);
        ASSERT_EQ(rc, SQL_SUCCESS) << state();
        rc = SQLGetInfoW(Dbc, type.Type, wide, sizeof wide, &wideLength);
        ASSERT_EQ(rc, SQL_SUCCESS) << state();
        switch (type.Kind) {
        case INFO_TEXT: {
            std::string a = reinterpret_cast<char*>(ansi);
            // The returned length leaves out the terminator, as size() does.
            EXPECT_EQ(ansiLength, static_cast<SQLSMALLINT>(a.size()));
            EXPECT_EQ(wideLength % 2, 0);
            // The driver manager answers the W form of this one itself,
            // with a year of its own.
            if (type.Type != SQL_XOPEN_CLI_YEAR) {
                // The byte length is halved to get units: "03.80" comes back as 10 bytes, which
                // are 5 units.
                EXPECT_EQ(narrow(reinterpret_cast<SQLWCHAR*>(wide), wideLength / 2), a);
            }
            break;
        }
        case INFO_U16:
            // Only the bytes of the value's own width are compared, so a 16-bit answer is judged
            // by its first two bytes.
            EXPECT_EQ(std::memcmp(ansi, wide, sizeof(SQLUSMALLINT)), 0);
            break;
        case INFO_U32:
            EXPECT_EQ(std::memcmp(ansi, wide, sizeof(SQLUINTEGER)), 0);
            break;
        // For handles it is enough that both calls succeeded; the values are not compared.
        case INFO_HANDLE:
            break;
        }
    }
}

TEST_F(GetInfoTest, AnswersNameTheFormatAndTheDriver) {
    char text[256];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DRIVER_ODBC_VER, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "03.80");
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DRIVER_NAME, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STRNE(text, "");
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DATA_SOURCE_NAME, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "flattest");
    // The format driver's overrides come before the framework's table.
    ASSERT_EQ(SQLGetInfo(Dbc, SQL_DBMS_NAME, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "Test format");
}

// The disconnect comes last because the earlier requests need a live connection.
TEST_F(GetInfoTest, BadRequestsGetTheirSqlState) {
    char text[8];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(Dbc, 9999, text, sizeof text, &length), SQL_ERROR);
    EXPECT_EQ(state().substr(0, 5), "HY096");

    // Cut text: 01004, terminated, the full length returned.
    std::memset(text, 'x', sizeof text);
    // A buffer of 3 holds two characters and the terminator, so "03.80" is cut to "03". The 'x'
    // still in text[3] shows that nothing was written past the given size, and length reports the
    // whole 5.
    EXPECT_EQ(SQLGetInfo(Dbc, SQL_DRIVER_ODBC_VER, text, 3, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state().substr(0, 5), "01004");
    EXPECT_STREQ(text, "03");
    EXPECT_EQ(text[3], 'x');
    EXPECT_EQ(length, 5);

    EXPECT_EQ(SQLGetInfo(Dbc, SQL_DRIVER_ODBC_VER, text, -1, &length), SQL_ERROR);
    EXPECT_EQ(state().substr(0, 5), "HY090");

    SQLDisconnect(Dbc);
    EXPECT_EQ(SQLGetInfo(Dbc, SQL_DRIVER_ODBC_VER, text, sizeof text, &length), SQL_ERROR);
    EXPECT_EQ(state().substr(0, 5), "08003");
}

// The SQL_API ids of ODBC and their exported names.
struct ApiFunction {
    SQLUSMALLINT Id;
    // The name without the W suffix; the test adds the wide form itself.
    const char* Name;
};

// Both spellings are needed because the preprocessor cannot change case: API(SQLFETCH, SQLFetch)
// gives {SQL_API_SQLFETCH, "SQLFetch"}. The # operator takes the symbol as written, without
// expanding it if it is itself a macro.
#define API(name, symbol) {SQL_API_##name, #symbol}
// The driver may export only names listed here, plain or with W. An entry point added to the
// driver without a row in this table fails the test.
const ApiFunction ODBC_FUNCTIONS[] = {
    API(SQLALLOCCONNECT, SQLAllocConnect), API(SQLALLOCENV, SQLAllocEnv),
    API(SQLALLOCSTMT, SQLAllocStmt), API(SQLBINDCOL, SQLBindCol), API(SQLCANCEL, SQLCancel),
    API(SQLCOLATTRIBUTE, SQLColAttribute), API(SQLCOLATTRIBUTES, SQLColAttributes),
    API(SQLCONNECT, SQLConnect), API(SQLDESCRIBECOL, SQLDescribeCol),
    API(SQLDISCONNECT, SQLDisconnect), API(SQLERROR, SQLError),
    API(SQLEXECDIRECT, SQLExecDirect), API(SQLEXECUTE, SQLExecute), API(SQLFETCH, SQLFetch),
    API(SQLFREECONNECT, SQLFreeConnect), API(SQLFREEENV, SQLFreeEnv),
    API(SQLFREESTMT, SQLFreeStmt), API(SQLGETCURSORNAME, SQLGetCursorName),
    API(SQLNUMRESULTCOLS, SQLNumResultCols), API(SQLPREPARE, SQLPrepare),
    API(SQLROWCOUNT, SQLRowCount), API(SQLSETCURSORNAME, SQLSetCursorName),
    API(SQLSETPARAM, SQLSetParam), API(SQLTRANSACT, SQLTransact),
    API(SQLBULKOPERATIONS, SQLBulkOperations), API(SQLCOLUMNS, SQLColumns),
    API(SQLGETCONNECTOPTION, SQLGetConnectOption), API(SQLGETDATA, SQLGetData),
    API(SQLGETFUNCTIONS, SQLGetFunctions), API(SQLGETINFO, SQLGetInfo),
    API(SQLGETSTMTOPTION, SQLGetStmtOption), API(SQLGETTYPEINFO, SQLGetTypeInfo),
    API(SQLPARAMDATA, SQLParamData), API(SQLPUTDATA, SQLPutData),
    API(SQLSETCONNECTOPTION, SQLSetConnectOption), API(SQLSETSTMTOPTION, SQLSetStmtOption),
    API(SQLSPECIALCOLUMNS, SQLSpecialColumns), API(SQLSTATISTICS, SQLStatistics),
    API(SQLTABLES, SQLTables), API(SQLBROWSECONNECT, SQLBrowseConnect),
    API(SQLCOLUMNPRIVILEGES, SQLColumnPrivileges), API(SQLDATASOURCES, SQLDataSources),
    API(SQLDESCRIBEPARAM, SQLDescribeParam), API(SQLEXTENDEDFETCH, SQLExtendedFetch),
    API(SQLFOREIGNKEYS, SQLForeignKeys), API(SQLMORERESULTS, SQLMoreResults),
    API(SQLNATIVESQL, SQLNativeSql), API(SQLNUMPARAMS, SQLNumParams),
    API(SQLPARAMOPTIONS, SQLParamOptions), API(SQLPRIMARYKEYS, SQLPrimaryKeys),
    API(SQLPROCEDURECOLUMNS, SQLProcedureColumns), API(SQLPROCEDURES, SQLProcedures),
    API(SQLSETPOS, SQLSetPos), API(SQLSETSCROLLOPTIONS, SQLSetScrollOptions),
    API(SQLTABLEPRIVILEGES, SQLTablePrivileges), API(SQLDRIVERS, SQLDrivers),
    API(SQLBINDPARAMETER, SQLBindParameter), API(SQLDRIVERCONNECT, SQLDriverConnect),
    API(SQLALLOCHANDLE, SQLAllocHandle), API(SQLBINDPARAM, SQLBindParam),
    API(SQLCLOSECURSOR, SQLCloseCursor), API(SQLCOPYDESC, SQLCopyDesc),
    API(SQLENDTRAN, SQLEndTran), API(SQLFREEHANDLE, SQLFreeHandle),
    API(SQLGETCONNECTATTR, SQLGetConnectAttr), API(SQLGETDESCFIELD, SQLGetDescField),
    API(SQLGETDESCREC, SQLGetDescRec), API(SQLGETDIAGFIELD, SQLGetDiagField),
    API(SQLGETDIAGREC, SQLGetDiagRec), API(SQLGETENVATTR, SQLGetEnvAttr),
    API(SQLGETSTMTATTR, SQLGetStmtAttr), API(SQLSETCONNECTATTR, SQLSetConnectAttr),
    API(SQLSETDESCFIELD, SQLSetDescField), API(SQLSETDESCREC, SQLSetDescRec),
    API(SQLSETENVATTR, SQLSetEnvAttr), API(SQLSETSTMTATTR, SQLSetStmtAttr),
    API(SQLFETCHSCROLL, SQLFetchScroll), API(SQLCANCELHANDLE, SQLCancelHandle),
};
#undef API

// The defined SQL* symbols of a shared library's dynamic symbol table.
std::set<std::string> exportedSqlSymbols(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
    std::set<std::string> names;
    // A file that cannot be opened gives an empty image and ends here too, so the caller has to
    // treat an empty set as a failure.
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // Offsets in the headers count from the start of the file, which is why the file is read whole
    // and not taken from the loaded library.
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (unsigned i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        // A symbol table section names its string table by section index in sh_link, and st_name
        // is an offset into that table.
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            std::string name = strings + symbols[s].st_name;
            // Undefined symbols are imports, which the library needs but does not offer. rfind
            // with position 0 matches only at the start, so it is a prefix test.
            if (symbols[s].st_shndx != SHN_UNDEF && name.rfind("SQL", 0) == 0)
                names.insert(name);
        }
    }
    return names;
}

// The driver manager answers SQLGetFunctions from its own knowledge, so the
// driver's answer is read by calling the driver library directly.
class DriverLibrary {
public:
    // RTLD_LOCAL keeps the driver's SQL* names out of the global scope, where the driver manager's
    // functions have the same names. RTLD_NOW makes an unresolved symbol fail the load at once,
    // leaving Handle null.
    explicit DriverLibrary(const char* path) : Handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~DriverLibrary() {
        if (Handle)
            dlclose(Handle);
    }
    bool has(const char* name) const { return dlsym(Handle, name) != nullptr; }
    template <class F>
    F* get(const char* name) const {
        // F is a function type, such as decltype(SQLGetInfo), so F* is a pointer to it. The header
        // supplies just the signature; the address comes from the driver, and is null if the name
        // is not found.
        return reinterpret_cast<F*>(dlsym(Handle, name));
    }
    void* Handle;
};

TEST(DriverGetFunctions, ReportsExactlyTheExportedFunctions) {
    const char* path = std::getenv("FLAT_TEST_DRIVER");
    ASSERT_NE(path, nullptr);
    DriverLibrary driver(path);
    ASSERT_NE(driver.Handle, nullptr) << dlerror();
    auto allocHandle = driver.get<decltype(SQLAllocHandle)>("SQLAllocHandle");
    auto setEnvAttr = driver.get<decltype(SQLSetEnvAttr)>("SQLSetEnvAttr");
    auto getFunctions = driver.get<decltype(SQLGetFunctions)>("SQLGetFunctions");
    auto freeHandle = driver.get<decltype(SQLFreeHandle)>("SQLFreeHandle");
    ASSERT_TRUE(allocHandle && setEnvAttr && getFunctions && freeHandle);
    // These handles come from the driver itself, so they may be passed only to functions looked up
    // in it, not to the driver manager's functions of the same names.
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(setEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    // The two forms differ in layout: the ODBC 3 one packs one bit per id, 16 to a word, while the
    // ODBC 2 one spends a whole element on each id below 100.
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
    SQLUSMALLINT odbc2[100] = {};
    ASSERT_EQ(getFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    ASSERT_EQ(getFunctions(dbc, SQL_API_ALL_FUNCTIONS, odbc2), SQL_SUCCESS);
    std::set<std::string> known;
    for (const ApiFunction& f : ODBC_FUNCTIONS) {
        SCOPED_TRACE(f.Name);
        known.insert(f.Name);
        known.insert(std::string(f.Name) + "W");
        // The macro picks word Id >> 4 and bit Id & 15. SQLGetInfo has id 45, so its answer is bit
        // 13 of word 2.
        bool reported = SQL_FUNC_EXISTS(bitmap, f.Id) == SQL_TRUE;
        // SQLColAttributes and SQLColAttribute share one id.
        bool exported = f.Id == SQL_API_SQLCOLATTRIBUTE
                            ? driver.has("SQLColAttribute") || driver.has("SQLColAttributes")
                            : driver.has(f.Name);
        // Equality catches both mistakes: a function reported but not exported, and one exported
        // but not reported.
        EXPECT_EQ(reported, exported);
        // Starts as neither SQL_TRUE nor SQL_FALSE, so an answer left unwritten does not read as
        // support.
        SQLUSMALLINT single = 2;
        ASSERT_EQ(getFunctions(dbc, f.Id, &single), SQL_SUCCESS);
        EXPECT_EQ(single == SQL_TRUE, reported);
        // ODBC 3 ids lie above 1000 and would index past the end of the 100 elements.
        if (f.Id < 100) {
            EXPECT_EQ(odbc2[f.Id] == SQL_TRUE, reported);
        }
    }
    // Every exported entry point is an ODBC function the bitmap speaks of.
    std::set<std::string> exported = exportedSqlSymbols(path);
    // Without this check, an unreadable library would let the loop below pass with nothing to look
    // at.
    EXPECT_FALSE(exported.empty());
    for (const std::string& name : exported)
        EXPECT_TRUE(known.count(name)) << "exported but not an ODBC function: " << name;

    auto getDiagRec = driver.get<decltype(SQLGetDiagRec)>("SQLGetDiagRec");
    ASSERT_NE(getDiagRec, nullptr);
    // Reads the driver's own diagnostics, so it too must follow directly on the failed call. The
    // message buffer is null because only the state is wanted.
    auto lastState = [&] {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        getDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, nullptr, 0, &length);
        return std::string(reinterpret_cast<char*>(state));
    };
    SQLUSMALLINT unused = 0;
    // The bitmap's 250 words of 16 bits cover ids 0 to 3999, so 4000 is the first id outside it.
    EXPECT_EQ(getFunctions(dbc, 4000, &unused), SQL_ERROR);
    EXPECT_EQ(lastState(), "HY095");
    EXPECT_EQ(getFunctions(dbc, SQL_API_SQLGETINFO, nullptr), SQL_ERROR);
    EXPECT_EQ(lastState(), "HY009");
    freeHandle(SQL_HANDLE_DBC, dbc);
    freeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace
