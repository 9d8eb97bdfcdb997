// The ebuddy plug-in's thread instance: names the eBuddy web messenger and
// its mobile messaging service (XMS) by the "e_" key/value pairs of a
// session's first message on TCP 110, UDP flows by the fixed sizes of their
// datagrams (one EbuddyUdpDpi per candidate flow), and web, TLS and RTMP
// traffic by host, server, user-agent and referer rules.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "framework/slow_inspector.h"
#include "zorv/inspector.h"

namespace zorv {

class FlowBuffer;

// The datagram sizes of the service's UDP flows.
bool IsEbuddyDatagramSize(uint64_t size);

class EbuddyInspector : public DeclaredPlugin<EbuddyInspector, SlowInspector> {
 public:
  static constexpr const char* kProtocols[] = {"EBUDDY", "EBUDYXMS"};
  enum : uint32_t { kEbuddy, kXms };
  static constexpr uint16_t kSessionPort = 110;
  // Pairs counted in the first bytes of a session.
  static constexpr uint64_t kPairWindow = 100;
  // Pairs that decide a session.
  static constexpr uint32_t kPairsNeeded = 3;
  // Originator packets waited for the pairs.
  static constexpr uint64_t kMaxWaitPackets = 3;
  // Stream bytes a session needs before it is looked at.
  static constexpr uint64_t kMinimumStream = 6;

  EbuddyInspector() = default;
  ~EbuddyInspector() override = default;

  // Drops the connections' chains.
  void OnUnbind() { ForgetConnections(); }

  // SlowInspector: a first datagram of one of the service's sizes.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // TCP 110: three "e_" pairs in the originator's first message.
  InspectFn InspectTcp;
  InspectFn PushEbuddy;
  InspectFn PushXms;

  // The session port, then any UDP port for the datagram sizes.
  // Accept admits a first datagram of the service's sizes only (20 to 388
  // bytes, IsEbuddyDatagramSize).
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(20, 388);
  static constexpr PortRule<EbuddyInspector> kPortRules[] = {
      {kTransportTcp, kSessionPort, PortCall<&EbuddyInspector::InspectTcp>},
      {kTransportUdp, 0},
  };
  // The third store of the rule table: the RTMP connect-command store, when
  // an RTMP plug-in publishes one.
  static constexpr ServiceStoreId kThirdStore{kModuleRtmp, kIfaceKeyValueRules};
  static const ServiceRule<EbuddyInspector> kServiceRules[];

  // The "e_key=value;" pairs that begin in [offset, limit) and end before it.
  static uint32_t CountPairs(const FlowBuffer& b, uint64_t offset, uint64_t limit);

  int32_t ebuddy_id() const { return protocol_id(kEbuddy); }
  int32_t xms_id() const { return protocol_id(kXms); }
};

// A UDP flow whose datagrams keep to the service's sizes, without one size
// repeating more than four times, for ten packets.
class EbuddyUdpDpi : public Inspector {
 public:
  static constexpr uint32_t kMaxRepeats = 4;
  static constexpr uint64_t kPacketsNeeded = 10;

  explicit EbuddyUdpDpi(int32_t id) : id_(id) {}
  InspectFn Inspect;

 private:
  int32_t id_;
  uint32_t repeats_ = 0;
  uint64_t previous_size_ = 0;
};

}  // namespace zorv
