// BaseTypeInfo: one row of SQLGetTypeInfo, a data type of the format as the
// format driver describes it. Rows are constant tables of the driver; the
// framework reads them for SQLGetTypeInfo and the engine to map its types.
// A field that ODBC returns as NULL when it does not apply holds
// BASE_TYPEINFO_NULL (numbers) or nullptr (texts).
#pragma once

#include "utobject.h"

#include <sql.h>

constexpr S32 BASE_TYPEINFO_NULL = -1;

struct BaseTypeInfo {
    const char* TypeName;         // TYPE_NAME; may be several words
    SQLSMALLINT SqlType;          // DATA_TYPE (concise type)
    S32 Precision;                // COLUMN_SIZE: the largest length or precision
    const char* LiteralPrefix;    // LITERAL_PREFIX
    const char* LiteralSuffix;    // LITERAL_SUFFIX
    const char* CreateParams;     // CREATE_PARAMS, e.g. "length" or "precision,scale"
    // What CREATE TABLE reads after the type name: 0 nothing, 20111 a
    // precision and a scale, any other value one length.
    U16 CreateParamsID;
    SQLSMALLINT Nullable;         // NULLABLE
    SQLSMALLINT CaseSensitive;    // CASE_SENSITIVE
    SQLSMALLINT Searchable;       // SEARCHABLE
    S32 UnsignedAttribute;        // UNSIGNED_ATTRIBUTE
    SQLSMALLINT FixedPrecScale;   // FIXED_PREC_SCALE
    S32 AutoUniqueValue;          // AUTO_UNIQUE_VALUE
    const char* LocalTypeName;    // LOCAL_TYPE_NAME
    S32 MinimumScale;             // MINIMUM_SCALE
    S32 MaximumScale;             // MAXIMUM_SCALE
    SQLSMALLINT SqlDataType;      // SQL_DATA_TYPE (verbose type)
    S32 SqlDatetimeSub;           // SQL_DATETIME_SUB
    S32 NumPrecRadix;             // NUM_PREC_RADIX
    S32 IntervalPrecision;        // INTERVAL_PRECISION
};

constexpr U16 BASE_CREATE_PARAMS_NONE = 0;
constexpr U16 BASE_CREATE_PARAMS_PRECISION_SCALE = 20111;
constexpr U16 BASE_CREATE_PARAMS_LENGTH = 20110;
