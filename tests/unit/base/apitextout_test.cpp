// Every entry point that writes text into an application buffer, in both
// forms, on buffers too small for it: the text is cut and terminated inside
// the buffer, nothing is written past it, 01004 is given and the full length
// comes back in the unit the function counts in.
#include "driverfixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Fills the whole block before a call, so a byte that still holds this value counts as not
// written.
constexpr unsigned char GUARD = 0xEE;
// Bytes kept behind the buffer: an overrun of up to 16 bytes lands in memory the test owns and is
// found there.
constexpr size_t SLACK = 16;

// What one call did: its return code, the length it returned, and the
// SQLSTATE it left (empty when the function does not record its own).
struct Outcome {
    // An outcome that nobody filled in fails the first check, which wants SQL_SUCCESS and the
    // length of the text.
    SQLRETURN Rc = SQL_ERROR;
    SQLLEN Length = -1;
    std::string State;
};

// Calls the function under test on buffer with capacity, in the unit the
// function counts in.
using TextCall = std::function<Outcome(SQLPOINTER buffer, SQLLEN capacity)>;

// The unit makes a difference only in the wide form, where a character takes two bytes; in the
// narrow form both count single bytes.
enum Unit { BYTES, CHARS };

// One entry point in one of its two forms. The flags stand last and have defaults, so a case that
// follows the usual rule leaves them out.
struct TextCase {
    const char* Name;
    bool Wide;
    Unit Counts;  // what the capacity and the returned length count
    TextCall Call;
    // The diagnostics functions leave the records as they are, so their
    // own truncation shows only in the return code.
    bool RecordsState = true;
    // SQLGetInfoW refuses an odd byte count (HY090); the other byte-counted
    // W functions use the whole characters that fit.
    bool RefusesOddBytes = false;
};

// The text as the function writes it, up to its terminator.
std::u16string readBack(const std::vector<unsigned char>& memory, bool wide) {
    // Both forms come back as UTF-16 units, so one comparison serves both. Without a terminator
    // the reading runs on into the guard bytes, and the result then differs from the expected
    // text.
    std::u16string text;
    if (wide) {
        // Units are put together low byte first: 41 00 42 00 00 00 gives "AB". The condition
        // leaves out a last odd byte: a capacity of 5 bytes makes a block of 21, and the last unit
        // read is bytes 18 and 19.
        for (size_t i = 0; i + 1 < memory.size(); i += 2) {
            char16_t unit = static_cast<char16_t>(memory[i] | memory[i + 1] << 8);
            if (!unit)
                break;
            text.push_back(unit);
        }
    } else {
        // The bytes are unsigned, so one above 0x7F is widened without its sign.
        for (unsigned char c : memory) {
            if (!c)
                break;
            text.push_back(c);
        }
    }
    return text;
}

// The calls work on the fixture's Env, Dbc and Stmt and change them as they go, so each case has
// to leave the handles usable for the next.
class ApiTextOutTest : public DriverTest {
protected:
    // One call on a buffer of capacity units followed by guard bytes.
    Outcome callWithGuards(const TextCase& c, SQLLEN capacity, std::vector<unsigned char>* memory) {
        // Five units are 10 bytes for a wide function that counts characters and 5 bytes for all
        // others. The slack keeps the block from being empty, so even capacity 0 comes with a real
        // address and not a null pointer.
        size_t bytes = size_t(capacity) * (c.Wide && c.Counts == CHARS ? sizeof(SQLWCHAR) : 1);
        memory->assign(bytes + SLACK, GUARD);
        return c.Call(memory->data(), capacity);
    }

    std::string stateOf(SQLSMALLINT type, SQLHANDLE handle) { return sqlState(type, handle); }

    // Puts one error record on the statement for the diagnostics functions.
    void failOnStatement() {
        SQLINTEGER unused = 0;
        // No statement attribute has this number, so the call must fail, and its error record is
        // what the diagnostics functions then read.
        ASSERT_EQ(SQLGetStmtAttr(Stmt, 9999, &unused, 0, nullptr), SQL_ERROR);
    }

    void runSelect() {
        // Executing with a cursor still open is an error in ODBC; SQL_CLOSE does nothing when none
        // is open, so this also works the first time.
        SQLFreeStmt(Stmt, SQL_CLOSE);
        ASSERT_EQ(exec("SELECT"), SQL_SUCCESS);
    }

    std::vector<TextCase> cases();
};

