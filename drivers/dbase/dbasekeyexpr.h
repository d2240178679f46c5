// DbaseKeyExpr: an index key expression of a dBASE table, compiled against
// the table's fields and evaluated on raw records, so that the driver can
// compute the key of every record it writes.
//
// The expressions read are those dBASE tools put in .ndx files: a field;
// character fields and pieces joined with "+"; UPPER(), DTOS(date),
// STR(number [, length [, decimals]]), SUBSTR(text, start [, length]),
// LEFT(text, length); names in any case, blanks anywhere. A character result
// is the table's bytes (blank padded to the key's length); a numeric or date
// field alone gives a number (a date its Julian day number, a blank number
// or date 0).
//
// Anything else fails to compile with DBASEMSG_BAD_KEY_EXPRESSION naming the
// index file, and the table then opens read only so that no index is left
// unmaintained.
#pragma once

#include "dbasefile.h"
#include "utdefs.h"

#include <memory>
#include <vector>

class DbaseKeyNode;

class DbaseKeyExpr {
public:
    DbaseKeyExpr();
    ~DbaseKeyExpr();
    DbaseKeyExpr(const DbaseKeyExpr&) = delete;
    DbaseKeyExpr& operator=(const DbaseKeyExpr&) = delete;

    // flavor is the table's: it decides how its I fields are stored.
    UtStatus compile(const char* text, const std::vector<DbaseField>& fields,
                     const char* indexPath, DbaseFlavor flavor = DBASE_FLAVOR_DBASE3);

    // A numeric key (a double) rather than a character key.
    bool isNumeric() const { return Numeric; }
    // The bytes of a character key.
    U16 getLength() const { return Length; }
    // The key of record (raw bytes, as DbaseTableFile reads them): 8 bytes
    // of a little-endian double for a numeric key, else getLength() bytes.
    void evaluate(const U8* record, U8* key) const;
    // The fields (indexes into the compiled fields) the key is made of, in
    // key order, when the expression is one field or character fields joined
    // with "+"; empty for any other expression.
    const std::vector<U16>& getPlainFields() const { return PlainFields; }
    // Every field the expression reads, each once, in the order first read.
    const std::vector<U16>& getReadFields() const { return ReadFields; }

private:
    std::unique_ptr<DbaseKeyNode> Root;
    bool Numeric = false;
    U16 Length = 0;
    std::vector<U16> PlainFields;
    std::vector<U16> ReadFields;
};
