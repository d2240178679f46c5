// Parameter values as the statement keeps them: a long value sent in
// pieces lies in the connection's parameter file as a chain of chunks and
// not in memory, the chains are freed when the value goes (at once, or at
// the end of a manual-commit transaction), and a long binary value given
// as text is hexadecimal.
#include "enginefixture.h"
#include "flatipd.h"
#include "flatparamfile.h"

#include <string>
#include <vector>

namespace {

// Drives one prepared statement with a single marker through the ODBC calls and inspects its
// parameter record from the script's OnExecute hook. The hook runs while the value is held;
// closing the statement drops it, so the tests copy what they need into locals.
class FlatIPDTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The statement gets a pointer, so a test can change the hook between executions without
        // preparing again.
        statement()->Script = &Script;
        ASSERT_EQ(prepare("FIXTURE ?"), SQL_SUCCESS) << stmtDiag().Message;
    }
    // Binds the marker as sqlType with cType data given at execution.
    void bindAtExecution(SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize = 0) {
        // Token's address only identifies the parameter when SQLParamData asks for it; its text is
        // never the value. A column size of 0 sets no limit here: the chunk test sends 150019
        // bytes under it.
        ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, cType, sqlType, columnSize, 0, Token, 0,
                                   &Indicator),
                  SQL_SUCCESS);
        // Setting this after the bind is enough: binding keeps the address, and the indicator is
        // read at SQLExecute.
        Indicator = SQL_DATA_AT_EXEC;
    }
    // Executes, putting the pieces of the value; the result of the last
    // SQLParamData.
    SQLRETURN executeWithPieces(const std::vector<std::string>& pieces) {
        // SQLExecute stops with SQL_NEED_DATA, the first SQLParamData asks for the marker's value,
        // the pieces follow, and the second SQLParamData ends the value and runs the statement. A
        // result other than SQL_NEED_DATA from SQLExecute goes straight back to the caller.
        SQLRETURN rc = SQLExecute(Stmt);
        if (rc != SQL_NEED_DATA)
            return rc;
        SQLPOINTER token = nullptr;
        if (SQLParamData(Stmt, &token) != SQL_NEED_DATA)
            return SQL_ERROR;
        for (const std::string& piece : pieces) {
            rc = SQLPutData(Stmt, const_cast<char*>(piece.data()), SQLLEN(piece.size()));
            // A refused piece ends the sending, so the caller sees the error whether a piece or
            // the end of the value raised it.
            if (!SQL_SUCCEEDED(rc))
                return rc;
        }
        return SQLParamData(Stmt, &token);
    }
    FlatIPDRecord* record() const { return statement()->getParamRecord(1); }
    UtTmpFile* paramFile() const { return connection()->getBlobParamFile(); }
    // The value as the evaluator reads it, chunk by chunk.
    std::string readValue() const {
        FlatDataValue value;
        value.firstChunk();
        std::string whole;
        // The bytes remaining are asked for only after a read, so the body runs at least once, for
        // an empty value too.
        do {
            EXPECT_EQ(record()->getData(&value), UTSUCCESS);
            whole.append(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
            value.nextChunk();
        } while (value.getBytesRemaining() != 0);
        return whole;
    }

    FixtureScript Script;
    char Token[8] = "token";
    SQLLEN Indicator = 0;
};

