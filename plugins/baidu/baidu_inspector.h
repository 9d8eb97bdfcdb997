// The baidu plug-in's thread instance: names the search portal and its
// family of web and mobile services BAIDU by their host names and user
// agents, and its instant messenger BAIDUHI by the first bytes a client
// sends over TCP and by two datagram shapes over UDP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class BaiduInspector : public DeclaredPlugin<BaiduInspector>, public RuleCallbacks<BaiduInspector> {
 public:
  static constexpr const char* kProtocols[] = {"BAIDU", "BAIDUHI"};
  enum : uint32_t { kBaidu, kMessenger };

  // Every rule names its own member; Inspect itself claims nothing.
  InspectFn Inspect;
  // BAIDUHI pushed and made current, whatever the top is; always kDone.
  InspectFn PushMessenger;

  // The client's TCP stream opening with 00 00 01 00 "1VMI", a free byte
  // and three zero bytes (kMoreData, the bytes kept, while fewer than 12
  // are buffered and they agree with it so far).
  InspectFn InspectVmiStream;
  // The client's TCP stream opening with 03 00 05 00 and four zero bytes,
  // decided once more than 32 bytes are buffered (kept until then while
  // they agree with it).
  InspectFn InspectTcpHeader;
  // A first client datagram of exactly 100 bytes, then a datagram opening
  // with 80 and seven zero bytes.
  InspectFn InspectUdpFollowUp;
  // A datagram of at least 32 bytes with the messenger's header.
  InspectFn InspectUdpHeader;

  // The tests of the signatures on bytes from `from` (n of them buffered
  // contiguously).
  static bool IsVmiOpening(const FlowBuffer& b, uint64_t from, uint64_t n);
  // Whether n bytes (fewer than an opening) agree with the opening so far:
  // only then are they kept and waited on.
  static bool CouldOpenVmi(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool CouldOpenTcpHeader(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool IsTcpHeaderOpening(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool IsFollowUpDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool IsHeaderDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);

  // What each first call refuses at once (the server's TCP data always):
  // a stream that does not open with the opening's first byte, a first
  // datagram of other than 100 bytes, a header datagram under 32 bytes or
  // not opening with 01.
  static constexpr FirstDataTest kVmiStreamTest = FirstDataTest::Sizes(1).FirstBytes(0x00);
  static constexpr FirstDataTest kTcpHeaderTest = FirstDataTest::Sizes(1).FirstBytes(0x03);
  static constexpr FirstDataTest kUdpFollowUpTest = FirstDataTest::Sizes(100, 100);
  static constexpr FirstDataTest kUdpHeaderTest = FirstDataTest::Sizes(32).FirstBytes(0x01);
  static constexpr PortRule<BaiduInspector> kPortRules[] = {
      {kTransportTcp, 1863, PortCall<&BaiduInspector::InspectVmiStream>},
      {kTransportTcp, 0, PortCall<&BaiduInspector::InspectVmiStream>, kPriorityDefault, &kVmiStreamTest},
      {kTransportTcp, 0, PortCall<&BaiduInspector::InspectTcpHeader>, kPriorityDefault, &kTcpHeaderTest},
      {kTransportUdp, 0, PortCall<&BaiduInspector::InspectUdpFollowUp>, kPriorityDefault, &kUdpFollowUpTest},
      {kTransportUdp, 0, PortCall<&BaiduInspector::InspectUdpHeader>, kPriorityDefault, &kUdpHeaderTest},
  };

  // The portal's hosts and its applications' user agents
  // (baidu_rules.cpp).
  static const ServiceRule<BaiduInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(kBaidu); }
  int32_t messenger_id() const { return protocol_id(kMessenger); }
};

}  // namespace zorv
