// BaseSqlString: the SQL text a statement prepares, after the escape
// clauses have been expanded: UTF-8, NUL-terminated, with the number of
// parameter markers found outside literals, quoted names and comments.
#pragma once

#include "utobject.h"

#include <string>

class BaseSqlString {
public:
    BaseSqlString() = default;
    BaseSqlString(std::string text, U32 parameterCount)
        : Text(std::move(text)), ParameterCount(parameterCount) {}

    const U8* getText() const { return reinterpret_cast<const U8*>(Text.c_str()); }
    U32 getLength() const { return static_cast<U32>(Text.size()); }
    U32 getParameterCount() const { return ParameterCount; }
    const std::string& getString() const { return Text; }

private:
    std::string Text;
    U32 ParameterCount = 0;
};