TEST_F(FlatIPDTest, EachShortTypeIsConvertedIntoItsInternalForm) {
    struct Case {
        SQLSMALLINT SqlType;
        const char* Text;  // given as SQL_C_CHAR
        InternalType Type;
        U32 Length;
    };
    // Each row is given as text, so the SQL type alone picks the internal form. The types up to
    // SQL_INTEGER share a 32-bit integer; SQL_BIGINT becomes a decimal, and its 12345678901 would
    // not fit in 32 bits.
    const Case cases[] = {
        {SQL_BIT, "1", INTERNAL_TYPE_S32, 4},
        {SQL_TINYINT, "7", INTERNAL_TYPE_S32, 4},
        {SQL_SMALLINT, "-7", INTERNAL_TYPE_S32, 4},
        {SQL_INTEGER, "70000", INTERNAL_TYPE_S32, 4},
        {SQL_BIGINT, "12345678901", INTERNAL_TYPE_DECSTRUCT, 88},
        {SQL_NUMERIC, "1.25", INTERNAL_TYPE_DECSTRUCT, 88},
        {SQL_DECIMAL, "-3", INTERNAL_TYPE_DECSTRUCT, 88},
        {SQL_FLOAT, "2.5", INTERNAL_TYPE_F64, 8},
        {SQL_REAL, "2.5", INTERNAL_TYPE_F64, 8},
        {SQL_DOUBLE, "2.5", INTERNAL_TYPE_F64, 8},
        {SQL_TYPE_DATE, "2024-02-29", INTERNAL_TYPE_DATE, 6},
        {SQL_TYPE_TIME, "13:45:30", INTERNAL_TYPE_TIME, 6},
        {SQL_TYPE_TIMESTAMP, "2024-02-29 13:45:30", INTERNAL_TYPE_TIMESTAMP, 16},
        {SQL_CHAR, "abc", INTERNAL_TYPE_STRING, 3},
        {SQL_VARCHAR, "", INTERNAL_TYPE_STRING, 0},
        {SQL_BINARY, "ab", INTERNAL_TYPE_RAW, 2},
        {SQL_VARBINARY, "abc", INTERNAL_TYPE_RAW, 3},
        {SQL_LONGVARCHAR, "whole", INTERNAL_TYPE_STRING, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // The length runs to the terminating zero, which makes "" a value of length 0 and not a
        // NULL.
        SQLLEN length = SQL_NTS;
        // Size 20 with 2 decimals serves every row: the longest text, the timestamp, has 19
        // characters.
        ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.SqlType, 20, 2,
                                   const_cast<char*>(c.Text), 0, &length),
                  SQL_SUCCESS);
        // No row expects this type or a length of 99, so a hook that did not run fails the
        // comparison.
        InternalType type = INTERNAL_TYPE_UTF8;
        U32 bytes = 99;
        Script.OnExecute = [&] {
            type = record()->getInType();
            bytes = record()->getBufferLength();
        };
        ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
        EXPECT_EQ(type, c.Type);
        EXPECT_EQ(bytes, c.Length);
        // Back in the prepared state the value is gone.
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_FALSE(record()->isValueSet());
    }
}

TEST_F(FlatIPDTest, ALongValueInPiecesIsAChainOfChunksInTheParameterFile) {
    // An ASSERT inside the helper leaves only the helper. Without this wrapper the test would go
    // on with an unbound marker.
    ASSERT_NO_FATAL_FAILURE(bindAtExecution(SQL_C_CHAR, SQL_LONGVARCHAR));
    // The last piece is larger than a chunk holds.
    const std::vector<std::string> pieces = {"first piece ", "second ", std::string(150000, 'x')};
    std::vector<U32> lengths;
    std::string read;
    Script.OnExecute = [&] {
        ASSERT_TRUE(record()->isValueInParamFile());
        EXPECT_EQ(record()->getBuffer(), nullptr);  // nothing of it in memory
        EXPECT_EQ(record()->getBufferLength(), 12u + 7u + 150000u);
        // Follows the chain from the record's first offset through each header's Next, noting how
        // many bytes each chunk holds.
        for (U32 at = record()->getLongOffset(); at != FLAT_PARAM_CHAIN_END;) {
            FlatParamChunkHeader header;
            ASSERT_EQ(readParamChunkHeader(paramFile(), at, &header), UTSUCCESS);
            EXPECT_EQ(header.Format, INTERNAL_TYPE_STRING);
            lengths.push_back(header.Length);
            at = header.Next;
        }
        // Reading through the record as well checks the contents, where the walk above checks the
        // layout.
        read = readValue();
    };
    ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << stmtDiag().Message;
    // Pieces are not merged: 12 and 7 bytes keep chunks of their own. The 150000 bytes are split
    // into two full chunks of 65536 and the remaining 18928.
    EXPECT_EQ(lengths, (std::vector<U32>{12, 7, 65536, 65536, 18928}));
    EXPECT_EQ(read, pieces[0] + pieces[1] + pieces[2]);
}

