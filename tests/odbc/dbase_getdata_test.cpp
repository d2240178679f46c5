// Long memo values read with SQLGetData in pieces through the driver
// manager, as SQL_C_CHAR (UTF-8) and SQL_C_WCHAR (UTF-16): the pieces join
// up to the value whatever the buffer and wherever a wide character falls,
// each piece but the last fills its buffer and says 01004, each reports
// the length left (or SQL_NO_TOTAL), and SQL_NO_DATA follows the last.
#include "dbaseclient.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A value of the table: ASCII filler with one wide character (or none)
// placed so that it straddles a piece boundary.
struct MemoRow {
    std::u16string Value;
    std::string Utf8;
};

std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The buffer lengths read with: pyodbc's, a half of it, and an odd one.
constexpr SQLLEN BUFFERS[] = {4096, 2048, 301};
// e-acute (2 UTF-8 bytes), the euro sign (3), U+1F600 (4; a surrogate pair).
const std::u16string WIDE_CHARACTERS[] = {u"\u00e9", u"\u20ac", u"\U0001F600"};

// The data bytes a cut piece holds: the buffer less the terminator, in
// whole units.
SQLLEN roomOf(SQLLEN bufferLength, SQLLEN unit) { return (bufferLength - unit) / unit * unit; }

// Rows for every buffer and C type: ASCII values of 1 to 3 pieces and one
// less or more; a wide character starting 0 to 3 units before the first and
// the second boundary; and the 2181 characters first seen come back wrong.
std::vector<MemoRow> memoRows() {
    std::vector<std::u16string> values{std::u16string(2181, u'q')};
    for (SQLLEN bufferLength : BUFFERS) {
        for (SQLLEN unit : {1, 2}) {
            const size_t boundary = size_t(roomOf(bufferLength, unit) / unit);
            for (size_t pieces = 1; pieces <= 3; ++pieces)
                for (int delta : {-1, 0, 1})
                    values.push_back(std::u16string(boundary * pieces + delta, u'a'));
            for (const std::u16string& wide : WIDE_CHARACTERS)
                for (size_t at : {boundary, 2 * boundary})
                    for (size_t before = 0; before <= 3; ++before)
                        values.push_back(std::u16string(at - before, u'b') + wide +
                                         std::u16string(boundary / 2, u'c') + wide + u"d");
        }
    }
    std::vector<MemoRow> rows;
    for (const std::u16string& value : values)
        rows.push_back({value, toUtf8(value)});
    return rows;
}

struct Piece {
    SQLRETURN Rc;
    SQLLEN Indicator;
    std::string State;
    size_t Bytes;  // data bytes up to the terminator
};

