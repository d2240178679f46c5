#include "flatfilterexpr.h"

#include "flatdatavalue.h"
#include "flatfltr.h"
#include "flatobjs.h"

#include <cstring>

UtStatus FlatFilterExpr::evaluate(U16* result) {
    *result = 1;
    if (!CompiledExpr)
        return UTSUCCESS;
    FlatDataValue value;
    if (evaluateExpression(&value) != UTSUCCESS)
        return UTFAILURE;
    *result = 0;
    if (value.isValueNull() || !value.getValueBuffer())
        return UTSUCCESS;
    const U8* bytes = static_cast<const U8*>(value.getValueBuffer());
    if (value.getFormat() == INTERNAL_TYPE_BIT1 && value.getValueLength() >= 1) {
        *result = bytes[0] != 0;
    } else if (value.getFormat() == INTERNAL_TYPE_F64 && value.getValueLength() == sizeof(F64)) {
        F64 number;
        std::memcpy(&number, bytes, sizeof number);
        *result = number != 0;
    }
    return UTSUCCESS;
}

U32 FlatFilterExpr::getSelectivity() const {
    return CompiledExpr ? expGetSelectivity(CompiledExpr) : 1;
}

U32 FlatFilterExpr::expGetSelectivity(const U8* node) {
    switch (expGetOperator(node)) {
    case FlatOp::GET_FIELD:
        return static_cast<FlatResultSet*>(getGetFieldResultSet(node))
            ->getColumn(getGetFieldColumn(node))
            ->getSelectivity();
    case FlatOp::UMINUS:
    case FlatOp::UNOT:
    case FlatOp::ISNULL:
    case FlatOp::RTRIM:
    case FlatOp::LTRIM:
    case FlatOp::UPPER:
    case FlatOp::LOWER:
    case FlatOp::SPACE:
    case FlatOp::LEN:
    case FlatOp::MONTH:
    case FlatOp::DAY:
    case FlatOp::YEAR:
    case FlatOp::DTOS:
    case FlatOp::NUMVAL:
    case FlatOp::CHR:
    case FlatOp::INT:
    case FlatOp::STRVAL:
    case FlatOp::DAYOFWEEK:
    case FlatOp::OUTERLEFT:
    case FlatOp::OUTERRIGHT:
    case FlatOp::SUBSTR:
    case FlatOp::DTOC:
    case FlatOp::CTOD:
    case FlatOp::STR:
    case FlatOp::TTOC:
        return expGetSelectivity(expGetOperand(node, 1));
    case FlatOp::MOD:
    case FlatOp::EXP:
    case FlatOp::PLUS:
    case FlatOp::MINUS:
    case FlatOp::TIMES:
    case FlatOp::DIVIDE:
    case FlatOp::CAT_PLUS:
    case FlatOp::CAT_MINUS:
    case FlatOp::LEFT:
    case FlatOp::RIGHT:
    case FlatOp::ROUND:
    case FlatOp::MIN:
    case FlatOp::MAX:
        return flatSaturatedProduct(expGetSelectivity(expGetOperand(node, 1)),
                     expGetSelectivity(expGetOperand(node, 2)));
    case FlatOp::GT:
    case FlatOp::GE:
    case FlatOp::LT:
    case FlatOp::LE:
        return FLAT_INEQUALITY_SELECTIVITY;
    case FlatOp::EQ: {
        U32 estimate = expGetSelectivity(expGetOperand(node, 1));
        const U8* right = expGetOperand(node, 2);
        const FlatOp rightOp = expGetOperator(right);
        if (rightOp != FlatOp::ANY && rightOp != FlatOp::ALL)
            return flatSaturatedProduct(estimate, expGetSelectivity(right));
        const U16 items = expGetOperandCount(right);
        for (U16 i = 1; i <= items; i++)
            estimate = flatSaturatedProduct(estimate, expGetSelectivity(expGetOperand(right, i)));
        return estimate;
    }
    case FlatOp::LIKE:
        return FLAT_LIKE_SELECTIVITY;
    case FlatOp::BTWN:
        return FLAT_BETWEEN_SELECTIVITY;
    default:
        return 1;
    }
}