TEST_F(FlatIPDTest, ANullLongValueWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(bindAtExecution(SQL_C_CHAR, SQL_LONGVARCHAR));
    bool wasNull = false;
    Script.OnExecute = [&] { wasNull = record()->isValueNull() && !record()->isValueInParamFile(); };
    // The calls are spelled out because the helper sends only text, while a NULL is a single
    // SQLPutData with SQL_NULL_DATA as its length.
    ASSERT_EQ(SQLExecute(Stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(Stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(Stmt, &token), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_TRUE(wasNull);
    // Even an empty chunk would need its header in the file, so size zero shows that no chain was
    // begun.
    EXPECT_EQ(paramFile()->getSize(), 0u);
}

TEST_F(FlatIPDTest, ExecutionsOneAfterAnotherReuseTheSpaceOfTheLastValue) {
    ASSERT_NO_FATAL_FAILURE(bindAtExecution(SQL_C_CHAR, SQL_LONGVARCHAR));
    const std::vector<std::string> pieces(4, std::string(65536, 'v'));
    U32 executions = 0;
    // Adds 1 only when the full 262144 bytes arrived, so the final count of 1001 proves it for the
    // first execution and all thousand repeats.
    Script.OnExecute = [&] { executions += record()->getBufferLength() == 4 * 65536u; };
    ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << stmtDiag().Message;
    const U64 size = paramFile()->getSize();
    EXPECT_GE(size, 4u * 65536u);
    for (int run = 0; run < 1000; ++run) {
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << run << stmtDiag().Message;
    }
    EXPECT_EQ(executions, 1001u);
    // One further value's worth of growth is allowed. Without reuse the thousand repeats would add
    // more than 262 million bytes.
    EXPECT_LE(paramFile()->getSize(), size + 4 * 65536u);
}

TEST_F(FlatIPDTest, InATransactionTheOldChainsAreFreedAtItsEnd) {
    // Switched off before the first execution, so that every value in this test belongs to a
    // manual-commit transaction.
    ASSERT_EQ(SQLSetConnectAttr(Dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(bindAtExecution(SQL_C_CHAR, SQL_LONGVARCHAR));
    const std::vector<std::string> pieces = {std::string(50000, 'a')};
    ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << stmtDiag().Message;
    const U64 one = paramFile()->getSize();
    // An uncommitted change may still refer to the first value: its space
    // stays taken.
    ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << stmtDiag().Message;
    const U64 two = paramFile()->getSize();
    // Growth shows that the second value did not take the first one's place, although the
    // statement had been closed.
    EXPECT_GT(two, one);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), SQL_SUCCESS);
    // Each round is a transaction of its own. Ten values of 50000 bytes fit into the room of two
    // only if the ended transactions give their space back.
    for (int run = 0; run < 10; ++run) {
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << stmtDiag().Message;
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_COMMIT), SQL_SUCCESS);
    }
    EXPECT_LE(paramFile()->getSize(), two);

    // Between transactions nothing can refer to a value: the value of a
    // statement freed then is freed at once, and its space serves the next.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, Stmt), SQL_SUCCESS);
    // The new handle goes into the same variable, which the helpers use. It has no script,
    // prepared text or binding yet, so all three are set up again.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &Stmt), SQL_SUCCESS);
    statement()->Script = &Script;
    ASSERT_EQ(prepare("FIXTURE ?"), SQL_SUCCESS) << stmtDiag().Message;
    ASSERT_NO_FATAL_FAILURE(bindAtExecution(SQL_C_CHAR, SQL_LONGVARCHAR));
    ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << stmtDiag().Message;
    // Both executions fall into one transaction, so the first value keeps its space while the
    // second is written. The two stay within the earlier size only if the freed statement's space
    // was given back.
    ASSERT_EQ(executeWithPieces(pieces), SQL_SUCCESS) << stmtDiag().Message;
    EXPECT_LE(paramFile()->getSize(), two);
    // Ends the transaction still open; ODBC refuses to disconnect during one.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, Dbc, SQL_ROLLBACK), SQL_SUCCESS);
}

TEST_F(FlatIPDTest, LongBinaryTextIsHexadecimal) {
    struct Case {
        std::vector<std::string> Pieces;  // one piece: the value sent whole
        const char* Bytes;                // null: refused with 22018
    };
    // Two digits make one byte: 41 is 'A', and 4a6b gives 'J' and 'k', so lower-case digits count.
    // "414" and "243" join to 414243, or "ABC". G is no digit, and three digits in all, whole or
    // as "41" and "4", leave the last without a partner.
    const Case cases[] = {
        {{"4142"}, "AB"},
        {{"4a6b"}, "Jk"},
        {{"41", "42", "43"}, "ABC"},
        {{"414", "243"}, "ABC"},  // a byte's digits split between pieces
        {{"41G2"}, nullptr},
        {{"414"}, nullptr},
        {{"41", "4"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Pieces[0] + (c.Pieces.size() > 1 ? " ..." : ""));
        std::string stored;
        // The hook refers to this round's local, so every round must set a new one before it
        // executes.
        Script.OnExecute = [&] { stored = readValue(); };
        SQLRETURN rc = SQL_ERROR;
        // A single piece is bound directly with its length, the others go through SQLPutData, so
        // both ways are covered. Either branch binds the marker anew, which makes the order of the
        // cases irrelevant.
        if (c.Pieces.size() == 1) {
            SQLLEN length = SQLLEN(c.Pieces[0].size());
            ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARBINARY, 0, 0,
                                       const_cast<char*>(c.Pieces[0].data()), length, &length),
                      SQL_SUCCESS);
            rc = SQLExecute(Stmt);
        } else {
            ASSERT_NO_FATAL_FAILURE(bindAtExecution(SQL_C_CHAR, SQL_LONGVARBINARY));
            rc = executeWithPieces(c.Pieces);
        }
        if (c.Bytes) {
            ASSERT_EQ(rc, SQL_SUCCESS) << stmtDiag().Message;
            EXPECT_EQ(stored, c.Bytes);
            // Has to come before the SQL_CLOSE below, which drops the value.
            EXPECT_EQ(record()->getInType(), INTERNAL_TYPE_RAW);
        } else {
            ASSERT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(stmtDiag().State, "22018");
            // The refusal is to be reported once, whether a piece or the end of the value brings
            // it to light.
            EXPECT_EQ(diagCount(SQL_HANDLE_STMT, Stmt), 1);
        }
        SQLFreeStmt(Stmt, SQL_CLOSE);
    }
}

TEST_F(FlatIPDTest, ALongValueOverItsColumnSizeIsRefused) {
    ASSERT_NO_FATAL_FAILURE(bindAtExecution(SQL_C_CHAR, SQL_LONGVARCHAR, 10));
    // 6 + 4 characters fill the column size of 10 exactly and are accepted.
    EXPECT_EQ(executeWithPieces({"123456", "7890"}), SQL_SUCCESS) << stmtDiag().Message;
    SQLFreeStmt(Stmt, SQL_CLOSE);
    // Each piece alone would fit; it is their sum, 6 + 5 = 11, that exceeds the limit.
    EXPECT_EQ(executeWithPieces({"123456", "78901"}), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "22001");
    char text[] = "12345678901";
    SQLLEN length = SQL_NTS;
    // The same 11 characters sent whole meet the same limit, here already in SQLExecute.
    ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 10, 0, text, 0, &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(Stmt), SQL_ERROR);
    EXPECT_EQ(stmtDiag().State, "22001");
}

}  // namespace