// Builds one case per entry point and form, all narrow ones before the wide ones. The lambdas keep
// this and not the handles, because the SQLDriverConnect case replaces Stmt, and a handle copied
// here would be stale in the cases after it.
std::vector<TextCase> ApiTextOutTest::cases() {
    std::vector<TextCase> all;
    for (bool wide : {false, true}) {
        all.push_back({"SQLGetConnectAttr", wide, BYTES, [this, wide](SQLPOINTER b, SQLLEN n) {
                           Outcome o;
                           // The length starts at -1, so a function that never sets it fails the
                           // comparison of lengths.
                           SQLINTEGER length = -1;
                           o.Rc = wide ? SQLGetConnectAttrW(Dbc, SQL_ATTR_CURRENT_CATALOG, b, SQLINTEGER(n), &length)
                                       : SQLGetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, b, SQLINTEGER(n), &length);
                           o.Length = length;
                           // The state is read straight after the call, since the next ordinary
                           // call on the same handle clears its diagnostics.
                           o.State = stateOf(SQL_HANDLE_DBC, Dbc);
                           return o;
                       }});
        all.push_back({"SQLGetCursorName", wide, CHARS, [this, wide](SQLPOINTER b, SQLLEN n) {
                           Outcome o;
                           SQLSMALLINT length = -1;
                           o.Rc = wide ? SQLGetCursorNameW(Stmt, static_cast<SQLWCHAR*>(b), SQLSMALLINT(n), &length)
                                       : SQLGetCursorName(Stmt, static_cast<SQLCHAR*>(b), SQLSMALLINT(n), &length);
                           o.Length = length;
                           o.State = stateOf(SQL_HANDLE_STMT, Stmt);
                           return o;
                       }});
        all.push_back({"SQLDescribeCol", wide, CHARS, [this, wide](SQLPOINTER b, SQLLEN n) {
                           Outcome o;
                           SQLSMALLINT length = -1;
                           o.Rc = wide ? SQLDescribeColW(Stmt, 1, static_cast<SQLWCHAR*>(b), SQLSMALLINT(n), &length,
                                                         nullptr, nullptr, nullptr, nullptr)
                                       : SQLDescribeCol(Stmt, 1, static_cast<SQLCHAR*>(b), SQLSMALLINT(n), &length,
                                                        nullptr, nullptr, nullptr, nullptr);
                           o.Length = length;
                           o.State = stateOf(SQL_HANDLE_STMT, Stmt);
                           return o;
                       }});
        all.push_back({"SQLColAttribute", wide, BYTES, [this, wide](SQLPOINTER b, SQLLEN n) {
                           Outcome o;
                           SQLSMALLINT length = -1;
                           // The type name is a text attribute, so the pointer for a numeric
                           // result can be null.
                           o.Rc = wide ? SQLColAttributeW(Stmt, 1, SQL_DESC_TYPE_NAME, b, SQLSMALLINT(n), &length, nullptr)
                                       : SQLColAttribute(Stmt, 1, SQL_DESC_TYPE_NAME, b, SQLSMALLINT(n), &length, nullptr);
                           o.Length = length;
                           o.State = stateOf(SQL_HANDLE_STMT, Stmt);
                           return o;
                       }});
        // The two flags at the end of this case keep the check of the state and make only the wide
        // form expect HY090, at the capacities 1, 3 and 5.
        all.push_back({"SQLGetInfo", wide, BYTES, [this, wide](SQLPOINTER b, SQLLEN n) {
                           Outcome o;
                           SQLSMALLINT length = -1;
                           o.Rc = wide ? SQLGetInfoW(Dbc, SQL_DBMS_NAME, b, SQLSMALLINT(n), &length)
                                       : SQLGetInfo(Dbc, SQL_DBMS_NAME, b, SQLSMALLINT(n), &length);
                           o.Length = length;
                           o.State = stateOf(SQL_HANDLE_DBC, Dbc);
                           return o;
                       }, true, wide});
        all.push_back({"SQLGetDiagRec", wide, CHARS, [this, wide](SQLPOINTER b, SQLLEN n) {
                           failOnStatement();
                           Outcome o;
                           // One array serves both forms: six wide characters hold the five of a
                           // SQLSTATE and its terminator, and the narrow form needs only half of
                           // the space.
                           SQLWCHAR state[6];
                           SQLINTEGER native = 0;
                           SQLSMALLINT length = -1;
                           o.Rc = wide ? SQLGetDiagRecW(SQL_HANDLE_STMT, Stmt, 1, state, &native,
                                                        static_cast<SQLWCHAR*>(b), SQLSMALLINT(n), &length)
                                       : SQLGetDiagRec(SQL_HANDLE_STMT, Stmt, 1, reinterpret_cast<SQLCHAR*>(state),
                                                       &native, static_cast<SQLCHAR*>(b), SQLSMALLINT(n), &length);
                           o.Length = length;
                           return o;
                       }, false});
        // Reads a message text as the SQLGetDiagRec case does, but with capacity and length in
        // bytes, so the wide form must report two for each character.
        all.push_back({"SQLGetDiagField", wide, BYTES, [this, wide](SQLPOINTER b, SQLLEN n) {
                           failOnStatement();
                           Outcome o;
                           SQLSMALLINT length = -1;
                           o.Rc = wide ? SQLGetDiagFieldW(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_MESSAGE_TEXT, b,
                                                          SQLSMALLINT(n), &length)
                                       : SQLGetDiagField(SQL_HANDLE_STMT, Stmt, 1, SQL_DIAG_MESSAGE_TEXT, b,
                                                         SQLSMALLINT(n), &length);
                           o.Length = length;
                           return o;
                       }, false});
        all.push_back({"SQLError", wide, CHARS, [this, wide](SQLPOINTER b, SQLLEN n) {
                           // SQLError takes the record it returns off the statement, so each call
                           // needs a new one.
                           failOnStatement();
                           Outcome o;
                           SQLWCHAR state[6];
                           SQLINTEGER native = 0;
                           SQLSMALLINT length = -1;
                           // With all three handles given, SQLError reads the records of the
                           // statement, which is where the error was put.
                           o.Rc = wide ? SQLErrorW(Env, Dbc, Stmt, state, &native, static_cast<SQLWCHAR*>(b),
                                                   SQLSMALLINT(n), &length)
                                       : SQLError(Env, Dbc, Stmt, reinterpret_cast<SQLCHAR*>(state), &native,
                                                  static_cast<SQLCHAR*>(b), SQLSMALLINT(n), &length);
                           o.Length = length;
                           return o;
                       }, false});
        all.push_back({"SQLNativeSql", wide, CHARS, [this, wide](SQLPOINTER b, SQLLEN n) {
                           Outcome o;
                           SQLINTEGER length = -1;
                           // The driver may translate the escape or not: the cut texts are
                           // compared with the function's own whole answer, not with a text
                           // written here.
                           const std::u16string wideSql = u"SELECT {fn UCASE(x)}";
                           const char* sql = "SELECT {fn UCASE(x)}";
                           o.Rc = wide ? SQLNativeSqlW(Dbc, (SQLWCHAR*)wideSql.c_str(), SQL_NTS,
                                                       static_cast<SQLWCHAR*>(b), SQLINTEGER(n), &length)
                                       : SQLNativeSql(Dbc, (SQLCHAR*)sql, SQL_NTS, static_cast<SQLCHAR*>(b),
                                                      SQLINTEGER(n), &length);
                           o.Length = length;
                           o.State = stateOf(SQL_HANDLE_DBC, Dbc);
                           return o;
                       }});
        all.push_back({"SQLGetData", wide, BYTES, [this, wide](SQLPOINTER b, SQLLEN n) {
                           // A second SQLGetData on the same column goes on where the first one
                           // stopped, so every call executes and fetches again to get the text
                           // from its start.
                           runSelect();
                           EXPECT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
                           Outcome o;
                           o.Rc = SQLGetData(Stmt, 1, wide ? SQL_C_WCHAR : SQL_C_CHAR, b, n, &o.Length);
                           o.State = stateOf(SQL_HANDLE_STMT, Stmt);
                           // Runs only after the state has been read, and leaves an open result in
                           // front of its first row for the cases that follow.
                           runSelect();
                           return o;
                       }});
        // Connects anew on each call; the statement is allocated again
        // after the state has been read.
        all.push_back({"SQLDriverConnect", wide, CHARS, [this, wide](SQLPOINTER b, SQLLEN n) {
                           // A connected handle cannot be connected again. Disconnecting also
                           // frees the statements of the connection, so Stmt is invalid from here
                           // until it is allocated below.
                           SQLDisconnect(Dbc);
                           Outcome o;
                           SQLSMALLINT length = -1;
                           const std::u16string wideIn = u"DRIVER=test;DB=/data/dir";
                           const char* in = "DRIVER=test;DB=/data/dir";
                           o.Rc = wide ? SQLDriverConnectW(Dbc, nullptr, (SQLWCHAR*)wideIn.c_str(), SQL_NTS,
                                                           static_cast<SQLWCHAR*>(b), SQLSMALLINT(n), &length,
                                                           SQL_DRIVER_NOPROMPT)
                                       : SQLDriverConnect(Dbc, nullptr, (SQLCHAR*)in, SQL_NTS,
                                                          static_cast<SQLCHAR*>(b), SQLSMALLINT(n), &length,
                                                          SQL_DRIVER_NOPROMPT);
                           o.Length = length;
                           o.State = stateOf(SQL_HANDLE_DBC, Dbc);
                           EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
                           // The new statement gets what the test gave the old one, a cursor name
                           // and an open result; the wide cases, which run after the narrow form
                           // of this one, need both.
                           EXPECT_EQ(SQLSetCursorName(Stmt, (SQLCHAR*)"rows_cursor", SQL_NTS), SQL_SUCCESS);
                           runSelect();
                           return o;
                       }});
    }
    return all;
}

