/*
 * Carries out whole record changes and scans through a dBASE cursor, with values given and
 * returned as text. Inserts and updates share one path: prepare the record, set its fields, then
 * store it; a refused field abandons the change. Connections are made from the test's environment
 * and cursors from connections, so teardown releases them in the reverse order. Stored bytes are
 * read from the file itself, past the cursor.
 */
#include "dbasecursorfixture.h"

#include "dbaseshar.h"
#include "flatdatavalue.h"
#include "flatrang.h"
#include "uterror.h"

#include <algorithm>

UtStatus DbaseCursorFixture::setFields(FlatCursor* cursor, const DbaseValues& values,
                                       const std::vector<U16>& nulls)
{
    for (const auto& [field, value] : values) {
        FlatDataValue cell;
        dbaseSetText(&cell, value);
        if (cursor->updateField(field, &cell) != UTSUCCESS) {
            cursor->abortRecordModification();
            return UTFAILURE;
        }
    }
    for (U16 field : nulls) {
        // A cell that was given no text stands for NULL.
        FlatDataValue cell;
        if (cursor->updateField(field, &cell) != UTSUCCESS) {
            cursor->abortRecordModification();
            return UTFAILURE;
        }
    }
    return UTSUCCESS;
}

UtStatus DbaseCursorFixture::insert(FlatCursor* cursor, const DbaseValues& values,
                                    const std::vector<U16>& nulls)
{
    if (cursor->prepareForInsert() != UTSUCCESS || setFields(cursor, values, nulls) != UTSUCCESS)
        return UTFAILURE;
    return cursor->insertRecord();
}

UtStatus DbaseCursorFixture::update(FlatCursor* cursor, const DbaseValues& values)
{
    if (cursor->prepareForUpdate() != UTSUCCESS || setFields(cursor, values) != UTSUCCESS)
        return UTFAILURE;
    return cursor->updateRecord();
}

std::string DbaseCursorFixture::read(FlatCursor* cursor, U16 field)
{
    FlatDataValue value;
    if (cursor->getFieldData(field, &value) != UTSUCCESS)
        return "<failed>";
    // NULL is tested before the buffer is touched. Text and raw bytes are copied by length, so
    // zero bytes inside them survive; other formats go through a text conversion.
    if (value.isValueNull())
        return "NULL";
    if (value.getFormat() == INTERNAL_TYPE_STRING || value.getFormat() == INTERNAL_TYPE_RAW)
        return std::string(static_cast<const char*>(value.getValueBuffer()), value.getValueLength());
    return dbaseConvertedText(value);
}

std::vector<std::string> DbaseCursorFixture::column(FlatCursor* cursor, U16 field,
                                                    FlatIndexRange* range)
{
    std::vector<std::string> values;
    unsigned int eof = 0;
    // A failing call ends the loop just as the last record does, so an error shows as a list that
    // is too short.
    for (UtStatus status = cursor->getNewFirstRecord(&eof, range); status == UTSUCCESS && !eof;
         status = cursor->getNextRecord(&eof))
        values.push_back(read(cursor, field));
    return values;
}

const DbaseTableFile* DbaseCursorFixture::tableOf(FlatCursor* cursor)
{
    return static_cast<DbaseSharedDesc*>(cursor->getFileClass())->getTable();
}

void DbaseCursorFixture::SetUp()
{
    UtErrorKeeper::clearAll();
    Env = std::make_unique<BaseEnv>();
    Connection = connect();
}

void DbaseCursorFixture::TearDown()
{
    Cursors.clear();
    Connections.clear();
    UtErrorKeeper::clearAll();
}

DbaseConnection* DbaseCursorFixture::newConnection(BaseEnv* env) const
{
    return new DbaseConnection(env);
}

DbaseConnection* DbaseCursorFixture::connect()
{
    DbaseConnection* connection = newConnection(Env.get());
    // The list owns the connection before connectInit runs, so teardown frees it even if that
    // fails.
    Connections.emplace_back(connection);
    EXPECT_EQ(connection->connectInit(), UTSUCCESS);
    connection->setCurrentCatalog(Dir.path().c_str());
    return connection;
}

DbaseFileCursor* DbaseCursorFixture::open(const char* table, FlatConnection* connection)
{
    FlatCursor* cursor = dbaseOpenCursor(connection ? connection : Connection, table);
    if (cursor)
        Cursors.emplace_back(cursor);
    return static_cast<DbaseFileCursor*>(cursor);
}

void DbaseCursorFixture::close(FlatCursor* cursor)
{
    std::erase_if(Cursors, [&](const std::unique_ptr<FlatCursor>& c) { return c.get() == cursor; });
}

std::vector<U8> DbaseCursorFixture::storedBytes(const std::string& file, const DbaseTableFile& table,
                                                U16 field, U32 recno) const
{
    const std::vector<U8> bytes = dbaseReadWholeFile(Dir.file(file));
    const DbaseField& f = table.getFields()[field];
    // Record numbers start at 1, and Offset counts from the record's start, deletion mark
    // included. With records of 38 bytes, a field at offset 1 of record 3 lies 2 * 38 + 1 = 77
    // bytes after the header.
    const size_t at =
        table.getHeaderLength() + size_t(recno - 1) * table.getRecordLength() + f.Offset;
    if (at + f.Length > bytes.size())
        return {};
    return std::vector<U8>(bytes.begin() + at, bytes.begin() + at + f.Length);
}
