// Process-wide registry of protocol names.
#pragma once

#include "zorv/api.h"

namespace zorv {

// Registers an upper-case name of at most 8 characters.  Registering a
// name again is not an error: every plug-in asking for "TCP" gets one id.
MURB_API bool RegisterProtocol(const char* name);
// The id of a registered name, 0 when unregistered.
MURB_API int GetProtocolId(const char* name);
// The name of an id, null when unknown.
MURB_API const char* GetProtocolName(int id);

}  // namespace zorv
