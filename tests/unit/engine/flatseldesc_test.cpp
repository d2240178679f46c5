#include "enginefixture.h"
#include "standinresult.h"
#include "../base/takestate.h"

#include "basedecimal.h"
#include "basediag.h"
#include "baseoutstring.h"
#include "uterror.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The packed decimal of text as a DECIMAL(7,2) column stores it.
std::string price(const char* text) {
    InternalDecimal decimal;
    EXPECT_EQ(baseDecimalFromText(text, std::strlen(text), &decimal), UTSUCCESS);
    std::string bcd(baseBcdLength(7), '\0');
    bool truncated = false;
    EXPECT_EQ(baseDecimalToBcd(decimal, 7, 2, bcd.data(), U32(bcd.size()), &truncated), UTSUCCESS);
    return bcd;
}

const std::string LONG_NOTE = [] {
    std::string note;
    for (int i = 0; note.size() < 300; ++i)
        note += "line " + std::to_string(i) + " \xe2\x82\xac; ";  // a euro sign: 3 bytes
    return note;
}();

// The UTF-16 bytes of UTF-8 text of ASCII and euro signs.
std::string utf16(const std::string& text) {
    std::u16string units;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool euro = text.compare(i, 3, "\xe2\x82\xac") == 0;
        units += euro ? u'\u20ac' : char16_t(text[i]);
        i += euro ? 2 : 0;
    }
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// A SELECT descriptor of the fixture's statement over a stand-in of three
// rows: ID INTEGER, NAME VARCHAR, PRICE DECIMAL(7,2) as a packed decimal,
// NOTE LONGVARCHAR (UTF-8) and WNOTE WLONGVARCHAR (UTF-16), both long.
class FlatSelectDescTest : public EngineTest {
protected:
    // Numbered rows unless a test asks for a forward-only cursor.
    void SetUp() override {
        EngineTest::SetUp();
        useCursor(SQL_CURSOR_STATIC);
        makeDesc();
    }

    void makeDesc() {
        Desc = std::make_unique<FlatSelectDesc>(statement());
        FlatResultSetGlobalInfo* query = Desc->getResultSet();
        query->setStatement(statement());
        Rows = new StandInResult(query);
        Rows->addColumnOf("ID", SQL_INTEGER, 10, 0, INTERNAL_TYPE_S32);
        Rows->addColumnOf("NAME", SQL_VARCHAR, 20, 0, INTERNAL_TYPE_STRING);
        Rows->addColumnOf("PRICE", SQL_DECIMAL, 7, 2, INTERNAL_TYPE_BCD);
        Rows->addColumnOf("NOTE", SQL_LONGVARCHAR, 65535, 0, INTERNAL_TYPE_STRING);
        Rows->addColumnOf("WNOTE", SQL_WLONGVARCHAR, 65535, 0, INTERNAL_TYPE_WCHAR);
        Rows->addRow({StandInResult::bytesOf(S32(1)), StandInResult::text("pen"),
                      StandInResult::text(price("123.4")), StandInResult::text(LONG_NOTE),
                      StandInResult::text(utf16(LONG_NOTE))});
        Rows->addRow({StandInResult::bytesOf(S32(2)), StandInResult::null(), StandInResult::null(),
                      StandInResult::text(""), StandInResult::null()});
        Rows->addRow({StandInResult::bytesOf(S32(3)), StandInResult::text("ink"),
                      StandInResult::null(), StandInResult::null(), StandInResult::null()});
        query->setTopResultSet(Rows);
    }

    void useCursor(SQLULEN type) {
        ASSERT_EQ(SQLSetStmtAttr(Stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0),
                  SQL_SUCCESS);
    }

    // The row numbers the fetches deliver until the end, each fetch's
    // current row after it.
    std::vector<U32> fetchAll() {
        std::vector<U32> delivered;
        for (int guard = 0; guard < 20; ++guard) {
            U16 eof = 0;
            EXPECT_EQ(Desc->getNextRecord(&eof), UTSUCCESS) << takeStates();
            if (eof)
                break;
            delivered.push_back(Desc->getCurrentRow());
        }
        return delivered;
    }

    std::vector<std::string> takeCalls() { return std::exchange(Rows->Calls, {}); }

