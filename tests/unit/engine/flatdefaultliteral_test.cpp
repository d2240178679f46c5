// DEFAULT literals both ways: what the text after DEFAULT reads as, the
// text a value writes as, and that every written value reads back equal.
#include "flatdefaultliteral.h"

#include "baseinternaltype.h"
#include "flatdatavalue.h"
#include "memconnectiontest.h"

#include <sql.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

const U8* u8(const char* text) { return reinterpret_cast<const U8*>(text); }

// The cell owns a malloc copy, so the caller's bytes may go out of scope. At least one byte is
// asked for because malloc(0) may return null, and an empty string should still have a buffer.
std::unique_ptr<FlatDataValue> valueOf(InternalType type, const void* bytes, U32 length) {
    auto value = std::make_unique<FlatDataValue>();
    void* copy = std::malloc(length ? length : 1);
    std::memcpy(copy, bytes, length);
    value->setValueBuffer(copy, true);
    value->setValueLength(length);
    value->setFormat(type);
    return value;
}

std::unique_ptr<FlatDataValue> text(const std::string& s) {
    return valueOf(INTERNAL_TYPE_STRING, s.data(), U32(s.size()));
}

// Taking the address of the parameter is fine, as valueOf copies the bytes before it returns.
std::unique_ptr<FlatDataValue> number(F64 n) { return valueOf(INTERNAL_TYPE_F64, &n, sizeof n); }

// Length is compared before the bytes so that memcmp stays inside both buffers. Doubles are
// compared bit by bit, so 0.1 has to come back exactly and not just nearly.
bool sameValue(const FlatDataValue& a, const FlatDataValue& b) {
    return a.getFormat() == b.getFormat() && a.getValueLength() == b.getValueLength() &&
           std::memcmp(a.getValueBuffer(), b.getValueBuffer(), a.getValueLength()) == 0;
}

class FlatDefaultLiteralTest : public MemConnectionTest {
protected:
    // Reads text whole; the literal must use all of it.
    std::unique_ptr<FlatDataValue> read(const char* text, UtStatus expected = UTSUCCESS) {
        // Moves to the end of the text on success and must stay at the start on failure; both are
        // checked here for every caller.
        const U8* position = u8(text);
        FlatDataValue* value = nullptr;
        EXPECT_EQ(FlatDefaultLiteral::read(Connection, &position, &value), expected) << text;
        if (expected == UTSUCCESS)
            EXPECT_EQ(*position, '\0') << text;
        else
            EXPECT_EQ(position, u8(text)) << text;
        // The caller owns the cell. It is null for the literal NULL as well as after a failure,
        // and the expected status tells the two apart.
        return std::unique_ptr<FlatDataValue>(value);
    }
    // Gives 0 when the list is empty, so a missing diagnostic shows up as a wrong number instead
    // of a crash.
    U16 lastError() const {
        UtError* error = UtErrorKeeper::getErrorList()->getLast();
        return error ? error->getNumber() : 0;
    }
};

TEST_F(FlatDefaultLiteralTest, EveryWrittenValueReadsBackEqual) {
    // The three timestamps cover a fraction with all nine digits, none at all, and one that ends
    // in zeros. February 29 is a valid day because 2024 is a leap year.
    SQL_DATE_STRUCT date{1999, 12, 31};
    SQL_TIME_STRUCT time{23, 59, 58};
    SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 12, 34, 56, 123456789};
    SQL_TIMESTAMP_STRUCT whole{1900, 1, 1, 0, 0, 0, 0};
    SQL_TIMESTAMP_STRUCT millis{2000, 6, 30, 1, 2, 3, 500000000};
    const std::unique_ptr<FlatDataValue> values[] = {
        text("x"), text(""), text("it's 'quoted'"), text("''"), text("a \"b\" c"),
        number(0), number(1.5), number(0.1), number(1e20), number(2.5e-7),
        number(123456789012345678.0), number(2451544),
        valueOf(INTERNAL_TYPE_DATE, &date, sizeof date),
        valueOf(INTERNAL_TYPE_TIME, &time, sizeof time),
        valueOf(INTERNAL_TYPE_TIMESTAMP, &stamp, sizeof stamp),
        valueOf(INTERNAL_TYPE_TIMESTAMP, &whole, sizeof whole),
        valueOf(INTERNAL_TYPE_TIMESTAMP, &millis, sizeof millis),
    };
    for (const auto& value : values) {
        std::string written;
        ASSERT_EQ(FlatDefaultLiteral::write(*value, &written), UTSUCCESS);
        SCOPED_TRACE(written);
        // Also checks that the whole text is used up, so a value written with anything extra
        // behind it fails here.
        const auto back = read(written.c_str());
        ASSERT_TRUE(back);
        EXPECT_TRUE(sameValue(*value, *back));
    }
    // The century boundary plays no part in what was written.
    Connection->setCenturyBoundary(99);
    std::string written;
    ASSERT_EQ(FlatDefaultLiteral::write(*valueOf(INTERNAL_TYPE_DATE, &date, sizeof date), &written),
              UTSUCCESS);
    EXPECT_EQ(written, "DATE '1999-12-31'");
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0U);
}

