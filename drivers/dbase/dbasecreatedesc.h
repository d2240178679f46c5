// DbaseCreateDesc: CREATE TABLE on a dBASE connection. Executing writes the
// table as a dBASE III+ file (version 0x03, or 0x83 with its .dbt memo file
// beside it when a column is a memo), which every dBASE tool reads. Each
// column's type row maps to a field: CHAR and VARIABLE CHAR to C(length),
// NUMERIC to N(precision, scale), FLOAT to F(precision, scale), DATE to D,
// LOGICAL to L, MEMO to M, LONG to N(11,0) (it holds every 32-bit integer),
// BINARY DOUBLE to F(20,10). A type the layout has no field for fails with
// DBASEMSG_BAD_TABLE_DEFINITION naming the column, and so does a field name
// the layout cannot hold (more than 10 bytes, characters other than
// letters, digits and "_").
//
// A field has no room for a default or for NOT NULL: a column that has
// either gets a line in the [Column Properties] section of the table's .inf
// file, its clauses as SQL text (a date column's default as DATE '...').
// A new table starts with no index and no other property, so a .inf file
// left behind by a table of the same name is replaced. Its text is in the
// default code page unless keepCodePage gives it another table's.
//
// Guarantees: a read-only connection creates nothing (DBASEMSG_READ_ONLY);
// the table (and memo) file is written first, then the .inf
// file; when any step fails, what this statement wrote is removed and an
// older .inf file is left as it was.
#pragma once

#include "flatcreatedesc.h"

#include <string>

struct DbaseTableDefinition;
struct DbaseInfContents;

class DbaseCreateDesc : public FlatCreateDesc {
public:
    using FlatCreateDesc::FlatCreateDesc;

    UtStatus execute() override;

    // The table file's definition of the parsed columns.
    UtStatus makeDefinition(DbaseTableDefinition* definition) const;
    // The .inf lines of the columns that have a default or NOT NULL.
    UtStatus makeColumnProperties(DbaseInfContents* contents) const;
    // The table takes this language-driver byte and a copy of the .cpg
    // file at cpgPath (none when empty): a table rebuilt from another
    // keeps the other's code page, so that its text is stored as before.
    void keepCodePage(U8 languageDriver, const std::string& cpgPath);

private:
    UtStatus writeCodePageFile(const char* tablePath, std::string* written) const;

    U8 LanguageDriver = 0;
    std::string CodePageFile;
};
