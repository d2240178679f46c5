// BaseDataValue: a plain description of one value the ODBC layer hands to
// the engine (updateColumn): where its bytes are, how many, of which
// internal type, or that it is NULL. It owns nothing; the bytes stay the
// caller's for the duration of the call.
#pragma once

#include "baseinternaltype.h"

struct BaseDataValue {
    const void* Buffer = nullptr;
    U32 Length = 0;
    InternalType Type = INTERNAL_TYPE_RAW;
    bool IsNull = false;
};
