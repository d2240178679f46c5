// The one function a format driver's library defines for the framework:
// the connection class of that driver, made for a new connection handle.
// It returns null when memory runs out.
#pragma once

class BaseEnv;
class BaseConnection;

BaseConnection* baseCreateConnection(BaseEnv* env);
