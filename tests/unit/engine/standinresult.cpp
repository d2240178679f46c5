/*
 * Implements a result set over rows held in memory, which records the operations asked of it and
 * can be told to fail chosen ones. Rows are numbered from 1, and Current holds the number of the
 * row in place, or 0 for none. Columns keep no data: they pass reads and updates to the result set
 * that owns them. A change is staged in Pending: prepareForUpdate or prepareForInsert fills it,
 * column updates alter it, and updateRow or insertRow stores it.
 */
#include "standinresult.h"

#include "basediag.h"

#include <algorithm>

namespace {

// Holds a plain pointer to its result set and a position in it, so getData and update are valid
// only while that result set lives.
class StandInColumn : public FlatResultSetColumn {
public:
    StandInColumn(StandInResult* owner, U16 index, const char* name, S16 sqlType, U32 precision,
                  S16 scale)
        : Owner(owner), Index(index), Name(name) {
        SqlType = sqlType;
        Precision = precision;
        Scale = scale;
    }

    const U8* getColumnName() const override { return bytes(Name.c_str()); }
    const U8* getColumnTableName() const override { return bytes("standin"); }
    const U8* getColumnOwner() const override { return bytes(""); }
    const U8* getColumnQualifier() const override { return bytes(""); }
    S16 getUpdatable() const override { return SQL_ATTR_WRITE; }
    S16 getNullable() const override { return SQL_NULLABLE; }
    U32 getSelectivity() const override { return 20; }
    const BaseTypeInfo* getTypeInfoRow() const override { return nullptr; }
    UtStatus getData(FlatDataValue* value) override { return Owner->readCell(Index, value); }
    bool isSimpleColumn() const override { return true; }
    UtStatus update(FlatDataValue* value) override { return Owner->takeUpdate(Index, value); }

private:
    static const U8* bytes(const char* text) { return reinterpret_cast<const U8*>(text); }

    StandInResult* Owner;
    U16 Index;
    std::string Name;
};

}  // namespace

StandInResult::StandInResult(FlatResultSetGlobalInfo* query)
    : FlatResultSet(query, FLAT_RANDOMFETCH) {}

void StandInResult::addColumnOf(const char* name, S16 sqlType, U32 precision, S16 scale,
                                InternalType format) {
    // The new column's index is the size of Formats before the push below. Swapping the two lines
    // would shift every index by one and make readCell look up the wrong format.
    addColumn(new StandInColumn(this, U16(Formats.size()), name, sqlType, precision, scale));
    Formats.push_back(format);
}

// The call is recorded before the failure check, so failed calls appear in Calls too. A name in
// Failing needs a space on both sides, as in " update insert ", which keeps "row" from matching
// "rowid". The row number takes no part in the match, and row 0 is recorded as the bare name.
UtStatus StandInResult::run(const std::string& operation, U32 row) {
    Calls.push_back(row ? operation + " " + std::to_string(row) : operation);
    if (Failing.find(" " + operation + " ") == std::string::npos)
        return UTSUCCESS;
    return baseFailStatus(BASE_STATE_GENERAL_ERROR);
}

UtStatus StandInResult::requireRow() const {
    return Current ? UTSUCCESS : baseFailStatus(BASE_STATE_GENERAL_ERROR);
}

// Serves a value whole or in pieces. For a 10-byte cell read at offset 4 with a recommended length
// of 3, it hands out bytes 4 to 6 and reports 3 remaining.
UtStatus StandInResult::readCell(U16 column, FlatDataValue* value) {
    if (requireRow() != UTSUCCESS)
        return UTFAILURE;
    const Cell& stored = cell(Current, column);
    if (!stored) {
        value->nullifyValue();
        return UTSUCCESS;
    }
    const U32 size = U32(stored->size());
    U32 start = 0;
    U32 length = size;
    if (!HandWholeValues) {
        // Capping the offset at the size keeps the unsigned subtraction below from wrapping; an
        // offset past the end gives an empty piece with nothing remaining.
        start = std::min(value->getOffset(), size);
        length = std::min(value->getRecommendedReturnLength(), size - start);
    }
    // The pointer leads into the stored cell itself, so writing through it would change the row.
    value->setValueBuffer(const_cast<char*>(stored->data()) + start, false);
    value->setValueLength(length);
    value->setFormat(Formats.at(column));
    value->setOffset(start);
    value->setBytesRemaining(size - start - length);
    return UTSUCCESS;
}

UtStatus StandInResult::takeUpdate(U16 column, const FlatDataValue* value) {
    // Columns are recorded from 1, because run drops a number of 0 and the first column would lose
    // its position.
    if (run("column", U32(column) + 1) != UTSUCCESS)
        return UTFAILURE;
    if (value->isValueNull())
        Pending.at(column) = null();
    else
        Pending.at(column) =
            std::string(static_cast<const char*>(value->getValueBuffer()), value->getValueLength());
    return UTSUCCESS;
}