    std::unique_ptr<FlatSelectDesc> Desc;
    StandInResult* Rows = nullptr;
};

// One SQLGetData call the way the statement makes it.
struct Piece {
    UtStatus Status;
    std::string Bytes;  // the buffer up to the indicator's length or its capacity
    SQLLEN Indicator;
    std::string States;
};

Piece getPiece(FlatSelectDesc* desc, U16 column, S16 cType, SQLLEN capacity,
               BaseGetDataState* pieces) {
    std::string buffer(size_t(std::max(capacity, SQLLEN(16))), '\x7f');
    SQLLEN indicator = -777;
    BaseOutString out(buffer.data(), capacity, &indicator, pieces);
    Piece piece{desc->getData(column, cType, &out), {}, indicator, takeStates()};
    // A fixed-length C type fills its own size whatever the capacity.
    SQLLEN shown = indicator >= 0 ? std::min(indicator, SQLLEN(buffer.size())) : capacity;
    piece.Bytes = buffer.substr(0, size_t(shown));
    return piece;
}

// The whole value of a column read in pieces of capacity bytes, each piece
// without its terminator.
std::string readInPieces(FlatSelectDesc* desc, U16 column, SQLLEN capacity, int* calls) {
    BaseGetDataState pieces;
    pieces.Column = column;
    std::string joined;
    *calls = 0;
    while (!pieces.Done && *calls < 1000) {
        Piece piece = getPiece(desc, column, SQL_C_CHAR, capacity, &pieces);
        ++*calls;
        EXPECT_EQ(piece.Status, UTSUCCESS) << piece.States;
        if (piece.Status != UTSUCCESS)
            break;
        // A cut piece fills the buffer but for the terminator and the
        // bytes of a character that did not fit whole.
        if (piece.States == "01004") {
            EXPECT_GE(std::strlen(piece.Bytes.c_str()) + 3, size_t(capacity - 1))
                << "piece " << *calls;
        }
        joined += piece.Bytes.c_str();
    }
    return joined;
}

TEST_F(FlatSelectDescTest, WholeResultIsEvaluatedAtExecutionUnlessDeferred) {
    // The fixture's connection defers evaluation; a scrollable cursor still
    // reads numbered rows, and only a forward-only one reads them as they
    // come.
    ASSERT_TRUE(connection()->isDeferQueryEvaluation());
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"execute"}));
    EXPECT_EQ(fetchAll(), (std::vector<U32>{1, 2, 3}));
    EXPECT_EQ(takeCalls(),
              (std::vector<std::string>{"first", "random 1", "random 2", "random 3", "random 4"}));

    useCursor(SQL_CURSOR_FORWARD_ONLY);
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    EXPECT_EQ(fetchAll(), (std::vector<U32>{1, 2, 3}));
    EXPECT_EQ(takeCalls(),
              (std::vector<std::string>{"execute", "first", "next", "next", "next"}));
    EXPECT_EQ(Desc->getCurrentRow(), 0u);
}

TEST_F(FlatSelectDescTest, EvaluatingAtExecutionReadsPastTheLastRow) {
    disconnect();
    connect("DRIVER=fixture;EvaluateAtExecute=1");
    makeDesc();
    ASSERT_FALSE(connection()->isDeferQueryEvaluation());
    useCursor(SQL_CURSOR_FORWARD_ONLY);  // numbered rows all the same
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"execute", "first", "random 4294967295"}));
    EXPECT_EQ(fetchAll(), (std::vector<U32>{1, 2, 3}));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"random 1", "random 2", "random 3", "random 4"}));
}

TEST_F(FlatSelectDescTest, FetchingPassesOverDeletedRowsAndEndsWithoutARow) {
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(2, &status, 0), UTSUCCESS);
    ASSERT_EQ(Desc->deleteRow(), UTSUCCESS);
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    EXPECT_EQ(fetchAll(), (std::vector<U32>{1, 3}));
    EXPECT_EQ(Desc->getCurrentRow(), 0u);
}

