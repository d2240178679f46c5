#include "baseconn.h"

#include "basediag.h"
#include "baseescape.h"

namespace {

UtStatus expandThroughConnection(void* context, UtReplaceString* text, U32 remaining,
                                 U16 escapeType, U16 function) {
    return static_cast<BaseConnection*>(context)->expandNativeEscape(text, remaining, escapeType,
                                                                    function);
}

}  // namespace

// A connection that does not know the engine's native SQL can rewrite no
// escape clause; the engine's connection overrides this.
UtStatus BaseConnection::expandNativeEscape(UtReplaceString*, U32, U16, U16) {
    addOdbcError(BASE_STATE_SYNTAX, 6022);
    return UTFAILURE;
}

UtStatus baseScanSql(BaseConnection* connection, const std::string& sql, bool expandEscapes,
                     BaseSqlString* out) {
    return baseScanSql(expandThroughConnection, connection, sql, expandEscapes, out);
}
