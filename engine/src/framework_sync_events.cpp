// The rule stores post the uses of replicated learnt rules like any
// plug-in: the engine compiles the framework's posting code into the engine
// library, hidden like every other engine-private symbol.
#include "../../framework/src/sync_events.cpp"
