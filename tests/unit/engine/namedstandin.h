// NamedStandIn: a stand-in result set whose columns answer findField by
// name (any case), optionally qualified by its table name, for compiling
// select and filter expressions against a query object before the table
// nodes exist. streamText writes a compiled node out as words: columns by
// name, numbers by value, opcodes by name, operands in parentheses.
#pragma once

#include "flatopst.h"
#include "flatptab.h"
#include "standinresult.h"
#include "utstr.h"

#include <cstdio>
#include <cstring>
#include <string>

class NamedStandIn : public StandInResult {
public:
    NamedStandIn(FlatResultSetGlobalInfo* query, const char* tableName)
        : StandInResult(query), TableName(tableName) {}

    UtStatus findField(const U8* tableName, const U8* fieldName, FlatResultSet** owner,
                       U16* column, unsigned int) override {
        *column = FLAT_NO_FIELD;
        if (tableName && *tableName && !strEqualCi(tableName, strBytes(TableName)))
            return UTSUCCESS;
        for (U16 i = 0; i < getNumColumns(); i++)
            if (strEqualCi(getColumn(i)->getColumnName(), fieldName)) {
                *owner = this;
                *column = i;
                break;
            }
        return UTSUCCESS;
    }


private:
    const char* TableName;
};

inline std::string streamText(const U8* node) {
    const U8* op = node + 2;
    std::string out;
    switch (expGetOperator(node)) {
    case FlatOp::GET_FIELD: {
        auto* rs = static_cast<FlatResultSet*>(getGetFieldResultSet(node));
        out = strChars(rs->getColumn(getGetFieldColumn(node))->getColumnName());
        break;
    }
    case FlatOp::FLT_CONST: {
        F64 number;
        std::memcpy(&number, op + 1, sizeof number);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", number);
        out = buffer;
        break;
    }
    case FlatOp::CHR_CONST:
        out = "'" + std::string(strChars(op + 1)) + "'";
        break;
    case FlatOp::BINDVAR:
        out = "?" + std::to_string(getParamNo(node));
        break;
    default:
        out = FlatOpcodeNames[*op];
        break;
    }
    const U16 count = expGetOperandCount(node);
    for (U16 i = 1; i <= count; i++)
        out += (i == 1 ? "(" : ",") + streamText(expGetOperand(node, i));
    return count ? out + ")" : out;
}