TEST_F(FlatSelectDescTest, RandomRowStatusAndCurrentRow) {
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    const struct {
        U32 Row;
        U16 Status;
        U32 Current;
    } cases[] = {{2, 0, 2}, {4, 3, 0}, {3, 0, 3}, {0, 3, 0}, {1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.Row));
        U16 status = 9;
        ASSERT_EQ(Desc->getRandomRow(c.Row, &status, 0), UTSUCCESS);
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(Desc->getCurrentRow(), c.Current);
    }
    takeCalls();
    // The lock flag locks the row read, and only a present one.
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(2, &status, 1), UTSUCCESS);
    ASSERT_EQ(Desc->getRandomRow(7, &status, 1), UTSUCCESS);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"random 2", "lock 2", "random 7"}));
}

TEST_F(FlatSelectDescTest, ForUpdateOfLocksTheRowTheCursorStandsOn) {
    Desc->getResultSet()->setForUpdateOf(true);
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    EXPECT_EQ(fetchAll(), (std::vector<U32>{1, 2, 3}));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"execute", "first", "random 1", "lock 1",
                                                     "unlock 1", "random 2", "lock 2", "unlock 2",
                                                     "random 3", "lock 3", "unlock 3", "random 4"}));

    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(2, &status, 0), UTSUCCESS);
    ASSERT_EQ(Desc->getRandomRow(1, &status, 0), UTSUCCESS);
    ASSERT_EQ(Desc->setToPreparedState(), UTSUCCESS);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"random 2", "lock 2", "unlock 2", "random 1",
                                                     "lock 1", "unlock 1"}));
    EXPECT_EQ(Desc->getCurrentRow(), 0u);
}

TEST_F(FlatSelectDescTest, ForUpdateOfReleasesEachLockOnceWhenTheCursorFailsToMove) {
    // A move that fails after the lock was released, or a lock that could
    // not be taken, leaves no lock for closing to release: a second
    // release would give back a lock somebody else holds on the record.
    Desc->getResultSet()->setForUpdateOf(true);
    const struct {
        const char* Failing;
        std::function<UtStatus(FlatSelectDesc*)> Move;
        std::vector<std::string> Calls;
    } cases[] = {
        {"random",
         [](FlatSelectDesc* d) {
             U16 eof = 0;
             return d->getNextRecord(&eof);
         },
         {"unlock 1", "random 2"}},
        {"random",
         [](FlatSelectDesc* d) {
             U16 status = 0;
             return d->getRandomRow(3, &status, 0);
         },
         {"unlock 1", "random 3"}},
        {"lock",
         [](FlatSelectDesc* d) {
             U16 status = 0;
             return d->getRandomRow(3, &status, 0);
         },
         {"unlock 1", "random 3", "lock 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Failing);
        Rows->failOn("");
        ASSERT_EQ(Desc->execute(), UTSUCCESS);
        U16 eof = 0;
        ASSERT_EQ(Desc->getNextRecord(&eof), UTSUCCESS);
        takeCalls();
        Rows->failOn(c.Failing);
        EXPECT_EQ(c.Move(Desc.get()), UTFAILURE);
        EXPECT_EQ(takeStates(), "HY000");
        Rows->failOn("");
        EXPECT_EQ(Desc->setToPreparedState(), UTSUCCESS);
        EXPECT_EQ(takeCalls(), c.Calls);
    }
}

TEST_F(FlatSelectDescTest, GetDataOfEachType) {
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(1, &status, 0), UTSUCCESS);
    const struct {
        U16 Column;
        S16 CType;
        SQLLEN Capacity;
        std::string Bytes;
        SQLLEN Indicator;
    } cases[] = {
        {1, SQL_C_SLONG, 0, std::string("\x01\x00\x00\x00", 4), 4},
        {1, SQL_C_CHAR, 10, "1", 1},
        {2, SQL_C_CHAR, 10, "pen", 3},
        {2, SQL_C_WCHAR, 10, std::string("p\0e\0n\0", 6), 6},
        // The column's scale places the decimal point of the packed digits.
        {3, SQL_C_CHAR, 10, "123.40", 6},
        {3, SQL_C_DOUBLE, 0, *StandInResult::bytesOf(123.4), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.Column) + " as " + std::to_string(c.CType));
        BaseGetDataState pieces;
        Piece piece = getPiece(Desc.get(), c.Column, c.CType, c.Capacity, &pieces);
        EXPECT_EQ(piece.Status, UTSUCCESS);
        EXPECT_EQ(piece.States, "");
        EXPECT_EQ(piece.Indicator, c.Indicator);
        if (c.Capacity) {
            EXPECT_EQ(piece.Bytes.substr(0, c.Bytes.size()), c.Bytes);
        }
        EXPECT_TRUE(pieces.Done);
    }
}