UtStatus StandInResult::execute() {
    // Reset before run, so even a failed execute leaves no current row.
    Current = 0;
    return run("execute", 0);
}

// Takes the first undeleted row at or after the given one. With row 2 of 3 deleted, starting at 2
// lands on 3; starting at 4 ends the data and clears Current.
UtStatus StandInResult::moveFrom(U32 row, unsigned int* endOfData) {
    while (row <= Rows.size() && Rows[row - 1].Deleted)
        ++row;
    Current = row <= Rows.size() ? row : 0;
    *endOfData = Current == 0;
    return UTSUCCESS;
}

UtStatus StandInResult::getNewFirstRow(unsigned int* endOfData) {
    if (run("first", 0) != UTSUCCESS)
        return UTFAILURE;
    return moveFrom(1, endOfData);
}

UtStatus StandInResult::getNextRow(unsigned int* endOfData) {
    if (run("next", 0) != UTSUCCESS)
        return UTFAILURE;
    // Without this check a fetch after the end would go on to moveFrom(1) and start the rows over.
    if (Current == 0) {
        *endOfData = 1;
        return UTSUCCESS;
    }
    return moveFrom(Current + 1, endOfData);
}

// A handle is the bytes of a row number. A missing or deleted row is told through rowStatus while
// the call still succeeds, and Current is then cleared.
UtStatus StandInResult::getRandomRow(const void* rowHandle, U16* rowStatus) {
    U32 row = 0;
    std::memcpy(&row, rowHandle, sizeof row);
    if (run("random", row) != UTSUCCESS)
        return UTFAILURE;
    const bool exists = row >= 1 && row <= Rows.size();
    // A deleted row keeps its number; the status says it is gone (1).
    *rowStatus = !exists ? 3 : Rows[row - 1].Deleted ? 1 : 0;
    Current = *rowStatus == 0 ? row : 0;
    return UTSUCCESS;
}

UtStatus StandInResult::getRowHandle(void* buffer) {
    std::memcpy(buffer, &Current, sizeof Current);
    return UTSUCCESS;
}

UtStatus StandInResult::getRowId(F64* rowId) {
    *rowId = Current;
    return run("rowid", Current);
}

UtStatus StandInResult::lockRow() { return run("lock", Current); }

UtStatus StandInResult::unlockRow(const void* rowHandle) {
    U32 row = 0;
    std::memcpy(&row, rowHandle, sizeof row);
    return run("unlock", row);
}

UtStatus StandInResult::prepareForUpdate() {
    // The row check comes first, so a call without a current row fails without being recorded.
    if (requireRow() != UTSUCCESS || run("prepareUpdate", Current) != UTSUCCESS)
        return UTFAILURE;
    // Starting from a copy of the row lets columns that are not updated keep their values.
    Pending = Rows.at(Current - 1).Cells;
    return UTSUCCESS;
}

UtStatus StandInResult::prepareForInsert() {
    if (run("prepareInsert", 0) != UTSUCCESS)
        return UTFAILURE;
    Pending.assign(Formats.size(), null());
    return UTSUCCESS;
}

UtStatus StandInResult::updateRow() {
    if (requireRow() != UTSUCCESS || run("update", Current) != UTSUCCESS)
        return UTFAILURE;
    Rows.at(Current - 1).Cells = Pending;
    return UTSUCCESS;
}

UtStatus StandInResult::insertRow() {
    // Records the number the new row will get. Deleted rows stay in Rows and count toward it.
    if (run("insert", U32(Rows.size()) + 1) != UTSUCCESS)
        return UTFAILURE;
    addRow(Pending);
    return UTSUCCESS;
}

UtStatus StandInResult::deleteRow() {
    if (requireRow() != UTSUCCESS || run("delete", Current) != UTSUCCESS)
        return UTFAILURE;
    // The row is only marked: erasing it would renumber the rows after it and break handles
    // already given out. Current stays here, so getNextRow continues with the row behind it.
    Rows.at(Current - 1).Deleted = true;
    return UTSUCCESS;
}

void StandInResult::abortRowModification() {
    // Recorded directly, as a void method has no status through which Failing could act.
    Calls.push_back("abort");
    Pending.clear();
}

UtStatus StandInResult::changeTransactionMode(U32 mode) { return run("mode", mode); }

UtStatus StandInResult::currentOfCursor(FlatCurrentOfCursor*) {
    return baseFailStatus(BASE_STATE_NOT_IMPLEMENTED);
}
