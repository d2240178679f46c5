// FlatDefaultLiteral: the literal of a column's DEFAULT clause, read from
// SQL text into a value and written from a value back into SQL text. CREATE
// TABLE reads its DEFAULT clauses with it; a format driver that keeps a
// column's clauses as text (and ALTER TABLE, which writes the CREATE TABLE
// text of existing columns) writes and reads them with it.
//
// Guarantees: write gives text that read turns back into an equal value,
// whatever the connection's century boundary: a string in single quotes
// with each quote inside doubled, a number in the fewest digits that read
// back as the same double, dates, times and timestamps as DATE '...',
// TIME '...' and TIMESTAMP '...' in ISO form (every fractional digit of a
// timestamp kept). A value that has no such text (a negative number, which
// a DEFAULT literal cannot start with, or one that is not finite) fails with
// 3931. Every failure pushes exactly one diagnostic.
#pragma once

#include "flat.h"

#include <string>

class FlatConnection;

class FlatDefaultLiteral {
public:
    // Reads the literal at *position, the text after DEFAULT, into a new
    // value that the caller owns (*value stays null for NULL); *position
    // moves past it only on success. A brace date {mm/dd/yy} reads as the
    // F64 Julian day number under the connection's century boundary.
    static UtStatus read(const FlatConnection* con, const U8** position, FlatDataValue** value);
    // The literal text of value; "NULL" for a NULL value.
    static UtStatus write(const FlatDataValue& value, std::string* text);

    // A column's clauses "[DEFAULT literal] [NOT NULL]", the whole text.
    // *value is the new default (null: none) and *notNull whether NOT NULL
    // was given; nothing else may follow (3803 with the word).
    static UtStatus readClauses(const FlatConnection* con, const U8* text, FlatDataValue** value,
                                bool* notNull);
    // The clauses of a column with default value (null: none) and notNull;
    // empty when the column has neither.
    static UtStatus writeClauses(const FlatDataValue* value, bool notNull, std::string* text);
};
