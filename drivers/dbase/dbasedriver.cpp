// The dBASE driver library's entry for the framework: its connections are
// DbaseConnection objects.
#include "basedriver.h"
#include "dbaseconn.h"

BaseConnection* baseCreateConnection(BaseEnv* env) { return new DbaseConnection(env); }
