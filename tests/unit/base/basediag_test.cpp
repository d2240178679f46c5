/*
 * Checks how errors and warnings pushed on a thread become numbered diagnostic records, and how
 * ODBC calls read them back. The record tests push diagnostics through afterCall, which moves them
 * from the thread's list in UtErrorKeeper into a BaseDiagArea; getRec, getField and popOldest then
 * read that area. The list is shared by whatever runs on the thread, so afterCall empties it
 * first. Records count from 1 and record 0 stands for the header, which only getField accepts.
 */
#include "basediag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A handle's area after one call that pushed what `push` pushes.
BaseDiagArea afterCall(void (*push)()) {
    // Diagnostics left on this thread by an earlier test would otherwise become records of this
    // area and shift the record numbers.
    UtErrorKeeper::clearAll();
    push();
    BaseDiagArea area;
    area.takeThreadErrors("[flatsql][test]");
    return area;
}

struct Rec {
    SQLRETURN Rc;
    std::string State;
    SQLINTEGER Native = 0;
    std::string Message;
    SQLSMALLINT Length = 0;
};

// The driver is told capacity, which must not exceed the 256 bytes message really has; a smaller
// one makes it cut the text. The buffers start zeroed, so State and Message are empty strings if
// the call writes nothing.
Rec readRec(const BaseDiagArea& area, SQLSMALLINT record, SQLSMALLINT capacity = 256) {
    Rec rec;
    SQLCHAR state[6] = {};
    char message[256] = {};
    BaseTextOut out{message, capacity, false, BASE_UNIT_CHARS};
    rec.Rc = area.getRec(record, state, false, &rec.Native, out, &rec.Length);
    rec.State = reinterpret_cast<char*>(state);
    rec.Message = message;
    return rec;
}