TEST_F(FlatSelectDescTest, GetDataOfNullAndEmpty) {
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(2, &status, 0), UTSUCCESS);
    for (S16 cType : {SQL_C_CHAR, SQL_C_SLONG, SQL_C_DOUBLE}) {
        BaseGetDataState pieces;
        Piece piece = getPiece(Desc.get(), 2, cType, 10, &pieces);
        EXPECT_EQ(piece.Status, UTSUCCESS);
        EXPECT_EQ(piece.Indicator, SQL_NULL_DATA);
    }
    BaseGetDataState pieces;
    Piece empty = getPiece(Desc.get(), 4, SQL_C_CHAR, 10, &pieces);
    EXPECT_EQ(empty.Indicator, 0);
    EXPECT_EQ(empty.Bytes.c_str(), std::string());

    // Without an indicator a NULL fails with its one diagnostic.
    BaseGetDataState again;
    BaseOutString out(nullptr, 0, nullptr, &again);
    EXPECT_EQ(Desc->getData(3, SQL_C_CHAR, &out), UTFAILURE);
    EXPECT_EQ(takeStates(), "22002");
}

TEST_F(FlatSelectDescTest, LongTextComesInFullPieces) {
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(1, &status, 0), UTSUCCESS);
    // A producer may hand what it is asked for or ignore the request; UTF-16
    // text takes two of its bytes for each byte of the application's.
    for (bool whole : {false, true})
        for (U16 column : {4, 5})
            for (SQLLEN capacity : {2, 7, 64}) {
                SCOPED_TRACE(std::string(whole ? "whole value" : "chunks") + ", column " +
                             std::to_string(column) + ", pieces of " + std::to_string(capacity));
                Rows->HandWholeValues = whole;
                int calls = 0;
                EXPECT_EQ(readInPieces(Desc.get(), column, capacity, &calls), LONG_NOTE);
                EXPECT_GT(calls, 1);
            }
}

TEST_F(FlatSelectDescTest, LongTextAsWideCharactersAndItsLengthFirst) {
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(1, &status, 0), UTSUCCESS);
    BaseGetDataState pieces;
    pieces.Column = 4;
    // A zero-length buffer first: nothing written, the value still whole.
    Piece probe = getPiece(Desc.get(), 4, SQL_C_WCHAR, 0, &pieces);
    EXPECT_EQ(probe.Status, UTSUCCESS);
    EXPECT_EQ(probe.States, "01004");
    EXPECT_EQ(pieces.Offset, 0);
    std::u16string joined;
    for (int guard = 0; !pieces.Done && guard < 1000; ++guard) {
        Piece piece = getPiece(Desc.get(), 4, SQL_C_WCHAR, 40, &pieces);
        ASSERT_EQ(piece.Status, UTSUCCESS) << piece.States;
        const size_t units = piece.States == "01004" ? 19 : size_t(piece.Indicator) / 2;
        std::u16string text(units, u'\0');
        std::memcpy(text.data(), piece.Bytes.data(), units * 2);
        joined += text;
    }
    std::u16string expected;
    for (unsigned char c : LONG_NOTE)
        if (c < 0x80)
            expected += char16_t(c);
        else if (c == 0xe2)
            expected += u'\u20ac';
    EXPECT_EQ(joined, expected);
}

TEST_F(FlatSelectDescTest, NumbersOfTextColumnsNeedTheWholeValue) {
    // A number asked of a text column cannot be read from a part of it,
    // whatever buffer length the application passes with it.
    Rows->addRow({StandInResult::bytesOf(S32(4)), StandInResult::text("123456789012"),
                  StandInResult::null(), StandInResult::null()});
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(4, &status, 0), UTSUCCESS);
    BaseGetDataState pieces;
    Piece piece = getPiece(Desc.get(), 2, SQL_C_SBIGINT, 0, &pieces);
    EXPECT_EQ(piece.Status, UTSUCCESS) << piece.States;
    EXPECT_EQ(piece.Bytes.substr(0, 8), *StandInResult::bytesOf(S64(123456789012)));
}

