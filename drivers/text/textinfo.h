// The text driver's data types as the connection describes them: its
// type-information rows (SQLGetTypeInfo, CREATE TABLE's type names) and
// the row each column type of a text table answers to.
#pragma once

#include "basetypeinfo.h"
#include "texttypes.h"

// The rows of TEXT_TYPE_ROWS, in order.
enum TextTypeRow : U16 {
    TEXT_ROW_STRING,
    TEXT_ROW_VARCHAR,
    TEXT_ROW_INTEGER,
    TEXT_ROW_BIGINT,
    TEXT_ROW_REAL,
    TEXT_ROW_NUMERIC,
    TEXT_ROW_DATE,
    TEXT_ROW_DATETIME,
    TEXT_ROW_BOOLEAN,
    TEXT_ROW_COUNT,
};

extern const BaseTypeInfo TEXT_TYPE_ROWS[TEXT_ROW_COUNT];

// The row of a column type. An Integer column that a type file declares
// with a width of at most 10 digits is INTEGER (32 bits); any other Integer
// column is BIGINT: "Integer" without a width may come from a tool that
// means 64 bits, and rows past an inferred column's sample may need them. A
// Real column declared with a width is NUMERIC of that precision and scale,
// a String column declared with one VARCHAR of that length.
TextTypeRow textTypeRowOf(const TextColumnType& type, bool declared);
// The column type CREATE TABLE gives a row with its parameters.
TextColumnType textColumnTypeOf(U16 row, U16 width, U16 scale);