TEST(BaseDiag, StateIndicesMapToTheirSqlStates) {
    const struct {
        U16 Index;
        const char* State;
    } cases[] = {
        {BASE_STATE_GENERAL_WARNING, "01000"}, {BASE_STATE_STRING_TRUNCATED, "01004"},
        {BASE_STATE_RESTRICTED_TYPE, "07006"}, {BASE_STATE_VALUE_LIST_MISMATCH, "21S01"},
        {BASE_STATE_RIGHT_TRUNCATION, "22001"}, {BASE_STATE_INTEGRITY, "23000"},
        {BASE_STATE_SYNTAX, "42000"},          {BASE_STATE_TABLE_EXISTS, "42S01"},
        {BASE_STATE_NAME_NOT_FOUND, "42S22"},  {BASE_STATE_CANCELLED, "HY008"},
        {BASE_STATE_BAD_LENGTH, "HY090"},      {BASE_STATE_NOT_IMPLEMENTED, "HYC00"},
        {BASE_STATE_SEQUENCE, "HY010"},        {BASE_STATE_CURSOR_STATE, "24000"},
        {999, "HY000"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.State, baseSqlState(c.Index)) << c.Index;
    // BASE_STATE_LAST is an exclusive bound. This loop also covers the indices the table above
    // leaves out: each must give a state of five characters.
    for (U16 index = 0; index < BASE_STATE_LAST; ++index)
        EXPECT_EQ(5u, std::string(baseSqlState(index)).size()) << index;
}

// Pushes in three ways: an error with message number and argument, a warning with only its state,
// which reads as native number 0 and the state's own text, and a native error without a state,
// which reads as HY000.
TEST(BaseDiag, RecordsCarryStateNativeNumberAndTheNamedArgument) {
    BaseDiagArea area = afterCall([] {
        addOdbcError(BASE_STATE_SYNTAX, 6022, "UCASE");
        addOdbcWarning(BASE_STATE_STRING_TRUNCATED);
        addNativeResourceError(6022);
    });
    ASSERT_EQ(3u, area.getCount());
    EXPECT_TRUE(area.hasErrors());
    // Taking the errors empties the thread's list, so the next call does not report them again.
    EXPECT_EQ(0u, UtErrorKeeper::getErrorList()->getCount());

    Rec first = readRec(area, 1);
    EXPECT_EQ(SQL_SUCCESS, first.Rc);
    EXPECT_EQ("42000", first.State);
    EXPECT_EQ(6022, first.Native);
    EXPECT_EQ("[flatsql][test]ODBC escape clause or scalar function not supported: UCASE",
              first.Message);
    EXPECT_EQ(SQLSMALLINT(first.Message.size()), first.Length);

    Rec second = readRec(area, 2);
    EXPECT_EQ("01004", second.State);
    EXPECT_EQ(0, second.Native);
    EXPECT_EQ("[flatsql][test]String data, right truncated", second.Message);

    EXPECT_EQ("HY000", readRec(area, 3).State);
    EXPECT_EQ(SQL_NO_DATA, readRec(area, 4).Rc);
    // Record 0 is the header, which has no state or message to read, so this is an error and not
    // "no data".
    EXPECT_EQ(SQL_ERROR, readRec(area, 0).Rc);
}

TEST(BaseDiag, StatelessDiagnosticsReadAsGeneralWarningOrError) {
    BaseDiagArea area = afterCall([] {
        UtErrorKeeper::addError(UtErrorKeeper::allocError(4040, "odd", ERRORTYPE_WARNING));
        UtErrorKeeper::addError(nullptr);  // what a failed allocation records
    });
    // The failed allocation outranks the warning recorded before it.
    EXPECT_EQ("HY001", readRec(area, 1).State);
    EXPECT_FALSE(readRec(area, 1).Message.empty());
    EXPECT_EQ("01000", readRec(area, 2).State);
}

// Only the first error moves. Pushed as 01004, 01S07, HY010, 42000, the records read HY010, 01004,
// 01S07, 42000: the second error stays behind the warnings that came before it.
TEST(BaseDiag, TheFirstErrorComesBeforeTheWarningsAndTheRestKeepTheirOrder) {
    BaseDiagArea area = afterCall([] {
        addOdbcWarning(BASE_STATE_STRING_TRUNCATED);
        addOdbcWarning(BASE_STATE_FRACTION_TRUNCATED);
        addOdbcError(BASE_STATE_SEQUENCE);
        addOdbcError(BASE_STATE_SYNTAX);
    });
    const char* expected[] = {"HY010", "01004", "01S07", "42000"};
    for (SQLSMALLINT i = 1; i <= 4; ++i)
        EXPECT_EQ(expected[i - 1], readRec(area, i).State) << i;
}

TEST(BaseDiag, CutMessageReportsWithInfoAndTheFullLengthWithoutNewDiagnostics) {
    BaseDiagArea area = afterCall([] { addOdbcError(BASE_STATE_SEQUENCE); });
    // Ten bytes hold the nine characters of "[flatsql]" and the terminator. Length still reports
    // all 38 characters, so a caller can size its buffer and ask again.
    Rec cut = readRec(area, 1, 10);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, cut.Rc);
    EXPECT_EQ("[flatsql]", cut.Message);
    EXPECT_EQ(SQLSMALLINT(std::string("[flatsql][test]Function sequence error").size()), cut.Length);
    EXPECT_EQ(1u, area.getCount());
    EXPECT_EQ(0u, UtErrorKeeper::getErrorList()->getCount());
}

TEST(BaseDiag, LastErrorStateCanBeReset) {
    BaseDiagArea area = afterCall([] {
        addNativeResourceError(6022);
        // Acts on the error pushed last, so it has to follow the push. Without it the record would
        // read HY000, as a native error does.
        resetLastErrorSqlState(BASE_STATE_CANCELLED);
    });
    EXPECT_EQ("HY008", readRec(area, 1).State);
}

