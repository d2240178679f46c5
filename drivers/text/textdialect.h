// TextDialect and TextTableOptions: how one table file is written (delimiter,
// quote, header row, line end, decimal comma, encoding) and how the driver
// reads it (type inference, ragged rows).
//
// The options have one parser, applyTextOption, used both for a
// connection's defaults and for a table's section of the settings file of
// its directory (flattext.ini):
//
//     ; comment
//     [orders.csv]
//     Delimiter=;
//     DecimalComma=1
//
// A section applies to the file of exactly that name; keys are the option
// names, case-insensitive. detectDialect settles what the options leave open
// (the delimiter, and the line end of an existing file) from the first lines.
#pragma once

#include "utdefs.h"

#include <string>
#include <string_view>

struct TextDialect {
    // ',', '\t', ';' or '|'; 0 until detected ("auto").
    char Delimiter = 0;
    char Quote = '"';
    bool Header = true;
    // Reals are written and read with ',' as the decimal separator.
    bool DecimalComma = false;
    // The line end that records are written with: what an existing file
    // uses, CRLF for a new one. Reading accepts both.
    bool CrLf = true;
    // An iconv name; empty or UTF-8 means the file is UTF-8.
    std::string Encoding;
};

enum class TextRagged : U8 {
    Error,   // a record with fewer or more fields than the header is an error
    Null,    // missing fields read as NULL; extra fields are an error
    Ignore,  // missing fields read as NULL; extra fields are dropped
};

struct TextTableOptions {
    TextDialect Dialect;
    bool InferTypes = true;
    U32 InferRows = 1000;
    TextRagged Ragged = TextRagged::Error;
};

// Sets the option key (Delimiter: auto, ",", ";", "|", a tab, or the names
// comma, semicolon, pipe, tab; Header, Encoding, DecimalComma,
// InferTypes, InferRows, RaggedRows; case-insensitive) to value. Fails with
// one diagnostic on an unknown key or a value it cannot take; `subject`
// names where the option came from in that diagnostic.
UtStatus applyTextOption(TextTableOptions& options, std::string_view key,
                         std::string_view value, const char* subject);

// True when key is one of the options applyTextOption takes.
bool isTextTableOption(std::string_view key);

// Applies the section [fileName] of directory's flattext.ini, when the file
// and the section exist. Fails with one diagnostic on a malformed line or
// option (of any section: a broken settings file is reported, not skipped).
UtStatus readTextSettings(const std::string& directory, std::string_view fileName,
                          TextTableOptions& options);

// Fills in what dialect leaves open from data, the first bytes of the file
// (a few KiB are enough; a record cut short at the end is fine): the
// delimiter, when 0, is the candidate that splits the first lines into the
// same number of fields (more than one) most consistently, else ','; CrLf
// is what the first line ends with, when it ends.
void detectDialect(std::string_view data, TextDialect& dialect);
