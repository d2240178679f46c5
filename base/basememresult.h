// BaseMemResult: a result set the framework makes itself, held in memory
// as rows of typed values (numbers, texts, NULLs): SQLGetTypeInfo's rows,
// and the catalog results built the same way. The statement reads it
// through SQLFetch and SQLGetData like any result; its columns describe
// themselves into the implementation row descriptor.
//
// Guarantees: every row has a value for every column; a number column's
// values reach the application in the column's own integer type, so that
// SQL_C_DEFAULT and the converters see a SMALLINT as a SMALLINT.
#pragma once

#include "baseoutstring.h"

#include <sql.h>

#include <string>
#include <vector>

class BaseIRD;

struct BaseMemColumn {
    const char* Name;
    SQLSMALLINT SqlType;    // SQL_VARCHAR, SQL_SMALLINT or SQL_INTEGER
    SQLULEN Size;           // characters of a VARCHAR column
    SQLSMALLINT Nullable;
};

struct BaseMemValue {
    bool IsNull = true;
    bool IsText = false;
    S64 Number = 0;
    std::string Text;

    static BaseMemValue null() { return BaseMemValue(); }
    static BaseMemValue number(S64 number);
    // A null text is the NULL value.
    static BaseMemValue text(const char* text);
};

class BaseMemResult : public UtObject {
public:
    explicit BaseMemResult(std::vector<BaseMemColumn> columns) : Columns(std::move(columns)) {}

    U16 getColumnCount() const { return static_cast<U16>(Columns.size()); }
    // row holds one value per column.
    void addRow(std::vector<BaseMemValue> row) { Rows.push_back(std::move(row)); }

    // Sets the descriptor's count and describes each column in its record.
    UtStatus describe(BaseIRD* ird) const;
    // Moves to the next row; false past the last one.
    bool next();
    // Stands on row number row (from 1); false when there is no such row.
    bool moveTo(size_t row);
    // The current row's value of column (from 1) into out as cType.
    UtStatus getData(U16 column, S16 cType, BaseOutString* out) const;

private:
    std::vector<BaseMemColumn> Columns;
    std::vector<std::vector<BaseMemValue>> Rows;
    size_t Position = 0;  // rows delivered so far; the current row is Position - 1
};
