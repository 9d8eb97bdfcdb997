// The ssh plug-in: SSH on any TCP port, recognised by the "SSH-" banner at
// the start of the stream.  The connection is then watched for a while: a
// packet whose IPv4 type-of-service byte carries the throughput bit (0x08,
// which scp and sftp clients set for bulk transfers) turns "SSH" into
// "SFTP".  The watcher reads the packet's lower-layer headers itself,
// bounded by the bytes captured in front of the TCP payload.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"

namespace zorv {

class AppStack;
class FlowBuffer;

class SshInspector : public DeclaredPlugin<SshInspector> {
 public:
  // Packets of a direction after which the watch ends.
  static constexpr uint64_t kWatchLimit = 20;
  static constexpr uint8_t kThroughputBit = 0x08;
  // The names of the lowest layers are looked up to find the IPv4 header.
  static constexpr const char* kProtocols[] = {"SSH", "ETH", "IP", "SFTP"};
  enum : uint32_t { kSsh, kEth, kIp, kSftp };
  // The banner opens with "SSH-" (compared as far as it has come).
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest{}.FirstBytes('S');
  // A refusal gives way to the port table's guess of SSH (22) or SFTP
  // (115): those ports' rows carry no test, the any-port row does (a
  // connection both match is tested by its port row's entry).
  static constexpr PortRule<SshInspector> kPortRules[] = {
      {kTransportTcp, 22},
      {kTransportTcp, 115},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };

  // kMoreData while the banner is incomplete, then what WatchTos answers;
  // kNoMatch for any other stream.
  InspectFn Inspect;
  // kMoreData (more bytes needed), kKeep (banner found) or kNoMatch.
  static uint32_t CheckBanner(const FlowBuffer& buffer);
  // The packet's type-of-service byte: SFTP (kDone), watch on (kKeep) or
  // the end of the watch (kDone).
  InspectFn WatchTos;
  // The packet's IPv4 header when the connection's lowest layer is
  // Ethernet or IP and the header lies wholly before the current layer;
  // else null.
  const uint8_t* FindIpv4Header(const AppStack& stack, const PktInfo& packet) const;
};

}  // namespace zorv
