/*
 * Serves rows of integers held in memory through the result-set interface and logs the calls made
 * on it. Each column object fetches its cell through the leaf's value(), so what a column returns
 * depends on Current, the 1-based record number that is 0 when the leaf stands on no row.
 * Sequential reads go through moveFrom, which sets Current first and evaluates the filter
 * afterwards; getRandomRow and currentOfCursor take Current from a row handle and leave the filter
 * out. A row handle is the raw bytes of a record number, copied out by getRowHandle and decoded by
 * recordOf.
 */
#include "testleaf.h"

#include "basediag.h"
#include "flatdatavalue.h"
#include "utstr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace {

class TestLeafColumn : public FlatResultSetColumn {
public:
    TestLeafColumn(TestLeaf* owner, U16 index, std::string name, std::string table)
        : Owner(owner), Index(index), Name(std::move(name)), Table(std::move(table)) {
        SqlType = SQL_INTEGER;
        Precision = 10;
    }

    const U8* getColumnName() const override { return strBytes(Name.c_str()); }
    const U8* getColumnTableName() const override { return strBytes(Table.c_str()); }
    const U8* getColumnOwner() const override { return strBytes(""); }
    const U8* getColumnQualifier() const override { return strBytes(""); }
    S16 getUpdatable() const override { return SQL_ATTR_READONLY; }
    S16 getNullable() const override { return SQL_NULLABLE; }
    U32 getSelectivity() const override { return 20; }
    const BaseTypeInfo* getTypeInfoRow() const override { return nullptr; }
    bool isSimpleColumn() const override { return true; }

    UtStatus getData(FlatDataValue* value) override {
        const TestLeaf::Value& cell = Owner->value(Index);
        if (!cell) {
            value->nullifyValue();
            return UTSUCCESS;
        }
        // The number goes into a member rather than a local because its address is handed to the
        // value and must still be valid after the return. The next non-null read of this column
        // overwrites it.
        Bytes = *cell;
        value->setValueBuffer(&Bytes, false);
        value->setValueLength(sizeof Bytes);
        value->setFormat(INTERNAL_TYPE_S32);
        value->setOffset(0);
        value->setBytesRemaining(0);
        return UTSUCCESS;
    }

private:
    TestLeaf* Owner;
    U16 Index;
    std::string Name;
    std::string Table;
    S32 Bytes = 0;
};

}  // namespace

TestLeaf::TestLeaf(FlatResultSetGlobalInfo* query, const char* table,
                   std::vector<std::string> columns, std::vector<std::vector<Value>> rows)
    : FlatResultSet(query, FLAT_TABLEACCESS), Table(table), Rows(std::move(rows)) {
    for (U16 n = 0; n < columns.size(); ++n)
        addColumn(new TestLeafColumn(this, n, columns[n], Table));
}

// Without a current row this yields an empty optional, so the columns read as NULL on the null row
// and before the first fetch; it is static so that the returned reference stays valid. Record 1 is
// Rows[0], and at() throws if a row has fewer cells than the column number needs.
const TestLeaf::Value& TestLeaf::value(U16 column) const {
    static const Value null;
    return Current ? Rows.at(Current - 1).at(column) : null;
}

std::string TestLeaf::rowText() const {
    if (OnNullRow)
        return "-";
    std::string text;
    for (U16 n = 0; Current && n < getNumColumns(); ++n) {
        const Value& cell = value(n);
        text += (n ? "," : "") + (cell ? std::to_string(*cell) : std::string("NULL"));
    }
    return text;
}

// A miss is still a success: column is FLAT_NO_FIELD and owner stays untouched. A null or empty
// tableName matches this leaf.
UtStatus TestLeaf::findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                             U16* column, unsigned int) {
    *column = FLAT_NO_FIELD;
    if (tableName && *tableName && Table != strChars(tableName))
        return UTSUCCESS;
    for (U16 n = 0; n < getNumColumns(); ++n)
        if (strEqual(getColumn(n)->getColumnName(), fieldName)) {
            *owner = this;
            *column = n;
        }
    return UTSUCCESS;
}

