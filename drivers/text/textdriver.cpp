// The text driver library's entry for the framework: its connections are
// TextConnection objects.
#include "basedriver.h"
#include "textconn.h"

BaseConnection* baseCreateConnection(BaseEnv* env) { return new TextConnection(env); }
