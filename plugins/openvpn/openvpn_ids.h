// The identifiers of the openvpn plug-in's own replicated event.  Its
// broker module is kModuleOpenvpn (framework/module_ids.h): other plug-ins
// add the servers of VPN services they learn to its hosted IP and port
// rule store there.
#pragma once

#include "zorv/sync_event.h"

namespace zorv {

// The rule-use event of the hosted store.
inline constexpr SyncEventId kOpenvpnRulesEvent{110};

}  // namespace zorv
