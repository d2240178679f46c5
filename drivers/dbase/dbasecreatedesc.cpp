/*
 * Turns the parsed columns of a CREATE TABLE into files on disk. execute first builds the contents
 * in memory: the fields for the table file, and the DEFAULT and NOT NULL clauses for the .inf
 * file, both taken from the same column definitions in the same order. Only then does it write,
 * the table first, then the code-page copy, then the .inf file, so that a column with no matching
 * field type fails before there is anything to undo. A code page to carry over has to be given
 * through keepCodePage before execute, which reads both kept values.
 */
#include "dbasecreatedesc.h"

#include "basediag.h"
#include "bos.h"
#include "dbasefile.h"
#include "dbaseinf.h"
#include "dbasemsg.h"
#include "dbasepath.h"
#include "dbasetypes.h"
#include "flatconn.h"
#include "flatdatavalue.h"
#include "flatdefaultliteral.h"
#include "flatstmt.h"
#include "flatutil.h"
#include "uterror.h"

#include <sql.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

namespace {

// The longest 32-bit value, -2147483648, takes 11 characters with its sign.
constexpr U16 DBASE_LONG_WIDTH = 11;
// Of the 20 characters, 10 are decimals and one is the point, which leaves 9 for the sign and the
// whole part.
constexpr U16 DBASE_DOUBLE_WIDTH = 20;
constexpr U8 DBASE_DOUBLE_DECIMALS = 10;

// The field of a column, false when the dBASE III+ layout has none for
// its type.
bool fieldOfColumn(const FlatColumnDefinition& column, DbaseFieldDefinition* field) {
    // These stand for the types whose size comes from the column; LONG and BINARY DOUBLE replace
    // both below. An INTEGER column, by its alias a LONG, ends as N with length 11 and no
    // decimals, whatever width the column reports.
    field->Length = column.getWidth();
    field->Decimals = U8(column.getScale());
    switch (column.getTypeInfoRow()) {
    case DBASE_ROW_CHAR:
    case DBASE_ROW_VARIABLE_CHAR:
        field->Type = 'C';
        return true;
    case DBASE_ROW_NUMERIC:
        field->Type = 'N';
        return true;
    case DBASE_ROW_FLOAT:
        field->Type = 'F';
        return true;
    case DBASE_ROW_DATE:
        field->Type = 'D';
        return true;
    case DBASE_ROW_LOGICAL:
        field->Type = 'L';
        return true;
    case DBASE_ROW_MEMO:
        field->Type = 'M';
        return true;
    case DBASE_ROW_LONG:
        field->Type = 'N';
        field->Length = DBASE_LONG_WIDTH;
        field->Decimals = 0;
        return true;
    case DBASE_ROW_BINARY_DOUBLE:
        field->Type = 'F';
        field->Length = DBASE_DOUBLE_WIDTH;
        field->Decimals = DBASE_DOUBLE_DECIMALS;
        return true;
    default:
        return false;
    }
}

// A brace date default reads as a Julian day number; a date column keeps
// it as a date, so that its text names the day whatever the century
// boundary. False for a value that stays as it is: a number that is no
// day of years 1 to 9999, or any other value.
bool isDateDefault(const FlatDataValue& value, FlatDataValue* date) {
    if (value.getFormat() != INTERNAL_TYPE_F64 || value.getValueLength() < sizeof(F64))
        return false;
    F64 julian = 0;
    // Copied rather than cast, since a buffer of plain bytes need not be aligned for a double.
    std::memcpy(&julian, value.getValueBuffer(), sizeof julian);
    SQL_DATE_STRUCT day{};
    U16 year = 0;
    JulianToYrMoDy(julian, &year, &day.month, &day.day);
    void* bytes = year >= 1 && year <= 9999 ? std::malloc(sizeof day) : nullptr;
    if (!bytes)
        return false;
    // The range check above keeps the year at 9999 or less, so it fits the signed 16-bit member.
    day.year = SQLSMALLINT(year);
    std::memcpy(bytes, &day, sizeof day);
    date->setValueBuffer(bytes, true);
    date->setValueLength(sizeof day);
    date->setFormat(INTERNAL_TYPE_DATE);
    return true;
}

// The clauses of a column as its .inf line keeps them; empty when it has
// neither a default nor NOT NULL.
UtStatus clausesOf(const FlatColumnDefinition& column, std::string* clauses) {
    const FlatDataValue* value = column.getDefaultValue();
    // Declared outside the condition because value may point at it until the clauses are written.
    FlatDataValue date;
    if (value && column.getTypeInfoRow() == DBASE_ROW_DATE && isDateDefault(*value, &date))
        value = &date;
    if (FlatDefaultLiteral::writeClauses(value, column.getAllowNull() == 0, clauses) != UTSUCCESS)
        return UTFAILURE;
    // One line of the .inf file holds the clauses.
    if (clauses->find_first_of("\r\n") != std::string::npos)
        return dbaseFail(DBASEMSG_BAD_TABLE_DEFINITION, reinterpret_cast<const char*>(column.getColumnName()),
                         "line break in the default");
    return UTSUCCESS;
}

// Tells execute whether a failure leaves a .dbt file to remove as well.
bool hasMemoField(const DbaseTableDefinition& definition) {
    for (const DbaseFieldDefinition& field : definition.Fields)
        if (field.Type == 'M')
            return true;
    return false;
}

}  // namespace

