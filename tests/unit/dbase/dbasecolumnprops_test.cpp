// A table's column properties as an open table gives them to the engine:
// the defaults and NOT NULL that the [Column Properties] section of its
// .inf file keeps, lines that name no column, and lines that cannot be read.
#include "dbasecursorfixture.h"

#include "dbaseinf.h"
#include "flatdatavalue.h"
#include "flatdefaultliteral.h"
#include "uterror.h"

#include <sql.h>

#include <string>

namespace {

class DbaseColumnPropertiesTest : public DbaseCursorFixture {
protected:
    void SetUp() override {
        DbaseCursorFixture::SetUp();
        DbaseTableDefinition definition{
            0x03, 0x03, {{"NAME", 'C', 10}, {"QTY", 'N', 6, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}}};
        ASSERT_EQ(DbaseTableFile::create(Dir.file("t.dbf").c_str(), definition), UTSUCCESS);
    }
    void properties(std::vector<DbaseInfColumn> columns) {
        ASSERT_EQ(DbaseInfFile::write(Dir.file("t.inf").c_str(), DbaseInfContents{{}, std::move(columns)}),
                  UTSUCCESS);
    }
    // The default of field as the literal it writes, "none" without one.
    static std::string defaultOf(FlatCursor* cursor, U16 field) {
        const FlatDataValue* value = cursor->getFieldDefaultValue(field);
        std::string text = "none";
        if (value && FlatDefaultLiteral::write(*value, &text) != UTSUCCESS)
            text = "<failed>";
        return text;
    }
};

TEST_F(DbaseColumnPropertiesTest, DefaultsAndNotNullComeFromTheInfFile) {
    ASSERT_NO_FATAL_FAILURE(properties({{"name", "DEFAULT 'it''s' NOT NULL"},
                                        {"QTY", "DEFAULT 12.5"},
                                        {"BORN", "DEFAULT DATE '1999-12-31'"},
                                        {"GONE", "DEFAULT 1 NOT NULL"},
                                        {"OK", "NOT NULL"}}));
    FlatCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr) << UtErrorKeeper::getErrorList()->getCount();
    const struct {
        const char* Default;
        S16 Nullable;
    } expected[] = {{"'it''s'", SQL_NO_NULLS},
                    {"12.5", SQL_NULLABLE},
                    {"DATE '1999-12-31'", SQL_NULLABLE},
                    {"none", SQL_NO_NULLS}};
    ASSERT_EQ(cursor->getNumFields(), 4);
    for (U16 field = 0; field < 4; ++field) {
        EXPECT_EQ(defaultOf(cursor, field), expected[field].Default) << field;
        EXPECT_EQ(cursor->getFieldNullable(field), expected[field].Nullable) << field;
    }
    EXPECT_FALSE(cursor->isReadOnly());
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0U);
}

// A rule the driver cannot read is one it could break: the table is read,
// never written.
TEST_F(DbaseColumnPropertiesTest, ALineThatCannotBeReadOpensTheTableReadOnly) {
    ASSERT_NO_FATAL_FAILURE(properties({{"QTY", "DEFAULT -1"}, {"OK", "NOT NULL"}}));
    FlatCursor* cursor = open("t");
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->isReadOnly());
    EXPECT_EQ(cursor->getFieldUpdatable(0), SQL_ATTR_READONLY);
    EXPECT_EQ(defaultOf(cursor, 1), "none");
    EXPECT_EQ(cursor->getFieldNullable(3), SQL_NO_NULLS);
    EXPECT_EQ(UtErrorKeeper::getErrorList()->getCount(), 0U);
}

}  // namespace
