// Column types of text tables: the column type file beside a table (one
// line of quoted type names such as "Integer","Real(10.2)","String(20)",
// "Date","DateTime","Boolean"), inference of the types from a sample of
// records, and the value parsers and formatters the driver uses to read and
// write fields of those types.
//
// Inference follows rules a user can predict: an empty field decides
// nothing; a column is Integer when every value is an integer that fits 64
// bits, written without a leading zero, a '+' or a thousands separator
// ("0", "-12"; a longer integer keeps the column text, as a real would
// lose its digits); Real when every value is an integer or a decimal number of
// the form -?digits[.digits][e[+-]digits] with the same leading-zero rule
// ("1.5e3", "0.25"; "," instead of "." under a decimal comma); Date when
// every value is a valid YYYY-MM-DD; Timestamp when every value is a date or
// a valid YYYY-MM-DD HH:MM:SS[.fraction]; Boolean when every value is true
// or false in any case; otherwise, and for a column of empty fields only,
// String. Quoting does not change a value's type.
//
// The parsers for fetching are more lenient than inference (a column type
// file may declare "007" an Integer): they take leading zeros, a '+' and
// spaces around the value, and fail (returning false) only on a value that
// is not of the type.
#pragma once

#include "utdefs.h"

#include <string>
#include <string_view>
#include <vector>

enum class TextType : U8 {
    String,
    Integer,
    Real,
    Date,
    Timestamp,
    Boolean,
};

struct TextColumnType {
    TextType Type = TextType::String;
    // The declared width and decimals ("String(20)", "Real(10.2)"), or for an
    // inferred String the longest value seen in bytes; 0 when not known.
    U32 Width = 0;
    U32 Decimals = 0;
};

struct TextDate {
    S32 Year;
    U8 Month;
    U8 Day;
};

struct TextTimestamp {
    TextDate Date;
    U8 Hour;
    U8 Minute;
    U8 Second;
    U32 Fraction;  // nanoseconds
};

// The column type file of a table file: its name with the extension
// replaced by .csvt ("orders.csv" -> "orders.csvt").
std::string textTypeFilePath(const std::string& tablePath);

// Reads the type file at path into types; found is false (and types empty)
// when there is no such file. Fails with one diagnostic on a file that is
// not one line of type names. Unknown names fail too, except the text-like
// ones other tools write ("WKT", "JSON", "Time"), read as String.
UtStatus readTextTypeFile(const std::string& path, std::vector<TextColumnType>& types,
                          bool& found);
// Writes types as a type file at path (replacing one that is there).
UtStatus writeTextTypeFile(const std::string& path, const std::vector<TextColumnType>& types);
// The name a type is written with in a type file ("Integer", "DateTime", ...).
const char* textTypeName(TextType type);

// Collects the types of a table's columns from the values of sample records.
class TextTypeInference {
public:
    // decimalComma: reals are written with ',' as the decimal separator.
    TextTypeInference(U32 columns, bool decimalComma);
    // Takes one value of column (values beyond the columns are ignored).
    void addValue(U32 column, std::string_view value);
    // The type of each column from the values taken so far.
    std::vector<TextColumnType> result() const;

private:
    struct Column {
        U8 Candidates;  // the CAN_ bits of the types every value so far fits
        bool Seen;      // a non-empty value was taken
        U32 MaxLength;
    };

    std::vector<Column> Columns;
    bool DecimalComma;
};

// Value parsers for fetch: true and the value, or false when text is not a
// value of the type. decimalComma reads ',' as the decimal separator.
bool parseTextInteger(std::string_view text, S64& value);
bool parseTextReal(std::string_view text, bool decimalComma, F64& value);
bool parseTextDate(std::string_view text, TextDate& value);
bool parseTextTimestamp(std::string_view text, TextTimestamp& value);
bool parseTextBoolean(std::string_view text, bool& value);

// Formatters for writing: append the value's text to out, in the form the
// parsers and inference read back as the same type and value.
void formatTextInteger(S64 value, std::string& out);
void formatTextReal(F64 value, bool decimalComma, std::string& out);
void formatTextDate(const TextDate& value, std::string& out);
void formatTextTimestamp(const TextTimestamp& value, std::string& out);
void formatTextBoolean(bool value, std::string& out);