// The path is copied, but the file it names is read only when the table is created, so it must
// still exist then.
void DbaseCreateDesc::keepCodePage(U8 languageDriver, const std::string& cpgPath) {
    LanguageDriver = languageDriver;
    CodePageFile = cpgPath;
}

// The copy does not overwrite, so a .cpg file already beside the new table fails the statement.
// written is set only after a copy that succeeded; the caller's cleanup therefore removes a file
// made here and never an older one.
UtStatus DbaseCreateDesc::writeCodePageFile(const char* tablePath, std::string* written) const {
    if (CodePageFile.empty())
        return UTSUCCESS;
    const std::string target = dbaseNameBeside(tablePath, "cpg");
    std::error_code error;
    if (target.empty() || !std::filesystem::copy_file(CodePageFile, target, error))
        return dbaseFail(DBASEMSG_FILE_MOVE, CodePageFile.c_str(),
                         error ? error.message().c_str() : "no name beside the table");
    *written = target;
    return UTSUCCESS;
}

// Fields are appended in column order, so the definition must come in empty. The version is set to
// 0x03 here even when a column is a memo.
UtStatus DbaseCreateDesc::makeDefinition(DbaseTableDefinition* definition) const {
    definition->Version = 0x03;
    definition->LanguageDriver = LanguageDriver;
    try {
        for (U16 n = 0; n < getNumberOfColumns(); ++n) {
            const FlatColumnDefinition* column = getColumnDefinition(n);
            DbaseFieldDefinition field{};
            field.Name = reinterpret_cast<const char*>(column->getColumnName());
            if (!fieldOfColumn(*column, &field)) {
                const char* typeName =
                    OwnerStmt->getFlatConnection()->getTypeInfo(column->getTypeInfoRow())->TypeName;
                return dbaseFail(DBASEMSG_BAD_TABLE_DEFINITION, field.Name.c_str(), typeName);
            }
            definition->Fields.push_back(field);
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

// A column without clauses adds no entry, so an empty list tells execute that no new .inf file is
// needed. With A INTEGER DEFAULT 5 and B DATE, only A gets an entry.
UtStatus DbaseCreateDesc::makeColumnProperties(DbaseInfContents* contents) const {
    try {
        for (U16 n = 0; n < getNumberOfColumns(); ++n) {
            const FlatColumnDefinition* column = getColumnDefinition(n);
            std::string clauses;
            if (clausesOf(*column, &clauses) != UTSUCCESS)
                return UTFAILURE;
            if (!clauses.empty())
                contents->Columns.push_back(
                    {reinterpret_cast<const char*>(column->getColumnName()), clauses});
        }
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    return UTSUCCESS;
}

UtStatus DbaseCreateDesc::execute() {
    // The table may have appeared since the statement was prepared.
    if (canCreateTableName(TableName) != UTSUCCESS)
        return UTFAILURE;
    FlatConnection* con = OwnerStmt->getFlatConnection();
    char path[BOS_MAX_PATH];
    if (con->getTableFullPath(TableName, path) != UTSUCCESS)
        return UTFAILURE;
    // A read-only connection writes no file.
    if (con->isOpenReadOnly())
        return dbaseFail(DBASEMSG_READ_ONLY, path);
    DbaseTableDefinition definition;
    DbaseInfContents properties;
    std::string memo;
    std::string inf;
    try {
        if (makeDefinition(&definition) != UTSUCCESS ||
            makeColumnProperties(&properties) != UTSUCCESS)
            return UTFAILURE;
        if (hasMemoField(definition))
            memo = dbaseNameBeside(path, "dbt");
        // An .inf file that is already there gets written even when no column has properties,
        // which clears what an earlier table of this name left in it. With neither a file nor
        // properties, inf stays empty and the write is skipped.
        inf = DbaseInfFile::pathOf(path);
        if (inf.empty() && !properties.Columns.empty())
            inf = dbaseNameBeside(path, "inf");
        // Checked before the table is created, so that this failure leaves nothing to remove.
        if (inf.empty() && !properties.Columns.empty())
            return dbaseFail(DBASEMSG_BAD_TABLE_DEFINITION, path, "no name for its .inf file");
    } catch (const std::bad_alloc&) {
        return baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (DbaseTableFile::create(path, definition) != UTSUCCESS)
        return UTFAILURE;
    // From here on the table file exists, so a failure is kept in status instead of being returned
    // at once. A bad_alloc is caught for the same reason: leaving early would skip the removal
    // below.
    UtStatus status = UTSUCCESS;
    std::string codePage;
    try {
        status = writeCodePageFile(path, &codePage);
        if (status == UTSUCCESS && !inf.empty())
            status = DbaseInfFile::write(inf.c_str(), properties);
    } catch (const std::bad_alloc&) {
        status = baseFailStatus(BASE_STATE_NO_MEMORY);
    }
    if (status != UTSUCCESS) {
        std::remove(path);
        // memo and codePage are empty unless the table has a memo field or a .cpg copy was made,
        // so no other file is touched.
        if (!memo.empty())
            std::remove(memo.c_str());
        if (!codePage.empty())
            std::remove(codePage.c_str());
    }
    return status;
}
