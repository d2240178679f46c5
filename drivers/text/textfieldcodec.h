// TextFieldCodec: a text table's fields as the engine's values, and back.
// Reading turns the field text of one column into a value of the column's
// type; writing turns a value stored into a column into the field text the
// file gets.
//
// Guarantees:
// - Reading allocates nothing: a value points into the field (text) or
//   into the codec's own cell of its type, valid until the next read. An
//   empty field that was not quoted is NULL in every column; a quoted empty
//   field is the empty string in a String column and NULL in the others.
// - A field that is no value of its column's type is reported to the
//   caller, which fails naming the record, rather than reading as NULL:
//   the value is in the file, and a query must not silently leave it out.
// - Writing fails, leaving the field as it was, on a value the column's
//   type cannot hold: text longer than a declared String width (22001), a
//   number out of an INTEGER column's range (22003), text that is no number,
//   date or logical (22018, 22007).
#pragma once

#include "flatdatavalue.h"
#include "texttypes.h"

#include <sql.h>

#include <string>
#include <string_view>

// The type of one column as the codec reads and writes it.
struct TextColumn {
    TextColumnType Type;
    // SQL_INTEGER columns hold 32 bits, SQL_BIGINT 64.
    bool Is32Bit = false;
};

class TextFieldCodec {
public:
    explicit TextFieldCodec(bool decimalComma) : DecimalComma(decimalComma) {}

    // The value of a field of column; false (the value NULL) when the
    // text is no value of the column's type: the caller names the record.
    bool read(const TextColumn& column, std::string_view text, bool quoted, FlatDataValue* value);

    // The field text of value for column: *text and *quoted (a string, so
    // that an empty one stays the empty string); NULL is an empty field
    // that is not quoted.
    UtStatus write(const TextColumn& column, const FlatDataValue* value, std::string* text,
                   bool* quoted, const U8* columnName);

private:
    UtStatus valueText(const FlatDataValue* value, std::string* text);
    void formatFixed(F64 number, U32 decimals);

    bool DecimalComma;
    S32 Integer32 = 0;
    S64 Integer64 = 0;
    F64 Real = 0;
    U8 Bit = 0;
    SQL_DATE_STRUCT Date{};
    SQL_TIMESTAMP_STRUCT Timestamp{};
    std::string Scratch;
};
