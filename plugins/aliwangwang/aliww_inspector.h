// The aliwangwang plug-in's thread instance: names AliWangWang, the
// messenger of Taobao and Alibaba, by its tagged, length-prefixed packets
// (TCP 16000, 443 and any port; UDP 19000 and any port), by its '~' UDP
// conversations whose session identifiers agree between the directions
// (one AliwwUdpDpi per candidate flow), and its web traffic by Host rules
// and by User-Agent rules that look at the request's Host.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/slow_inspector.h"
#include "zorv/inspector.h"

namespace zorv {

class FlowBuffer;

// The messenger's packet framing at `start` with n contiguous bytes: one of
// the three tags with its length field; tag 0x33 only on TCP.
bool IsAliwwPacket(const FlowBuffer& b, uint64_t start, uint64_t n, bool tcp);

// Which service a Host names by its registrable domain: 1 the marketplace,
// 2 the group, 0 neither.  `host` is a window of a flow buffer.
enum class AliwwSite { kNone, kTaobao, kAlibaba };
AliwwSite SiteOfHost(const FlowBuffer& b, uint64_t start, uint64_t length);

class AliwwInspector : public DeclaredPlugin<AliwwInspector, SlowInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ALIWW", "ALIBABA", "TAOBAO"};
  enum : uint32_t { kAliww, kAlibaba, kTaobao };
  static constexpr uint16_t kTcpPort = 16000;
  static constexpr uint16_t kTlsPort = 443;
  static constexpr uint16_t kUdpPort = 19000;
  // The shortest '~' conversation datagram.
  static constexpr uint64_t kConversationMinimum = 24;
  static constexpr uint8_t kConversationTag = 0x7E;

  AliwwInspector() = default;
  ~AliwwInspector() override = default;

  // Drops the connections' chains.
  void OnUnbind() { ForgetConnections(); }

  // SlowInspector: a first datagram of at least 24 bytes starting with '~'.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // Two packets in the messenger's framing.
  InspectFn InspectPacket;
  // A client User-Agent: TAOBAO or ALIBABA by the Host, then ALIWW.
  InspectFn InspectUserAgent;
  // Host rules: the service, then ALIWW.
  InspectFn PushAlibaba;
  InspectFn PushTaobao;

  // A first datagram of at least 24 bytes that opens with '~' (Accept).
  static constexpr FirstDataTest kFirstDataTest =
      FirstDataTest::Sizes(kConversationMinimum).FirstBytes(kConversationTag);
  // InspectPacket's first data is one whole packet of a framing: its tag,
  // its header and at most a 16-bit length after it; tag 0x33 (16-byte
  // header) only on TCP.
  static constexpr FirstDataTest kFirstDataTestPacketTcp =
      FirstDataTest::Sizes(16, 24 + 0xFFFF).FirstBytes(0x33, 0x88, 0x8F);
  static constexpr FirstDataTest kFirstDataTestPacketUdp = FirstDataTest::Sizes(24, 24 + 0xFFFF).FirstBytes(0x88, 0x8F);
  // The framed packets on their ports and any port, then the '~'
  // conversations of any UDP port.
  static constexpr PortRule<AliwwInspector> kPortRules[] = {
      {kTransportTcp, kTcpPort, PortCall<&AliwwInspector::InspectPacket>},
      {kTransportTcp, kTlsPort, PortCall<&AliwwInspector::InspectPacket>},
      {kTransportTcp, 0, PortCall<&AliwwInspector::InspectPacket>, kPriorityDefault, &kFirstDataTestPacketTcp},
      {kTransportUdp, kUdpPort, PortCall<&AliwwInspector::InspectPacket>},
      {kTransportUdp, 0, PortCall<&AliwwInspector::InspectPacket>, kPriorityDefault, &kFirstDataTestPacketUdp},
      {kTransportUdp, 0},
  };
  static const ServiceRule<AliwwInspector> kServiceRules[];

  int32_t aliww_id() const { return protocol_id(kAliww); }
  int32_t alibaba_id() const { return protocol_id(kAlibaba); }
  int32_t taobao_id() const { return protocol_id(kTaobao); }
};

// The '~' conversation of one UDP flow: the opening datagram's session
// identifier and conversation number, the reply's identifier, and a later
// datagram that agrees with both.
class AliwwUdpDpi : public Inspector {
 public:
  // Datagrams after which an unconfirmed conversation is given up.
  static constexpr uint16_t kMaxDatagrams = 4;

  explicit AliwwUdpDpi(int32_t id) : id_(id) {}
  InspectFn Inspect;

 private:
  int32_t id_;
  uint32_t session_[2] = {0, 0};  // by direction, 0 until seen
  uint16_t conversation_ = 0;
  uint16_t datagrams_ = 0;
};

}  // namespace zorv
