// The nfs plug-in: ONC RPC calls (RFC 5531) to the NFS program (100003)
// or the MOUNT program (100005) on UDP and TCP port 2049 are NFS.  On TCP
// the record-marking word in front of the call is skipped.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/plugin.h"

namespace zorv {

class NfsInspector : public Inspector, public PluginImpl<NfsInspector> {
 public:
  static constexpr uint16_t kPort = 2049;
  static constexpr uint32_t kNfsProgram = 100003;
  static constexpr uint32_t kMountProgram = 100005;

  // Adds the TCP and UDP port rules.
  void Initialize();
  // Removes them.
  void ExitThread();

  // The client's first call: 0x80 named, 1 while a TCP stream's first
  // bytes are still short of the program number, 0x40 refused.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t nfs_id() const { return nfs_id_; }

 private:
  int32_t nfs_id_ = 0;
  IpPortRuleStore* port_rules_ = nullptr;
};

bool InitNfsPlugin();

}  // namespace zorv
