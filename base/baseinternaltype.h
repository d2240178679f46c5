// InternalType: the numbers that tag the bytes of a value inside the driver.
// They are stored in files and exchanged between the ODBC layer, the engine
// and the format drivers, so each number is fixed; 18 is not assigned.
#pragma once

#include "utobject.h"

enum InternalType : U16 {
    INTERNAL_TYPE_RAW = 0,         // uninterpreted bytes
    INTERNAL_TYPE_STRING = 1,      // UTF-8 characters, not NUL-terminated
    INTERNAL_TYPE_BIT1 = 2,        // one byte, 0 or 1
    INTERNAL_TYPE_S8 = 3,
    INTERNAL_TYPE_U8 = 4,
    INTERNAL_TYPE_S16 = 5,
    INTERNAL_TYPE_U16 = 6,
    INTERNAL_TYPE_S32 = 7,
    INTERNAL_TYPE_U32 = 8,
    INTERNAL_TYPE_S64 = 9,
    INTERNAL_TYPE_U64 = 10,
    INTERNAL_TYPE_BCD = 11,        // packed decimal; precision and scale from the column
    INTERNAL_TYPE_DECSTRUCT = 12,  // the engine's decimal record
    INTERNAL_TYPE_F32 = 13,
    INTERNAL_TYPE_F64 = 14,
    INTERNAL_TYPE_DATE = 15,       // SQL_DATE_STRUCT
    INTERNAL_TYPE_TIME = 16,       // SQL_TIME_STRUCT
    INTERNAL_TYPE_TIMESTAMP = 17,  // SQL_TIMESTAMP_STRUCT
    INTERNAL_TYPE_WCHAR = 19,
    INTERNAL_TYPE_GUID = 20,       // SQLGUID
    INTERNAL_TYPE_UCS2 = 21,
    INTERNAL_TYPE_UTF8 = 22,
};
