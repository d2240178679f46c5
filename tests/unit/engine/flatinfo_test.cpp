/*
 * Checks the engine's table of default answers to SQLGetInfo against the framework's own table.
 * One test walks the engine's entries, looks each type up in the framework's table and compares
 * the kinds; the other looks five function bitmasks up through both tables together. No handle or
 * connection is needed, as the tables are read directly.
 */
#include "flatinfo.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// An entry of another kind than the framework's would be written into the
// application's buffer with the wrong width.
TEST(FlatDefaultInfo, EachEntryIsAnOdbcTypeOfTheFrameworksKindAndAppearsOnce) {
    std::set<U16> seen;
    for (U32 i = 0; i < FLAT_DEFAULT_INFO.Count; ++i) {
        const BaseInfoValue& value = FLAT_DEFAULT_INFO.Values[i];
        const BaseInfoValue* framework = baseFindInfo(&baseFrameworkInfo(), value.InfoType);
        // An assertion, because the next line reads through the pointer.
        ASSERT_NE(framework, nullptr) << value.InfoType;
        EXPECT_EQ(value.Kind, framework->Kind) << value.InfoType;
        // insert() reports false for a type already in the set, so a second entry fails even if it
        // agrees with the first.
        EXPECT_TRUE(seen.insert(value.InfoType).second) << "twice: " << value.InfoType;
    }
}

TEST(FlatDefaultInfo, OffersOnlyTheScalarFunctionsItsEscapesRewriteFaithfully) {
    struct Mask {
        U16 InfoType;
        U32 Expected;
    };
    const Mask masks[] = {
        {SQL_STRING_FUNCTIONS, SQL_FN_STR_CHAR | SQL_FN_STR_CONCAT | SQL_FN_STR_LCASE |
                                   SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM | SQL_FN_STR_RIGHT |
                                   SQL_FN_STR_RTRIM | SQL_FN_STR_SPACE | SQL_FN_STR_SUBSTRING |
                                   SQL_FN_STR_UCASE},
        // FLOOR would come back truncated toward zero, LENGTH with trailing
        // blanks counted.
        {SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_MOD | SQL_FN_NUM_POWER | SQL_FN_NUM_ROUND},
        {SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_DAYOFWEEK |
                                     SQL_FN_TD_MONTH | SQL_FN_TD_YEAR},
        {SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME | SQL_FN_SYS_IFNULL},
        {SQL_CONVERT_FUNCTIONS, 0},
    };
    for (const Mask& mask : masks) {
        const BaseInfoTable* chain[] = {&FLAT_DEFAULT_INFO, &baseFrameworkInfo()};
        const BaseInfoValue* value = baseFindInfoInChain(chain, 2, mask.InfoType);
        ASSERT_NE(value, nullptr);
        // The whole mask is compared, so a bit too many fails just as a missing one does.
        EXPECT_EQ(value->Number, mask.Expected) << mask.InfoType;
    }
}

}  // namespace
