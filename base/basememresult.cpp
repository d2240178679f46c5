/*
 * Makes result rows from plain numbers and texts and delivers them as a cursor would. The column
 * list drives both ends: describe turns it into descriptor records, and getData uses it to choose
 * the integer type of a number. Position links the movers to the reader: next or moveTo must have
 * succeeded before getData is called, since getData checks neither the row nor the column.
 */
#include "basememresult.h"

#include "baseconvert.h"
#include "basedesc.h"

BaseMemValue BaseMemValue::number(S64 number) {
    BaseMemValue value;
    value.IsNull = false;
    value.Number = number;
    return value;
}

BaseMemValue BaseMemValue::text(const char* text) {
    BaseMemValue value;
    if (text) {
        value.IsNull = false;
        value.IsText = true;
        value.Text = text;
    }
    return value;
}

UtStatus BaseMemResult::describe(BaseIRD* ird) const {
    if (ird->setCount(getColumnCount()) != UTSUCCESS)
        return UTFAILURE;
    for (U16 n = 1; n <= getColumnCount(); ++n) {
        const BaseMemColumn& column = Columns[n - 1];
        BaseIRDRecord* record = ird->getRecord(n);
        if (record->setName(column.Name) != UTSUCCESS)
            return UTFAILURE;
        record->setConciseType(column.SqlType);
        record->setNullable(column.Nullable);
        record->setUpdatable(SQL_ATTR_READONLY);
        if (column.SqlType == SQL_VARCHAR) {
            record->setLength(column.Size);
            record->setOctetLength(static_cast<SQLLEN>(column.Size));
        } else {
            // Decimal digits of the widest value: 5 for a SMALLINT (32767), 10 for an INTEGER
            // (2147483647).
            record->setPrecision(column.SqlType == SQL_SMALLINT ? 5 : 10);
        }
    }
    return UTSUCCESS;
}

bool BaseMemResult::moveTo(size_t row) {
    if (row == 0 || row > Rows.size())
        return false;
    Position = row;
    return true;
}

bool BaseMemResult::next() {
    // Position stops at the row count, so a failed call leaves the last row current.
    if (Position >= Rows.size())
        return false;
    ++Position;
    return true;
}

UtStatus BaseMemResult::getData(U16 column, S16 cType, BaseOutString* out) const {
    // Position and column both count from 1, hence the two subtractions.
    const BaseMemValue& value = Rows[Position - 1][column - 1];
    if (value.IsNull)
        return out->setNull();
    if (value.IsText)
        return convertInternalToC(INTERNAL_TYPE_STRING, value.Text.data(),
                                  static_cast<U32>(value.Text.size()), cType, out);
    if (Columns[column - 1].SqlType == SQL_SMALLINT) {
        const S16 small = static_cast<S16>(value.Number);
        return convertInternalToC(INTERNAL_TYPE_S16, &small, sizeof small, cType, out);
    }
    const S32 number = static_cast<S32>(value.Number);
    return convertInternalToC(INTERNAL_TYPE_S32, &number, sizeof number, cType, out);
}
