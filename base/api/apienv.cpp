// Environment attributes.
#include "apicall.h"
#include "baseenv.h"

extern "C" {

// Sets and reads environment attributes by running BaseEnv::setAttr or getAttr on the handle
// through BaseApiCall::run, which is told to expect an environment. Attribute checks and value
// formats are left to BaseEnv.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return BaseApiCall::run<BaseEnv>(env, SQL_HANDLE_ENV,
                                     [&](BaseEnv* e) { return e->setAttr(attribute, value, length); });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
    return BaseApiCall::run<BaseEnv>(env, SQL_HANDLE_ENV, [&](BaseEnv* e) {
        return e->getAttr(attribute, value, bufferLength, stringLength);
    });
}

}  // extern "C"