TEST_F(FlatDefaultLiteralTest, LiteralsReadAsTheirTypes) {
    // NULL is a valid literal: reading succeeds but yields no cell.
    EXPECT_EQ(read("NULL"), nullptr);

    auto quoted = read("'it''s'");
    ASSERT_TRUE(quoted);
    EXPECT_TRUE(sameValue(*quoted, *text("it's")));

    // A date in braces reads as a double, here 2451544, and not as a date structure. The DATE
    // '...' form further down gives the structure.
    auto date = read("{12/31/1999}");
    ASSERT_TRUE(date);
    EXPECT_TRUE(sameValue(*date, *number(2451544)));

    auto time = read("{23:59:58}");
    ASSERT_TRUE(time);
    ASSERT_EQ(time->getFormat(), INTERNAL_TYPE_TIME);
    const auto* t = static_cast<const SQL_TIME_STRUCT*>(time->getValueBuffer());
    // Puts the three fields into one number so that one check covers them: 23 * 10000 + 59 * 100 +
    // 58 = 235958.
    EXPECT_EQ(t->hour * 10000 + t->minute * 100 + t->second, 235958);

    auto typed = read("DATE '2001-02-03'");
    ASSERT_TRUE(typed);
    ASSERT_EQ(typed->getFormat(), INTERNAL_TYPE_DATE);
    const auto* d = static_cast<const SQL_DATE_STRUCT*>(typed->getValueBuffer());
    EXPECT_EQ(d->year * 10000 + d->month * 100 + d->day, 20010203);
}

// "-1" is refused although "1" would be read, and DATE needs quoted text after it, so a number or
// nothing at all fails.
TEST_F(FlatDefaultLiteralTest, TextThatIsNoLiteralFailsWith3931) {
    for (const char* bad : {"-1", "ABC", "DATE 5", "TIMESTAMP"}) {
        // Each turn starts with an empty list, otherwise the count of one below would include
        // earlier failures.
        UtErrorKeeper::clearAll();
        read(bad, UTFAILURE);
        EXPECT_EQ(lastError(), 3931) << bad;
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1U) << bad;
    }
}

// Matches the reading side: since "-1" is no literal, writing -1.0 must fail rather than produce
// text that cannot be read back. Infinity and NaN have no digits to write.
TEST_F(FlatDefaultLiteralTest, ValuesWithoutALiteralFailToWrite) {
    for (F64 n : {-1.0, std::numeric_limits<F64>::infinity(), std::nan("")}) {
        UtErrorKeeper::clearAll();
        std::string written;
        EXPECT_EQ(FlatDefaultLiteral::write(*number(n), &written), UTFAILURE) << n;
        EXPECT_EQ(lastError(), 3931) << n;
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1U);
    }
}

// Both clauses are optional, and a missing DEFAULT gives a null cell. The keywords are read in
// either case and written in capitals.
TEST_F(FlatDefaultLiteralTest, ClausesReadAndWriteTogether) {
    struct Case {
        const char* Text;
        const char* Default;  // written form, null for none
        bool NotNull;
    };
    const Case cases[] = {
        {"DEFAULT 'x' NOT NULL", "'x'", true},
        {"NOT NULL", nullptr, true},
        {"DEFAULT 5", "5", false},
        {"", nullptr, false},
        {"default DATE '1999-12-31' not null", "DATE '1999-12-31'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        FlatDataValue* value = nullptr;
        bool notNull = false;
        ASSERT_EQ(FlatDefaultLiteral::readClauses(Connection, u8(c.Text), &value, &notNull),
                  UTSUCCESS);
        // Takes ownership before the next ASSERT, which returns from the test when it fails and
        // would otherwise leak the cell.
        std::unique_ptr<FlatDataValue> owned(value);
        EXPECT_EQ(notNull, c.NotNull);
        ASSERT_EQ(value != nullptr, c.Default != nullptr);
        std::string clauses;
        ASSERT_EQ(FlatDefaultLiteral::writeClauses(value, notNull, &clauses), UTSUCCESS);
        // The blank before NOT NULL belongs there only when a default precedes it: "DEFAULT 'x'
        // NOT NULL" but plain "NOT NULL".
        const std::string expected = std::string(c.Default ? "DEFAULT " : "") +
                                     (c.Default ? c.Default : "") +
                                     (c.NotNull ? (c.Default ? " NOT NULL" : "NOT NULL") : "");
        EXPECT_EQ(clauses, expected);
    }
    // "DEFAULT 5 junk" fails only after its literal has been read, so the null check below shows
    // that a half-finished result is not handed out. "NULL" is a literal but no clause by itself.
    for (const char* bad : {"DEFAULT 5 junk", "NOT NUL", "NULL"}) {
        UtErrorKeeper::clearAll();
        FlatDataValue* value = nullptr;
        bool notNull = true;
        EXPECT_EQ(FlatDefaultLiteral::readClauses(Connection, u8(bad), &value, &notNull), UTFAILURE)
            << bad;
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(lastError(), 3803) << bad;
        EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 1U);
    }
}

}  // namespace
