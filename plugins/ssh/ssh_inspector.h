// The ssh plug-in: SSH on any TCP port, recognised by the "SSH-" banner at
// the start of the stream.  The connection is then watched for a while: a
// packet whose IPv4 type-of-service byte carries the throughput bit (0x08,
// which scp and sftp clients set for bulk transfers) turns "SSH" into
// "SFTP".  The watcher reads the packet's lower-layer headers itself,
// bounded by the bytes captured in front of the TCP payload.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/port_rule_binding.h"
#include "framework/plugin.h"

namespace zorv {

class AppStack;
class FlowBuffer;

class SshInspector : public Inspector, public PluginImpl<SshInspector> {
 public:
  static constexpr uint16_t kPorts[] = {22, 0};
  // Packets of a direction after which the watch ends.
  static constexpr uint64_t kWatchLimit = 20;
  static constexpr uint8_t kThroughputBit = 0x08;

  // Protocol identifiers and the two TCP rules.
  void Initialize();
  // Takes the rules out.
  void ExitThread();

  // 1 while the banner is incomplete, then what WatchTos answers; 0x40
  // for any other stream.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // 1 (more bytes needed), 2 (banner found) or 0x40.
  static uint32_t CheckBanner(const FlowBuffer& buffer);
  // The packet's type-of-service byte: SFTP (0x80), watch on (2) or the
  // end of the watch (0x80).
  uint32_t WatchTos(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The packet's IPv4 header when the connection's lowest layer is
  // Ethernet or IP and the header lies wholly before the current layer;
  // else null.
  const uint8_t* FindIpv4Header(const AppStack& stack, const PktInfo& packet) const;

  int32_t ssh_id() const { return ssh_id_; }
  int32_t sftp_id() const { return sftp_id_; }

 private:
  int32_t ssh_id_ = 0;
  int32_t eth_id_ = 0;
  int32_t ip_id_ = 0;
  int32_t sftp_id_ = 0;
  PortRuleBinding port_rules_;
};

bool InitSshPlugin();

}  // namespace zorv