class DbaseGetDataTest : public DbaseClientTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DbaseClientTest::SetUp());
        std::filesystem::create_directory(getDataDir());
        ASSERT_NO_FATAL_FAILURE(connect(";CodePage=UTF-8"));
        exec("CREATE TABLE t (id INTEGER, m MEMO)");
        Rows = memoRows();
        ASSERT_EQ(SQLPrepare(Stmt, (SQLCHAR*)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
        for (size_t i = 0; i < Rows.size(); ++i) {
            SQLINTEGER id = SQLINTEGER(i);
            SQLLEN bytes = SQLLEN(Rows[i].Value.size() * 2);
            ASSERT_EQ(SQLBindParameter(Stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0,
                                       nullptr),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(Stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR,
                                       SQLULEN(bytes), 0, Rows[i].Value.data(), bytes, &bytes),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLExecute(Stmt), SQL_SUCCESS) << stmtDiag().Message;
        }
        ASSERT_EQ(SQLFreeStmt(Stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    }

    void exec(const char* sql) { ASSERT_EQ(SQLExecDirect(Stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << stmtDiag().Message; }

    // Reads column 1 of the current row in pieces. nextLength gives each
    // call's buffer length from the last call's indicator (0 on the first).
    template <typename NextLength>
    std::vector<Piece> readPieces(SQLSMALLINT cType, NextLength nextLength, std::string* value) {
        const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
        std::vector<Piece> pieces;
        SQLLEN lastIndicator = 0;
        SQLLEN lastLength = 0;
        for (int call = 0; call < 200; ++call) {
            const SQLLEN length = nextLength(lastLength, lastIndicator);
            std::vector<char> buffer(size_t(length) + 8, '\x7f');
            SQLLEN indicator = -7;
            SQLRETURN rc = SQLGetData(Stmt, 1, cType, buffer.data(), length, &indicator);
            pieces.push_back({rc, indicator, rc == SQL_SUCCESS ? "" : stmtDiag().State, 0});
            if (!SQL_SUCCEEDED(rc))
                return pieces;
            size_t bytes = 0;
            while (bytes + unit <= size_t(length) &&
                   std::memcmp(buffer.data() + bytes, "\0\0", unit) != 0)
                bytes += unit;
            EXPECT_LT(bytes, size_t(length)) << "piece " << call << " not terminated";
            EXPECT_EQ(buffer[size_t(length)], '\x7f') << "piece " << call << " wrote past the buffer";
            pieces.back().Bytes = bytes;
            value->append(buffer.data(), bytes);
            lastIndicator = indicator;
            lastLength = length;
        }
        ADD_FAILURE() << "the pieces never ended";
        return pieces;
    }

    std::vector<MemoRow> Rows;
};

// Every piece but the last is cut (01004) and fills its buffer; every piece
// reports the bytes left before it or SQL_NO_TOTAL; the last succeeds and
// SQL_NO_DATA follows it.
void expectPieces(const std::vector<Piece>& pieces, SQLLEN unit, const std::vector<SQLLEN>& lengths,
                  size_t totalBytes) {
    ASSERT_GE(pieces.size(), 2u);
    size_t done = 0;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "piece " << i);
        const bool last = i + 2 == pieces.size();
        EXPECT_EQ(pieces[i].Rc, last ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        if (last) {
            EXPECT_EQ(pieces[i].Indicator, SQLLEN(totalBytes - done));
        } else {
            EXPECT_EQ(pieces[i].State, "01004");
            EXPECT_EQ(SQLLEN(pieces[i].Bytes), roomOf(lengths[i], unit)) << "a cut piece must fill its buffer";
            if (pieces[i].Indicator != SQL_NO_TOTAL) {
                EXPECT_EQ(pieces[i].Indicator, SQLLEN(totalBytes - done));
            }
        }
        done += pieces[i].Bytes;
    }
    EXPECT_EQ(done, totalBytes);
    EXPECT_EQ(pieces.back().Rc, SQL_NO_DATA);
}

}  // namespace

TEST_F(DbaseGetDataTest, MemoPiecesJoinUpInEveryBufferAsCharAndWchar) {
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
        const SQLLEN unit = cType == SQL_C_WCHAR ? 2 : 1;
        for (SQLLEN bufferLength : BUFFERS) {
            exec("SELECT m FROM t ORDER BY id");
            for (size_t row = 0; row < Rows.size(); ++row) {
                SCOPED_TRACE(testing::Message() << (unit == 2 ? "SQL_C_WCHAR" : "SQL_C_CHAR") << " in "
                                                << bufferLength << ", row " << row << " of "
                                                << Rows[row].Value.size() << " characters");
                ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
                std::string value;
                std::vector<Piece> pieces =
                    readPieces(cType, [&](SQLLEN, SQLLEN) { return bufferLength; }, &value);
                const std::string expected =
                    unit == 2 ? std::string(reinterpret_cast<const char*>(Rows[row].Value.data()),
                                            Rows[row].Value.size() * 2)
                              : Rows[row].Utf8;
                EXPECT_TRUE(value == expected) << "value of " << value.size() << " bytes, expected "
                                               << expected.size();
                expectPieces(pieces, unit, std::vector<SQLLEN>(pieces.size(), bufferLength),
                             expected.size());
            }
            ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
        }
    }
}

// The way pyodbc reads a long text: 4096 bytes first, then a buffer as
// large as the indicator says is left (or a large one on SQL_NO_TOTAL),
// joining data up to the terminator it expects at the end of a cut piece.
TEST_F(DbaseGetDataTest, MemoReadAsPyodbcDoes) {
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
        const SQLLEN unit = cType == SQL_C_WCHAR ? 2 : 1;
        exec("SELECT m FROM t ORDER BY id");
        for (size_t row = 0; row < Rows.size(); ++row) {
            SCOPED_TRACE(testing::Message() << (unit == 2 ? "SQL_C_WCHAR" : "SQL_C_CHAR") << ", row " << row);
            ASSERT_EQ(SQLFetch(Stmt), SQL_SUCCESS);
            std::vector<SQLLEN> lengths;
            auto next = [&](SQLLEN lastLength, SQLLEN lastIndicator) {
                SQLLEN length = 4096;
                if (lastLength)
                    length = lastIndicator == SQL_NO_TOTAL ? 1 << 20 : lastIndicator - roomOf(lastLength, unit) + unit;
                length = std::max(length, SQLLEN(8));  // the call after the last piece
                lengths.push_back(length);
                return length;
            };
            std::string value;
            std::vector<Piece> pieces = readPieces(cType, next, &value);
            const std::string expected =
                unit == 2 ? std::string(reinterpret_cast<const char*>(Rows[row].Value.data()),
                                        Rows[row].Value.size() * 2)
                          : Rows[row].Utf8;
            EXPECT_TRUE(value == expected) << "value of " << value.size() << " bytes, expected " << expected.size();
            if (pieces.size() > 2)
                expectPieces(pieces, unit, lengths, expected.size());
        }
        ASSERT_EQ(SQLCloseCursor(Stmt), SQL_SUCCESS);
    }
}