// --- Row changes and the automatic transaction ------------------------------------

class FlatSelectDescChangeTest : public FlatSelectDescTest {
protected:
    void SetUp() override {
        FlatSelectDescTest::SetUp();
        ASSERT_EQ(Desc->execute(), UTSUCCESS);
        U16 status = 9;
        ASSERT_EQ(Desc->getRandomRow(1, &status, 0), UTSUCCESS);
        takeCalls();
        connection()->AutoCommitCalls.clear();
    }

    UtStatus changeName(const char* name) {
        FlatDataValue value;
        value.setValueBuffer(const_cast<char*>(name), false);
        value.setValueLength(U32(std::strlen(name)));
        value.setFormat(INTERNAL_TYPE_STRING);
        if (Desc->prepareForUpdate() != UTSUCCESS || Desc->updateColumn(1, &value) != UTSUCCESS)
            return UTFAILURE;
        return Desc->updateRow();
    }

    // An automatic transaction puts the tree's cursors into transaction
    // mode ("mode", 0) for the change and back to auto-commit after it.
    static std::vector<std::string> inTransaction(std::vector<std::string> calls) {
        calls.insert(calls.begin(), "mode");
        calls.push_back("mode 1");
        return calls;
    }

    std::vector<std::string> takeTransactions() {
        return std::exchange(connection()->AutoCommitCalls, {});
    }
};

TEST_F(FlatSelectDescChangeTest, ChangesCommitOnSuccess) {
    ASSERT_EQ(changeName("pencil"), UTSUCCESS) << takeStates();
    EXPECT_EQ(Rows->cell(1, 1), StandInResult::text("pencil"));
    // The change gives back the lock it took: the commit without native
    // transactions does not.
    EXPECT_EQ(takeCalls(), inTransaction({"lock 1", "prepareUpdate 1", "column 2", "update 1", "unlock 1"}));

    ASSERT_EQ(Desc->prepareForInsert(), UTSUCCESS);
    ASSERT_EQ(Desc->insertRow(), UTSUCCESS);
    ASSERT_EQ(Desc->deleteRow(), UTSUCCESS);
    std::vector<std::string> both = inTransaction({"prepareInsert", "insert 4"});
    for (const std::string& call : inTransaction({"lock 1", "delete 1"}))
        both.push_back(call);
    EXPECT_EQ(takeCalls(), both);
    EXPECT_TRUE(Rows->isDeleted(1));
    EXPECT_EQ(Rows->getRowCount(), 4u);
    EXPECT_EQ(takeTransactions(), (std::vector<std::string>{"start", "end 0", "start", "end 0",
                                                            "start", "end 0"}));
    EXPECT_EQ(takeStates(), "");
}

