/*
 * Checks the framework's ODBC information table and the functions that search it and write its
 * values out. The first tests compare that table with the list in ODBC_INFO_TYPES in both
 * directions, so a type missing from either side fails. The others search a chain of tables for a
 * type and pass single values to baseWriteInfo, looking at the bytes, the returned length and the
 * posted SQLSTATEs. States gather outside the calls under test until takeStates collects them, so
 * a test that provokes one has to take it before the next check.
 */
#include "baseinfo.h"

#include "basediag.h"
#include "takestate.h"
#include "../../support/odbcinfotypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// INFO_HANDLE leaves the switch and shares the return after it, so the function also returns a
// kind for a value outside the enumeration.
BaseInfoKind expectedKind(OdbcInfoKind kind) {
    switch (kind) {
    case INFO_TEXT: return BASE_INFO_TEXT;
    case INFO_U16: return BASE_INFO_U16;
    case INFO_U32: return BASE_INFO_U32;
    case INFO_HANDLE: break;
    }
    return BASE_INFO_HANDLE;
}

TEST(BaseFrameworkInfo, AnswersEveryOdbcInfoTypeWithItsKind) {
    const BaseInfoTable& table = baseFrameworkInfo();
    for (const OdbcInfoType& type : ODBC_INFO_TYPES) {
        const BaseInfoValue* value = baseFindInfo(&table, type.Type);
        ASSERT_NE(value, nullptr) << type.Name;
        EXPECT_EQ(value->Kind, expectedKind(type.Kind)) << type.Name;
        if (value->Kind == BASE_INFO_TEXT) {
            EXPECT_NE(value->Text, nullptr) << type.Name;
        }
    }
}

// Together with the test above this makes the two sets equal: that one finds missing types, this
// one finds duplicates and extras. The second member of insert's result is false when the type was
// already in the set.
TEST(BaseFrameworkInfo, HoldsEachTypeOnceAndNothingElse) {
    std::set<U16> known;
    for (const OdbcInfoType& type : ODBC_INFO_TYPES)
        known.insert(type.Type);
    std::set<U16> seen;
    const BaseInfoTable& table = baseFrameworkInfo();
    for (U32 i = 0; i < table.Count; ++i) {
        U16 type = table.Values[i].InfoType;
        EXPECT_TRUE(seen.insert(type).second) << "twice: " << type;
        EXPECT_TRUE(known.count(type)) << "not an ODBC type: " << type;
    }
}

TEST(BaseFindInfo, FirstTableOfTheChainThatHasTheTypeWins) {
    const BaseInfoValue top[] = {baseInfoText(SQL_DBMS_NAME, "top")};
    const BaseInfoValue middle[] = {baseInfoText(SQL_DBMS_NAME, "middle"),
                                    baseInfoU16(SQL_MAX_TABLE_NAME_LEN, 8)};
    const BaseInfoTable topTable = baseInfoTable(top);
    const BaseInfoTable middleTable = baseInfoTable(middle);
    // The null entry stands for a layer without a table and has to be skipped. The order is the
    // priority: "top" hides "middle", while the name length 8 is found one table further on and
    // the driver version only in the last.
    const BaseInfoTable* chain[] = {nullptr, &topTable, &middleTable, &baseFrameworkInfo()};

    EXPECT_STREQ(baseFindInfoInChain(chain, 4, SQL_DBMS_NAME)->Text, "top");
    EXPECT_EQ(baseFindInfoInChain(chain, 4, SQL_MAX_TABLE_NAME_LEN)->Number, 8u);
    EXPECT_STREQ(baseFindInfoInChain(chain, 4, SQL_DRIVER_ODBC_VER)->Text, "03.80");
    EXPECT_EQ(baseFindInfoInChain(chain, 4, 9999), nullptr);
}

