// The nfs plug-in: ONC RPC calls (RFC 5531) to the NFS program (100003)
// or the MOUNT program (100005) on UDP and TCP port 2049 are NFS.  On TCP
// the record-marking word in front of the call is skipped.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class NfsInspector : public DeclaredPlugin<NfsInspector> {
 public:
  static constexpr uint16_t kPort = 2049;
  static constexpr uint32_t kNfsProgram = 100003;
  static constexpr uint32_t kMountProgram = 100005;

  static constexpr const char* kProtocols[] = {"NFS"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}, {kTransportUdp, kPort}};

  // The client's first call: kDone named, kMoreData while a TCP stream's
  // first bytes are still short of the program number, kNoMatch refused.
  InspectFn Inspect;

  int32_t nfs_id() const { return protocol_id(); }
};

}  // namespace zorv