TEST_F(ApiTextOutTest, TextCutToEveryBufferIsTerminatedInsideIt) {
    // The catalog and cursor names set here have 9 and 11 characters, more than the 4 that the
    // check of the whole text asks for.
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "/data/dir", SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetCursorName(Stmt, (SQLCHAR*)"rows_cursor", SQL_NTS), SQL_SUCCESS);
    runSelect();

    for (const TextCase& c : cases()) {
        SCOPED_TRACE(std::string(c.Name) + (c.Wide ? "W" : ""));
        // The whole text first, from a buffer large enough for it.
        std::vector<unsigned char> memory;
        // The whole text becomes the measure for the cut ones. In a wide case that counts
        // characters, 512 units are 1024 bytes.
        Outcome whole = callWithGuards(c, 512, &memory);
        ASSERT_EQ(whole.Rc, SQL_SUCCESS) << whole.State;
        const std::u16string text = readBack(memory, c.Wide);
        // Four units or more make sure that capacities 0 to 3 cut every text; at 5, a text of
        // exactly four units just fits.
        ASSERT_GE(text.size(), 4u);
        // A wide text of 9 characters has length 18 when the function counts bytes and 9 when it
        // counts characters.
        const SQLLEN unitBytes = c.Wide && c.Counts == BYTES ? 2 : 1;
        EXPECT_EQ(whole.Length, SQLLEN(text.size()) * unitBytes);

        for (SQLLEN capacity : {0, 1, 2, 3, 5}) {
            SCOPED_TRACE("capacity " + std::to_string(capacity));
            Outcome cut = callWithGuards(c, capacity, &memory);
            // The same sum as in callWithGuards(): the first byte that no longer belongs to the
            // application's buffer.
            const size_t bytes = size_t(capacity) * (c.Wide && c.Counts == CHARS ? 2 : 1);
            // A refused call must leave the whole block alone, the part inside the buffer
            // included, so the other checks do not apply.
            if (c.RefusesOddBytes && capacity % 2) {
                EXPECT_EQ(cut.Rc, SQL_ERROR);
                EXPECT_EQ(cut.State, "HY090");
                for (size_t i = 0; i < memory.size(); ++i)
                    ASSERT_EQ(memory[i], GUARD) << "written at byte " << i;
                continue;
            }
            // Units of text the buffer holds besides the terminator.
            const SQLLEN room = c.Wide && c.Counts == BYTES ? capacity / 2 : capacity;
            // The terminator takes one unit of room: with room 5, a text of 9 keeps 4 units and is
            // cut. Room 0 is tested first, because room - 1 would turn into a huge size_t and pass
            // for a buffer that holds everything.
            const bool truncated = room == 0 || size_t(room - 1) < text.size();
            EXPECT_EQ(cut.Rc, truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
            if (c.RecordsState) {
                EXPECT_EQ(cut.State, truncated ? "01004" : "");
            }
            EXPECT_EQ(cut.Length, whole.Length);
            if (room > 0) {
                EXPECT_EQ(readBack(memory, c.Wide), text.substr(0, size_t(room - 1)));
            }
            for (size_t i = bytes; i < memory.size(); ++i)
                ASSERT_EQ(memory[i], GUARD) << "written past the buffer at byte " << i;
            // One byte for a wide text leaves room 0. Not even the terminator fits, so that byte
            // must stay as it was.
            if (room == 0) {
                for (size_t i = 0; i < bytes; ++i)
                    EXPECT_EQ(memory[i], GUARD) << "written into a buffer with no room at byte " << i;
            }
        }
    }
}

}  // namespace