// Hands out one column per call and keeps its place in *state, which the first call allocates. The
// call after the last column frees the state, resets it to null and leaves owner null, which is
// how the caller sees the end.
UtStatus TestLeaf::findAllFields(const U8* tableName, FlatInfo** state, FlatResultSet** owner,
                                 U16* column) {
    *owner = nullptr;
    if (tableName && *tableName && Table != strChars(tableName))
        return UTSUCCESS;
    if (!*state)
        *state = new FlatInfo;
    if ((*state)->FieldNum < getNumColumns()) {
        *owner = this;
        *column = (*state)->FieldNum++;
        return UTSUCCESS;
    }
    delete *state;
    *state = nullptr;
    return UTSUCCESS;
}

void TestLeaf::setExeProfileTraversal(U32 numExecutions, U32 numFetchAlls, U32 numRepositions) {
    ExeProfile.NumExecutions = numExecutions;
    ExeProfile.NumFetchAlls = numFetchAlls;
    ExeProfile.NumRepositions = numRepositions;
}

// A number of 0 is left out, so deleting without a current row is logged as plain "delete". The
// constant success lets overrides return the call directly.
UtStatus TestLeaf::record(const std::string& operation, U16 number) {
    Calls.push_back(number ? operation + " " + std::to_string(number) : operation);
    return UTSUCCESS;
}

UtStatus TestLeaf::execute() {
    Current = 0;
    OnNullRow = false;
    return UTSUCCESS;
}

UtStatus TestLeaf::moveFrom(U16 number, unsigned int* endOfData) {
    OnNullRow = false;
    // Current itself is the loop variable because the columns read the row it points at, so a
    // filter on them sees the candidate. At the end it drops to 0, and a further getNextRow starts
    // again from record 1.
    for (Current = number; Current <= Rows.size(); ++Current) {
        // Tested before the filter, so the record fails even when the filter would have rejected
        // it.
        if (Current == FailingRecord)
            return baseFailStatus(BASE_STATE_GENERAL_ERROR);
        U16 passes = 0;
        if (Filter.evaluate(&passes) != UTSUCCESS)
            return UTFAILURE;
        if (passes) {
            *endOfData = 0;
            return UTSUCCESS;
        }
    }
    Current = 0;
    *endOfData = 1;
    return UTSUCCESS;
}

UtStatus TestLeaf::getNewFirstRow(unsigned int* endOfData) {
    record("first", 0);
    return moveFrom(1, endOfData);
}

UtStatus TestLeaf::getNextRow(unsigned int* endOfData) {
    record("next", 0);
    return moveFrom(U16(Current + 1), endOfData);
}

U16 TestLeaf::recordOf(const void* rowHandle) {
    U16 number = 0;
    std::memcpy(&number, rowHandle, sizeof number);
    return number;
}

// A handle outside the rows is no error: with 3 rows, handle 4 returns success with rowStatus 1
// and no current row.
UtStatus TestLeaf::getRandomRow(const void* rowHandle, U16* rowStatus) {
    const U16 number = recordOf(rowHandle);
    record("random", number);
    OnNullRow = false;
    const bool exists = number >= 1 && number <= Rows.size();
    Current = exists ? number : 0;
    *rowStatus = exists ? 0 : 1;
    return UTSUCCESS;
}

UtStatus TestLeaf::getRowHandle(void* buffer) {
    std::memcpy(buffer, &Current, sizeof Current);
    return UTSUCCESS;
}

UtStatus TestLeaf::positionToNullRow() {
    record("null", 0);
    Current = 0;
    OnNullRow = true;
    return UTSUCCESS;
}

UtStatus TestLeaf::currentOfCursor(FlatCurrentOfCursor* cursor) {
    if (cursor->Phase == 3)
        Current = recordOf(cursor->RowHandle);
    return record("cofc", cursor->Phase);
}

UtStatus TestLeaf::unlockRow(const void* rowHandle) { return record("unlock", recordOf(rowHandle)); }

UtStatus TestLeaf::transformRowHandle(void* rowHandle, unsigned int* changed) {
    const U16 number = recordOf(rowHandle);
    record("transform", number);
    // Moves is applied once, not followed as a chain: with 2 to 5 and 5 to 7, handle 2 becomes 5.
    const auto move = Moves.find(number);
    *changed = move != Moves.end();
    if (*changed)
        std::memcpy(rowHandle, &move->second, sizeof move->second);
    return UTSUCCESS;
}
