// The engine allocates and frees pooled objects of its own (connections,
// rule stores) through the same pool words as the plug-ins: it compiles the
// framework's implementation into the engine library, hidden like every
// other engine-private symbol.
#include "../../framework/src/pool.cpp"