TEST(BaseWriteInfo, NumbersTakeExactlyTheirWidth) {
    unsigned char buffer[8];
    std::memset(buffer, 0xAB, sizeof buffer);
    SQLSMALLINT length = -1;
    // The buffer lengths 0 and -5 and the wide flag must have no effect on numbers, whose size
    // follows from their kind. The 0xAB filling shows that the byte after the value stays
    // untouched.
    ASSERT_EQ(baseWriteInfo(baseInfoU16(SQL_TXN_CAPABLE, 0x1234), buffer, 0, &length, false),
              UTSUCCESS);
    SQLUSMALLINT u16;
    std::memcpy(&u16, buffer, sizeof u16);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(buffer[2], 0xAB);
    EXPECT_EQ(length, 2);

    ASSERT_EQ(baseWriteInfo(baseInfoU32(SQL_UNION, 0x89ABCDEF), buffer, -5, &length, true),
              UTSUCCESS);
    SQLUINTEGER u32;
    std::memcpy(&u32, buffer, sizeof u32);
    EXPECT_EQ(u32, 0x89ABCDEFu);
    EXPECT_EQ(buffer[4], 0xAB);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(takeStates(), "");
}

struct TextCase {
    const char* Name;
    bool Wide;
    SQLSMALLINT BufferLength;
    SQLSMALLINT ExpectedLength;  // in bytes, both forms
    const char* ExpectedText;    // what the buffer holds, read back as UTF-8
    const char* ExpectedStates;
};

std::string readBack(const unsigned char* buffer, bool wide) {
    if (!wide)
        return reinterpret_cast<const char*>(buffer);
    // Copies each unit with memcpy because a byte buffer need not be aligned for char16_t. The
    // loop ends at a unit of two zero bytes, so the text must be terminated.
    std::u16string units;
    for (const unsigned char* p = buffer; p[0] || p[1]; p += 2) {
        char16_t unit;
        std::memcpy(&unit, p, 2);
        units += unit;
    }
    std::string text;
    baseUtf16ToUtf8(units.data(), units.size(), &text);
    return text;
}

TEST(BaseWriteInfo, TextIsCutTerminatedAndCountedInBytes) {
    const TextCase cases[] = {
        {"fits", false, 6, 5, "03.80", ""},
        {"one short", false, 5, 5, "03.8", "01004"},
        {"room for the terminator only", false, 1, 5, "", "01004"},
        {"wide fits", true, 12, 10, "03.80", ""},
        {"wide one unit short", true, 10, 10, "03.8", "01004"},
        {"wide odd length", true, 11, -1, nullptr, "HY090"},
        {"negative", false, -1, -1, nullptr, "HY090"},
    };
    // Example: "03.80" needs 6 bytes with its terminator. With 5, "03.8" and the terminator are
    // written, the length is still the full 5 and 01004 is posted, yet the status is UTSUCCESS. In
    // wide form the text takes 10 bytes plus 2.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.Name);
        unsigned char buffer[32];
        std::memset(buffer, 0xAB, sizeof buffer);
        SQLSMALLINT length = -1;
        UtStatus status = baseWriteInfo(baseInfoText(SQL_DRIVER_ODBC_VER, "03.80"), buffer,
                                        c.BufferLength, &length, c.Wide);
        EXPECT_EQ(takeStates(), c.ExpectedStates);
        if (!c.ExpectedText) {
            EXPECT_EQ(status, UTFAILURE);
            continue;
        }
        EXPECT_EQ(status, UTSUCCESS);
        EXPECT_EQ(length, c.ExpectedLength);
        EXPECT_EQ(readBack(buffer, c.Wide), c.ExpectedText);
        // Only accepted cases get here, so the index is at least 1 and at most 12, inside the 32
        // bytes.
        EXPECT_EQ(buffer[c.BufferLength], 0xAB) << "written past the buffer";
    }
}

// The ï is one UTF-16 unit but two UTF-8 bytes, so the two forms give 5 * 2 = 10 and 4 + 2 = 6. A
// missing buffer is no truncation and posts no state.
TEST(BaseWriteInfo, WithoutABufferOnlyTheLengthIsReturned) {
    SQLSMALLINT length = -1;
    EXPECT_EQ(baseWriteInfo(baseInfoText(SQL_DBMS_NAME, "naïve"), nullptr, 0, &length, true),
              UTSUCCESS);
    EXPECT_EQ(length, 10);  // five UTF-16 units
    EXPECT_EQ(baseWriteInfo(baseInfoText(SQL_DBMS_NAME, "naïve"), nullptr, 0, &length, false),
              UTSUCCESS);
    EXPECT_EQ(length, 6);  // six UTF-8 bytes
    EXPECT_EQ(takeStates(), "");
}

}  // namespace
