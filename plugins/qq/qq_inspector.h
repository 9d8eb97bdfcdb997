// The qq plug-in's thread instance: names QQ packets behind a two-byte
// length on TCP (ports 80, 443 and any other) and bare on UDP (8000, 8001
// and any other), learns the endpoint that opened a QQ UDP flow on every
// worker thread (event 52, 45 s), and hands requests to the service's web
// domains to an AutoReferer (event 53) that also names the requests their
// pages cause on other hosts.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "framework/web/auto_referer.h"
#include "qq_ids.h"

namespace zorv {

class FlowBuffer;

class QQInspector : public Inspector, public PluginImpl<QQInspector>, public RuleCallbacks<QQInspector> {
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

  QQInspector() = default;
  ~QQInspector() override = default;

  // Registers the handler of event 52.
  bool InitThread();
  // The AutoReferer, the six port rules and the two Host rules.
  void Initialize();
  void ExitThread();

  // Not a rule callback of this plug-in.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // TCP: the direction's buffered bytes are one length-prefixed packet.
  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // UDP: the direction's datagram is a packet; a named flow's opener is
  // learnt.
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Event 52 on every worker thread: a learnt UDP rule for the endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  // The packet test of both transports on [off, off + len) of the buffer:
  // 0x80 a QQ packet, 1 a QQ packet that waits for the other direction (or
  // a tag 0x00 packet kept under watch), 0x40 anything else.
  // `direction_packets` counts the buffer's direction, `total` both.
  static uint32_t CheckPacket(const FlowBuffer& b, uint64_t off, uint64_t len, uint64_t direction_packets,
                              uint64_t total);

  int32_t ProtocolId() const { return qq_id_; }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  void SetHostRules(bool add);

  int32_t qq_id_ = 0;
  PortRuleBinding tcp_rules_;
  PortRuleBinding udp_rules_;
  lyx::intrusive_ptr<AutoReferer> referer_;
};

bool InitQqPlugin();

}  // namespace zorv
