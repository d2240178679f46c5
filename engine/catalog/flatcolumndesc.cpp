/*
 * Produces the SQLColumns rows by walking qualifiers, owners and table names, opening each table
 * found and turning its matching fields into rows. The request has to be stored by setParameters
 * before getResultSet runs, since the walk filters by it. The open table is shared through Cursor:
 * addTableColumns opens it and addColumn reads the field's description from it. A failure in
 * listing, opening or writing a default ends the walk, and rows added before it stay in the
 * result.
 */
#include "flatcolumndesc.h"

#include "basetypes.h"
#include "flatconn.h"
#include "flatcurs.h"
#include "flatdatavalue.h"
#include "flatdefaultliteral.h"
#include "utstr.h"

namespace {

// The most of a string default that is shown, so that with its quotes it
// fits the 254 characters of COLUMN_DEF.
constexpr U32 DEFAULT_TEXT_MAX = 252;

// BUFFER_LENGTH: the bytes the column's value takes in its default C
// type; character and binary data by their length, a decimal as text with
// its sign and point.
S64 bufferLength(S16 sqlType, U32 precision) {
    if (baseIsCharacterOrBinarySqlType(sqlType))
        return precision;
    // Precision 10 gives 12 bytes, enough for -12345678.90.
    if (sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL)
        return precision + 2;
    return baseCTypeSize(baseDefaultCTypeOfSqlType(sqlType));
}

bool isString(const FlatDataValue& value) {
    return value.getFormat() == INTERNAL_TYPE_STRING || value.getFormat() == INTERNAL_TYPE_UTF8;
}

// Cut at a character boundary, never inside a UTF-8 sequence.
U32 shownLength(const FlatDataValue& value) {
    const U8* text = static_cast<const U8*>(value.getValueBuffer());
    U32 length = value.getValueLength();
    if (length <= DEFAULT_TEXT_MAX)
        return length;
    length = DEFAULT_TEXT_MAX;
    // The byte at length is the first one left out. If a two-byte character fills bytes 251 and
    // 252, text[252] is a continuation byte, so length drops to 251 and the whole character goes.
    while (length > 0 && (text[length] & 0xC0) == 0x80)
        --length;
    return length;
}

// A missing or NULL default leaves *out at the NULL set up first and still succeeds. Values that
// are not strings go to the literal writer uncut.
UtStatus defaultText(const FlatDataValue* value, BaseMemValue* out) {
    *out = BaseMemValue::null();
    if (!value || value->isValueNull())
        return UTSUCCESS;
    std::string text;
    if (isString(*value) && value->getValueLength() > DEFAULT_TEXT_MAX) {
        // A second value over the same bytes carries the shorter length, so the cursor's own
        // default is not changed.
        FlatDataValue shown;
        shown.setValueBuffer(value->getValueBuffer(), false);
        shown.setValueLength(shownLength(*value));
        shown.setFormat(value->getFormat());
        if (FlatDefaultLiteral::write(shown, &text) != UTSUCCESS)
            return UTFAILURE;
    } else if (FlatDefaultLiteral::write(*value, &text) != UTSUCCESS) {
        return UTFAILURE;
    }
    *out = BaseMemValue::text(text.c_str());
    return UTSUCCESS;
}

}  // namespace

UtStatus FlatColumnDesc::setParameters(const BaseCatalogRequest& request) {
    if (FlatCatalogDesc::setParameters(request) != UTSUCCESS)
        return UTFAILURE;
    // WildQualifier is not set here: only the owner and the table are marked as patterns.
    WildOwner = WildTable = true;
    ColumnName = request.ColName;
    return UTSUCCESS;
}

UtStatus FlatColumnDesc::getResultSet(BaseMemResult* result) {
    std::vector<FlatCatalogName> qualifiers;
    if (listQualifiers(&qualifiers) != UTSUCCESS)
        return UTFAILURE;
    for (const FlatCatalogName& qualifier : qualifiers) {
        std::vector<FlatCatalogName> owners;
        if (listOwners(qualifier, &owners) != UTSUCCESS)
            return UTFAILURE;
        for (const FlatCatalogName& owner : owners) {
            std::vector<std::string> names;
            if (listNames(CATALOG_KIND_TABLE, qualifier, owner, &names) != UTSUCCESS)
                return UTFAILURE;
            for (const std::string& name : names)
                if (addTableColumns(qualifier, owner, name, result) != UTSUCCESS)
                    return UTFAILURE;
        }
    }
    // The last table opened by the loop is still in Cursor at this point.
    closeTable();
    return UTSUCCESS;
}

UtStatus FlatColumnDesc::addTableColumns(const FlatCatalogName& qualifier, const FlatCatalogName& owner,
                                         const std::string& table, BaseMemResult* result) {
    if (openTable(qualifier, owner, table) != UTSUCCESS)
        return UTFAILURE;
    const bool ignoreCase = connection()->isCaseInsensitiveFieldNames();
    // Skipped fields still count, so a match on the third field alone is numbered 3.
    for (U16 field = 0; field < Cursor->getNumFields(); ++field) {
        if (!matches(ColumnName, strChars(Cursor->getFieldName(field)), ignoreCase))
            continue;
        if (addColumn(qualifier, owner, table, field, result) != UTSUCCESS)
            return UTFAILURE;
    }
    return UTSUCCESS;
}

UtStatus FlatColumnDesc::addColumn(const FlatCatalogName& qualifier, const FlatCatalogName& owner,
                                   const std::string& table, U16 field, BaseMemResult* result) {
    // Worked out before the row is built, so a default that cannot be written adds no row for this
    // column.
    BaseMemValue columnDefault;
    if (defaultText(Cursor->getFieldDefaultValue(field), &columnDefault) != UTSUCCESS)
        return UTFAILURE;
    const S16 sqlType = Cursor->getFieldSqlType(field);
    const U32 precision = Cursor->getFieldPrecision(field);
    const S16 scale = Cursor->getFieldScale(field);
    // Values go by position in the 18-column order of SQLColumns; dropping one of the NULLs would
    // shift the columns after it.
    result->addRow({
        baseCatalogText(qualifier.get()),
        baseCatalogText(owner.get()),
        baseCatalogText(table.c_str()),
        baseCatalogText(strChars(Cursor->getFieldName(field))),
        BaseMemValue::number(isOdbc2() ? baseOdbc2Type(sqlType) : sqlType),
        baseCatalogText(strChars(Cursor->getFieldNativeTypeName(field))),
        BaseMemValue::number(precision),
        BaseMemValue::number(bufferLength(sqlType, precision)),
        BaseMemValue::number(scale),
        BaseMemValue::null(),
        BaseMemValue::number(Cursor->getFieldNullable(field)),
        BaseMemValue::null(),
        columnDefault,
        BaseMemValue::null(),
        BaseMemValue::null(),
        BaseMemValue::null(),
        BaseMemValue::number(field + 1),
        BaseMemValue::null(),
    });
    return UTSUCCESS;
}