TEST_F(FlatSelectDescChangeTest, FailedUpdatesAreAbandonedAndRolledBack) {
    // Each failing step: what ran on the result set, after which the
    // change is abandoned, the lock it took (none when taking it failed)
    // released and the automatic transaction rolled back, with the one
    // diagnostic of the failure.
    const struct {
        const char* Failing;
        std::vector<std::string> Calls;
    } cases[] = {
        {"lock", {"lock 1", "abort"}},
        {"prepareUpdate", {"lock 1", "prepareUpdate 1", "unlock 1", "abort"}},
        {"update", {"lock 1", "prepareUpdate 1", "column 2", "update 1", "unlock 1", "abort"}},
        // Releasing the lock fails too while the change is abandoned.
        {"update unlock",
         {"lock 1", "prepareUpdate 1", "column 2", "update 1", "unlock 1", "abort"}},
        {"unlock", {"lock 1", "prepareUpdate 1", "column 2", "update 1", "unlock 1", "abort"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Failing);
        Rows->failOn(c.Failing);
        EXPECT_EQ(changeName("pencil"), UTFAILURE);
        EXPECT_EQ(takeStates(), "HY000");
        EXPECT_EQ(takeCalls(), inTransaction(c.Calls));
        EXPECT_EQ(takeTransactions(), (std::vector<std::string>{"start", "end 1"}));
        // The framework abandons the failed change once more: nothing is
        // left to release or roll back.
        EXPECT_EQ(Desc->abortRowModification(), UTSUCCESS);
        EXPECT_EQ(takeCalls(), std::vector<std::string>{});
        EXPECT_EQ(takeTransactions(), std::vector<std::string>{});
        Rows->failOn("");
        if (std::string(c.Failing) != "unlock") {
            EXPECT_EQ(Rows->cell(1, 1), StandInResult::text("pen"));
        }
    }
}

TEST_F(FlatSelectDescChangeTest, AFailedColumnLeavesTheChangeToItsCaller) {
    Rows->failOn("column");
    EXPECT_EQ(changeName("pencil"), UTFAILURE);
    EXPECT_EQ(takeStates(), "HY000");
    EXPECT_EQ(takeTransactions(), (std::vector<std::string>{"start"}));
    ASSERT_EQ(Desc->abortRowModification(), UTSUCCESS);
    EXPECT_EQ(takeCalls(), inTransaction({"lock 1", "prepareUpdate 1", "column 2", "unlock 1", "abort"}));
    EXPECT_EQ(takeTransactions(), (std::vector<std::string>{"end 1"}));
}

TEST_F(FlatSelectDescChangeTest, FailedInsertAndDeleteAreRolledBack) {
    Rows->failOn("insert");
    ASSERT_EQ(Desc->prepareForInsert(), UTSUCCESS);
    EXPECT_EQ(Desc->insertRow(), UTFAILURE);
    EXPECT_EQ(takeStates(), "HY000");
    // An insert took no lock on the row the cursor stands on.
    EXPECT_EQ(takeCalls(), inTransaction({"prepareInsert", "insert 4", "abort"}));
    EXPECT_EQ(Rows->getRowCount(), 3u);

    Rows->failOn("delete");
    EXPECT_EQ(Desc->deleteRow(), UTFAILURE);
    EXPECT_EQ(takeStates(), "HY000");
    EXPECT_EQ(takeCalls(), inTransaction({"lock 1", "delete 1", "unlock 1", "abort"}));
    EXPECT_FALSE(Rows->isDeleted(1));
    EXPECT_EQ(Desc->abortRowModification(), UTSUCCESS);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(takeTransactions(),
              (std::vector<std::string>{"start", "end 1", "start", "end 1"}));
}

TEST_F(FlatSelectDescChangeTest, AFailedCommitIsAFailureAndRollsBack) {
    connection()->FailCommit = true;
    EXPECT_EQ(Desc->deleteRow(), UTFAILURE);
    EXPECT_EQ(takeStates(), "HY000");
    EXPECT_EQ(takeTransactions(), (std::vector<std::string>{"start", "end 0", "end 1"}));
}

TEST_F(FlatSelectDescChangeTest, ManualCommitHasNoAutomaticTransaction) {
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(changeName("pencil"), UTSUCCESS);
    Rows->failOn("delete");
    EXPECT_EQ(Desc->deleteRow(), UTFAILURE);
    EXPECT_EQ(takeStates(), "HY000");
    // No lock is released for the rollback: the transaction keeps it.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"lock 1", "prepareUpdate 1", "column 2",
                                                     "update 1", "lock 1", "delete 1", "abort"}));
    EXPECT_EQ(takeTransactions(), std::vector<std::string>{});
    // The query object asks the mode, so that the statements that change
    // rows call the pair whatever it is.
    EXPECT_EQ(Desc->getResultSet()->startAutoCommitTransaction(), UTSUCCESS);
    EXPECT_EQ(Desc->getResultSet()->endAutoCommitTransaction(1), UTSUCCESS);
    EXPECT_EQ(takeTransactions(), std::vector<std::string>{});
}

