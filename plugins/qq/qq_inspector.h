// The qq plug-in's thread instance: names QQ packets behind a two-byte
// length on TCP (ports 80, 443 and any other) and bare on UDP (8000, 8001
// and any other), learns the endpoint that opened a QQ UDP flow on every
// worker thread (kQqEndpointsEvent, 45 s), and hands requests to the
// service's web domains to an AutoReferer (kQqEvent) that also names the
// requests their pages cause on other hosts.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "framework/web/auto_referer.h"
#include "qq_ids.h"

namespace zorv {

class FlowBuffer;

class QQInspector : public DeclaredPlugin<QQInspector>, public RuleCallbacks<QQInspector> {
 public:
  static constexpr SyncEventId kEndpointEvent = kQqEndpointsEvent;
  static constexpr SyncEventId kRefererEvent = kQqEvent;
  static constexpr uint32_t kEndpointSeconds = 45;
  static constexpr uint32_t kRefererDepth = 5;
  static constexpr uint32_t kRefererSeconds = 30;
  // The service's main web domain and its messaging domain, in the order
  // their Host rules go in.
  static constexpr const char* kMainDomain = "*.qq.com";
  static constexpr const char* kMessagingDomain = "*.tencent.com";
  // The shortest QQ packet.
  static constexpr uint64_t kMinPacket = 20;
  // The single-message TCP form: 39 bytes, the first of them 39.
  static constexpr uint64_t kShortMessage = 39;

  static constexpr const char* kProtocols[] = {"QQ"};

  QQInspector() = default;
  ~QQInspector() override = default;

  // The serializations of both events.
  static bool OnInitPlugin();
  // The AutoReferer and its two Host rules, after the port rules.
  void OnBind();
  void OnUnbind();

  // Not a rule callback of this plug-in.
  InspectFn Inspect;
  // TCP: the direction's buffered bytes are one length-prefixed packet.
  InspectFn InspectTcp;
  // UDP: the direction's datagram is a packet; a named flow's opener is
  // learnt.
  InspectFn InspectUdp;
  // kQqEndpointsEvent on every worker thread: a learnt UDP rule for the
  // endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  // On TCP one whole packet behind its 16-bit length (itself included),
  // at least 22 bytes, or the 39-byte short message; a datagram is a packet
  // of at least 20 bytes tagged 00, 02, 03 or 04.
  static constexpr FirstDataTest kFirstDataTestTcp = FirstDataTest::Sizes(kMinPacket + 2, 0xFFFF);
  static constexpr FirstDataTest kFirstDataTestUdp = FirstDataTest::Sizes(kMinPacket).FirstBytes(0, 2, 3, 4);
  static constexpr PortRule<QQInspector> kPortRules[] = {
      {kTransportTcp, 80, PortCall<&QQInspector::InspectTcp>},
      {kTransportTcp, 443, PortCall<&QQInspector::InspectTcp>},
      {kTransportTcp, 0, PortCall<&QQInspector::InspectTcp>, kPriorityDefault, &kFirstDataTestTcp},
      {kTransportUdp, 8000, PortCall<&QQInspector::InspectUdp>},
      {kTransportUdp, 8001, PortCall<&QQInspector::InspectUdp>},
      {kTransportUdp, 0, PortCall<&QQInspector::InspectUdp>, kPriorityDefault, &kFirstDataTestUdp},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("QQInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<QQInspector> kEvents[] = {{kEndpointEvent, EventCall<&QQInspector::OnSyncEvent>}};
  // The referer learner's event, whose handler is the AutoReferer.
  static constexpr SyncEventId kClaimedEvents[] = {kRefererEvent};

  // The packet test of both transports on [off, off + len) of the buffer:
  // kDone a QQ packet, kMoreData a QQ packet that waits for the other
  // direction (or a tag 0x00 packet kept under watch), kNoMatch anything
  // else.
  // `direction_packets` counts the buffer's direction, `total` both.
  static uint32_t CheckPacket(const FlowBuffer& b, uint64_t off, uint64_t len, uint64_t direction_packets,
                              uint64_t total);

  int32_t ProtocolId() const { return protocol_id(); }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  void SetHostRules(bool add);

  lyx::intrusive_ptr<AutoReferer> referer_;
};

}  // namespace zorv