TEST(BaseDiag, FieldsOfHeaderAndRecords) {
    BaseDiagArea area = afterCall([] {
        addOdbcError(BASE_STATE_SEQUENCE);
        addOdbcError(BASE_STATE_SYNTAX);
        addOdbcWarning(BASE_STATE_BAD_CONNECT_ATTRIBUTE);
    });
    // These two header values are not derived from the records; they are set on the area and read
    // back below as they were given.
    area.setReturnCode(SQL_ERROR);
    area.setRowCount(7);

    SQLINTEGER number = 0;
    ASSERT_EQ(SQL_SUCCESS, area.getField(0, SQL_DIAG_NUMBER, &number, 0, nullptr, false));
    EXPECT_EQ(3, number);
    SQLRETURN rc = 0;
    ASSERT_EQ(SQL_SUCCESS, area.getField(0, SQL_DIAG_RETURNCODE, &rc, 0, nullptr, false));
    EXPECT_EQ(SQL_ERROR, rc);
    SQLLEN rows = 0;
    ASSERT_EQ(SQL_SUCCESS, area.getField(0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr, false));
    EXPECT_EQ(7, rows);

    // The origin is judged separately for the class and the subclass: both parts of 42000 come
    // from ISO 9075, while the third record has an ISO class with an ODBC subclass.
    const struct {
        SQLSMALLINT Record;
        SQLSMALLINT Field;
        const char* Text;
    } texts[] = {
        {1, SQL_DIAG_SQLSTATE, "HY010"},        {1, SQL_DIAG_CLASS_ORIGIN, "ODBC 3.0"},
        {2, SQL_DIAG_CLASS_ORIGIN, "ISO 9075"}, {2, SQL_DIAG_SUBCLASS_ORIGIN, "ISO 9075"},
        {3, SQL_DIAG_CLASS_ORIGIN, "ISO 9075"}, {3, SQL_DIAG_SUBCLASS_ORIGIN, "ODBC 3.0"},
    };
    for (const auto& t : texts) {
        char buffer[32] = {};
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQL_SUCCESS, area.getField(t.Record, t.Field, buffer, sizeof buffer, &length, false));
        EXPECT_STREQ(t.Text, buffer);
        EXPECT_EQ(SQLSMALLINT(std::string(t.Text).size()), length);
    }
    SQLWCHAR wide[8] = {};
    SQLSMALLINT length = 0;
    // The buffer size goes in as bytes too. Five characters of two bytes each give the length 10,
    // without the terminator.
    ASSERT_EQ(SQL_SUCCESS, area.getField(1, SQL_DIAG_SQLSTATE, wide, sizeof wide, &length, true));
    EXPECT_EQ(10, length);  // bytes, as the W form counts
    EXPECT_EQ(u"HY010", std::u16string(reinterpret_cast<char16_t*>(wide)));

    EXPECT_EQ(SQL_NO_DATA, area.getField(4, SQL_DIAG_SQLSTATE, wide, sizeof wide, &length, true));
    // The state belongs to a record, so asking the header for it is an error.
    EXPECT_EQ(SQL_ERROR, area.getField(0, SQL_DIAG_SQLSTATE, wide, sizeof wide, &length, true));
    EXPECT_EQ(SQL_ERROR, area.getField(1, 9999, wide, sizeof wide, &length, true));
    // An unknown field is an error whatever the record: not "no data" past the last one.
    EXPECT_EQ(SQL_ERROR, area.getField(4, 9999, wide, sizeof wide, &length, true));
    EXPECT_EQ(SQL_ERROR, BaseDiagArea().getField(1, 9999, wide, sizeof wide, &length, true));
}

// popOldest removes what it returns, so two calls use up two records and the third finds none. The
// native number and length pointers may be null.
TEST(BaseDiag, SqlErrorReturnsEachRecordOnce) {
    BaseDiagArea area = afterCall([] {
        addOdbcError(BASE_STATE_SEQUENCE);
        addOdbcError(BASE_STATE_SYNTAX);
    });
    SQLCHAR state[6];
    char message[64];
    BaseTextOut out{message, sizeof message, false, BASE_UNIT_CHARS};
    ASSERT_EQ(SQL_SUCCESS, area.popOldest(state, false, nullptr, out, nullptr));
    EXPECT_STREQ("HY010", reinterpret_cast<char*>(state));
    ASSERT_EQ(SQL_SUCCESS, area.popOldest(state, false, nullptr, out, nullptr));
    EXPECT_STREQ("42000", reinterpret_cast<char*>(state));
    EXPECT_EQ(SQL_NO_DATA, area.popOldest(state, false, nullptr, out, nullptr));
}

}  // namespace
