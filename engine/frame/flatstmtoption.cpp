// The statement's options: the engine's own row operations on the current
// row of a SELECT, its ROWID and plan, and the described parameters.
#include "flatstmt.h"

#include "basedatavalue.h"
#include "basedecimal.h"
#include "baseenv.h"
#include "flatconn.h"
#include "flatdesc.h"
#include "flatstmtlocks.h"

#include <cstring>
#include <vector>

namespace {

// A ROWID goes out as a packed decimal of 19 digits: 10 bytes.
constexpr S16 ROWID_PRECISION = 19;

bool isOdbc2DateCode(SQLSMALLINT cType) {
    return cType == SQL_C_DATE || cType == SQL_C_TIME || cType == SQL_C_TIMESTAMP;
}

// The application's bytes for the column as makeDataValue takes them: a
// NUL-terminated text measured.
SQLLEN valueLength(const FlatColumnValue& column) {
    if (column.Length != SQL_NTS)
        return column.Length;
    if (column.CType == SQL_C_WCHAR) {
        const auto* text = static_cast<const SQLWCHAR*>(column.Buffer);
        SQLLEN units = 0;
        while (text[units])
            ++units;
        return units * SQLLEN(sizeof(SQLWCHAR));
    }
    return static_cast<SQLLEN>(std::strlen(static_cast<const char*>(column.Buffer)));
}

}  // namespace

UtStatus FlatStatement::setStmtOption(SQLINTEGER option, const BaseAttrValue& value) {
    switch (option) {
    case FLAT_OPTION_INSERT_ROW:
        return insertRow();
    case FLAT_OPTION_DELETE_ROW:
        return deleteRow();
    case FLAT_OPTION_PREPARE_ROW:
        return static_cast<U16>(value.Number) == FLAT_OPTION_INSERT_ROW ? prepareForInsert()
                                                                          : prepareForUpdate();
    case FLAT_OPTION_UPDATE_COLUMN: {
        const auto* column = reinterpret_cast<const FlatColumnValue*>(static_cast<uintptr_t>(value.Number));
        // Only a NULL value comes without bytes.
        if (!column || (!column->Buffer && column->Length != SQL_NULL_DATA))
            return baseFailStatus(BASE_STATE_NULL_POINTER);
        // The ODBC 2 date and time codes mean dates only to an ODBC 2
        // application.
        if (isOdbc2DateCode(column->CType) && !getOwnerCon()->getOwnerEnv()->getOdbc2Behavior())
            return baseFailStatus(BASE_STATE_RESTRICTED_TYPE);
        BaseDataValue data;
        std::vector<U8> scratch;
        if (makeDataValue(column->CType, column->Buffer, valueLength(*column), &data, &scratch) != UTSUCCESS)
            return UTFAILURE;
        return updateColumn(column->Column, &data);
    }
    case FLAT_OPTION_UPDATE_ROW:
        return updateRow();
    case FLAT_OPTION_LOCK_ROW:
        return onDescriptor([](FlatDescriptor* desc) { return desc->lockRow(); });
    case FLAT_OPTION_ABANDON_ROW:
        return abortRowModification();
    default:
        return BaseStatement::setStmtOption(option, value);
    }
}

UtStatus FlatStatement::getStmtOption(SQLINTEGER option, BaseAttrValue* value) {
    switch (option) {
    case FLAT_OPTION_ROWID: {
        F64 rowId = 0;
        if (onDescriptor([&](FlatDescriptor* desc) { return desc->getRowId(&rowId); }) != UTSUCCESS)
            return UTFAILURE;
        InternalDecimal decimal;
        if (baseDecimalFromDouble(rowId, &decimal) != UTSUCCESS)
            return UTFAILURE;
        U8 bcd[16] = {};
        const U32 length = baseBcdLength(ROWID_PRECISION);
        bool truncated = false;
        if (baseDecimalToBcd(decimal, ROWID_PRECISION, 0, bcd, length, &truncated) != UTSUCCESS)
            return UTFAILURE;
        *value = BaseAttrValue();
        value->IsBinary = true;
        value->Text.assign(reinterpret_cast<const char*>(bcd), length);
        return UTSUCCESS;
    }
    case FLAT_OPTION_PLAN: {
        std::string plan;
        if (onDescriptor([&](FlatDescriptor* desc) {
                desc->dump(&plan);
                return UTSUCCESS;
            }) != UTSUCCESS)
            return UTFAILURE;
        *value = BaseAttrValue();
        value->IsText = true;
        value->Text = std::move(plan);
        return UTSUCCESS;
    }
    default:
        return BaseStatement::getStmtOption(option, value);
    }
}

// A marker the compiler gave a type answers with it, and the column size of
// that type's type-information row when the connection has one.
UtStatus FlatStatement::describeParam(U16 param, BaseParamDescription* out) {
    const S16 sqlType = getCompiledSqlType(static_cast<U16>(param - 1));
    if (param == 0 || sqlType == SQL_UNKNOWN_TYPE)
        return BaseStatement::describeParam(param, out);
    *out = BaseParamDescription();
    out->SqlType = sqlType;
    const FlatConnection* connection = getFlatConnection();
    const U16 row = connection->findTypeInfoRow(sqlType);
    if (row != BaseConnection::NO_TYPE_INFO_ROW)
        out->ColumnSize = static_cast<SQLULEN>(connection->getTypeInfo(row)->Precision);
    return UTSUCCESS;
}
