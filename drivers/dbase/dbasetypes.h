// The dBASE driver's data types: the connection's type-information rows,
// which row each field type of a table answers to, and the codec between a
// field's bytes in a record and the engine's values.
//
// Guarantees:
// - Decoding reads only the field asked for, into scratch the codec sized
//   once for the table: no allocation per record. A value the bytes do not
//   hold (blank numbers and dates, "?" logicals, text that is no number, a
//   date that does not exist, a set NULL flag) reads as NULL.
// - Encoding writes the field's bytes only when the whole value fits: text
//   wider than the field fails with 22001, text the code page cannot hold
//   with DBASEMSG_NOT_REPRESENTABLE, a number too wide for N(w,d) with
//   22003, a NULL into a field that could only read it back as a value
//   (SQL_NO_NULLS below) with 23000, a date with a time of day with 22008,
//   a logical that is neither a word (T, F, Y, N, TRUE, FALSE, YES, NO) nor
//   0 or 1 with 22018 or 22003; the record is left as it was on every
//   failure.
// - Numbers are written right-aligned with exactly the field's decimals,
//   rounded half away from zero.
#pragma once

#include "basedecimal.h"
#include "basetypeinfo.h"
#include "dbasefile.h"
#include "flatdatavalue.h"

#include <sqltypes.h>

#include <vector>

class DbaseCodePage;

// The rows of DBASE_TYPE_ROWS, in order.
enum DbaseTypeRow : U16 {
    DBASE_ROW_CHAR,
    DBASE_ROW_NUMERIC,
    DBASE_ROW_FLOAT,
    DBASE_ROW_DATE,
    DBASE_ROW_LOGICAL,
    DBASE_ROW_MEMO,
    DBASE_ROW_BINARY_MEMO,
    DBASE_ROW_GENERAL,
    DBASE_ROW_PICTURE,
    DBASE_ROW_BLOB,
    DBASE_ROW_LONG,
    DBASE_ROW_AUTOINCREMENT,
    DBASE_ROW_BINARY_DOUBLE,
    DBASE_ROW_TIMESTAMP,
    DBASE_ROW_DATETIME,
    DBASE_ROW_CURRENCY,
    DBASE_ROW_VARIABLE_CHAR,
    DBASE_ROW_VARIABLE_BINARY,
    DBASE_ROW_COUNT,
};

extern const BaseTypeInfo DBASE_TYPE_ROWS[DBASE_ROW_COUNT];

// The row of a table's field; DBASE_ROW_COUNT for a type the driver does
// not know (system fields included).
DbaseTypeRow dbaseTypeRowOf(const DbaseField& field, DbaseFlavor flavor);
// Fields whose value lies in the memo file (M, G, P, W, and B outside
// Visual FoxPro, where B is a double).
bool dbaseIsMemoField(const DbaseField& field, DbaseFlavor flavor);
// Memo fields whose value is text in the table's code page.
bool dbaseIsTextMemoField(const DbaseField& field, DbaseFlavor flavor);
// Fields whose value the table generates on insert.
bool dbaseIsAutoIncrementField(const DbaseField& field);
// SQL_NO_NULLS for the Visual FoxPro fields that are not nullable and whose
// type has no blank form; SQL_NULLABLE for the others (a NULL into a field
// without a NULL flag is stored in its blank form).
S16 dbaseFieldNullable(const DbaseField& field, DbaseFlavor flavor);

// The Julian day number of a civil date, and back.
S64 dbaseJulianDay(S32 year, U32 month, U32 day);
void dbaseCivilDate(S64 julianDay, S32* year, U32* month, U32* day);

// The memo pointer of a record: its block, 0 for none.
U32 dbaseReadMemoPointer(const DbaseField& field, const U8* record);
void dbaseWriteMemoPointer(const DbaseField& field, U32 block, U8* record);

class DbaseValueCodec {
public:
    // Sizes the scratch for the table's widest field; page converts text.
    UtStatus prepare(const DbaseTableFile& table, const DbaseCodePage* page);

    // Whether the Visual FoxPro NULL flag of field is set in record.
    bool isNullFlagSet(const DbaseField& field, const U8* record) const;
    void setNullFlag(const DbaseField& field, U8* record, bool on) const;

    // The value of a field that is not a memo field, in the codec's
    // scratch (valid until the next decode).
    UtStatus decode(const DbaseField& field, const U8* record, FlatDataValue* value);
    // Writes value (NULL or not) into the field's bytes of record; column
    // names the field in diagnostics.
    UtStatus encode(const DbaseField& field, const FlatDataValue* value, U8* record);

private:
    UtStatus decodeText(const U8* bytes, U32 length, FlatDataValue* value);
    UtStatus encodeText(const DbaseField& field, const FlatDataValue* value, U8* out,
                        U32* length);
    UtStatus encodeNumber(const DbaseField& field, const FlatDataValue* value, U8* out);
    UtStatus encodeDate(const DbaseField& field, const FlatDataValue* value, U8* out);
    UtStatus encodeLogical(const DbaseField& field, const FlatDataValue* value, U8* out);
    UtStatus encodeBinary(const DbaseField& field, const FlatDataValue* value, U8* out);
    UtStatus encodeTimestamp(const FlatDataValue* value, SQL_TIMESTAMP_STRUCT* out);
    // The value as text (numbers and dates written out), borrowed or in
    // ValueText.
    UtStatus valueText(const FlatDataValue* value, const U8** text, U32* length);

    const DbaseCodePage* Page = nullptr;
    const DbaseField* NullFlags = nullptr;
    DbaseFlavor Flavor = DBASE_FLAVOR_DBASE3;
    std::vector<U8> Text;
    std::vector<U8> ValueText;
    std::vector<U8> Field;
    InternalDecimal Decimal;
    SQL_DATE_STRUCT Date{};
    SQL_TIMESTAMP_STRUCT Timestamp{};
    F64 Double = 0;
    S32 Integer = 0;
    U8 Bit = 0;
};
