#include "baseconn.h"

#include "basediag.h"

// A connection that does not know the engine's native SQL can rewrite no
// escape clause; the engine's connection overrides this.
UtStatus BaseConnection::expandNativeEscape(UtReplaceString*, U32, U16, U16)
{
    addOdbcError(BASE_STATE_SYNTAX, 6022);
    return UTFAILURE;
}