TEST_F(FlatSelectDescChangeTest, APositionedUpdateUnderForUpdateOfKeepsTheCursorsLock) {
    // The cursor's lock and the change's are two: the change gives back
    // its own, and the cursor its own when it moves on.
    Desc->getResultSet()->setForUpdateOf(true);
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 eof = 0;
    ASSERT_EQ(Desc->getNextRecord(&eof), UTSUCCESS);
    ASSERT_EQ(changeName("pencil"), UTSUCCESS) << takeStates();
    ASSERT_EQ(Desc->getNextRecord(&eof), UTSUCCESS);
    const std::vector<std::string> calls = takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "lock 1"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "unlock 1"), 2);
}

TEST_F(FlatSelectDescTest, ForwardedOperationsAndCancel) {
    ASSERT_EQ(Desc->execute(), UTSUCCESS);
    U16 status = 9;
    ASSERT_EQ(Desc->getRandomRow(3, &status, 0), UTSUCCESS);
    F64 rowId = 0;
    EXPECT_EQ(Desc->getRowId(&rowId), UTSUCCESS);
    EXPECT_EQ(rowId, 3.0);
    EXPECT_EQ(Desc->lockRow(), UTSUCCESS);
    EXPECT_EQ(Desc->unlockRow(2), UTSUCCESS);
    EXPECT_EQ(Desc->changeTransactionMode(1), UTSUCCESS);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"execute", "first", "random 3", "rowid 3",
                                                     "lock 3", "unlock 2", "mode 1"}));

    EXPECT_FALSE(Desc->getResultSet()->isCancelRequested());
    Desc->cancelOpInProgress();
    EXPECT_TRUE(Desc->getResultSet()->isCancelRequested());
    EXPECT_EQ(Desc->getResultSet()->checkEscape(), UTFAILURE);
    EXPECT_EQ(takeStates(), "HY008");

    // A cancel while no call runs has no effect: the next fetch, forward
    // or by number, runs uncancelled.
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "by number");
        Desc->cancelOpInProgress();
        U16 eof = 0;
        EXPECT_EQ(forward ? Desc->getNextRecord(&eof) : Desc->getRandomRow(1, &status, 0),
                  UTSUCCESS);
        EXPECT_EQ(Desc->getResultSet()->checkEscape(), UTSUCCESS);
        EXPECT_EQ(takeStates(), "");
    }
}

TEST_F(FlatSelectDescTest, FailuresReachTheCallerWithOneDiagnostic) {
    const struct {
        const char* Failing;
        std::function<UtStatus(FlatSelectDesc*)> Call;
    } cases[] = {
        {"execute", [](FlatSelectDesc* d) { return d->execute(); }},
        {"random", [](FlatSelectDesc* d) {
             U16 eof = 0;
             return d->getNextRecord(&eof);
         }},
        {"lock", [](FlatSelectDesc* d) {
             U16 status = 0;
             return d->getRandomRow(1, &status, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Failing);
        Rows->failOn("");
        ASSERT_EQ(Desc->execute(), UTSUCCESS);
        Rows->failOn(c.Failing);
        EXPECT_EQ(c.Call(Desc.get()), UTFAILURE);
        EXPECT_EQ(takeStates(), "HY000");
    }
}

}  // namespace

namespace {

// What an application sees of a SELECT over the stand-in.
using FlatSelectDescAppTest = EngineTest;

TEST_F(FlatSelectDescAppTest, RowsReachTheApplicationInPieces) {
    statement()->StandIn = [](FlatResultSetGlobalInfo* query) {
        auto* rows = new StandInResult(query);
        rows->addColumnOf("NOTE", SQL_LONGVARCHAR, 65535, 0, INTERNAL_TYPE_STRING);
        rows->addRow({StandInResult::text(LONG_NOTE)});
        rows->addRow({StandInResult::null()});
        return rows;
    };
    ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)"SELECT NOTE FROM T", SQL_NTS), SQL_SUCCESS)
        << stmtDiag().Message;
    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    std::string joined;
    SQLRETURN rc = SQL_SUCCESS;
    for (int guard = 0; guard < 1000; ++guard) {
        char buffer[16];
        SQLLEN indicator = 0;
        rc = SQLGetData(Stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << stmtDiag().Message;
        joined += buffer;
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(joined, LONG_NOTE);

    ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
    char buffer[16];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(Stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    EXPECT_EQ(SQLFetch(Stmt), SQL_NO_DATA);
}

}  // namespace
