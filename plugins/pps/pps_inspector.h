// The pps plug-in's thread instance: names the PPStream television
// service "PPS" by its UDP datagrams on any port, by HTTP rules for its
// hosts, client and pages, through an AutoReferer on its video site
// (kPpsReferersEvent) and by learning the address literals its redirect
// host sends clients to (kPpsHostsEvent: later requests to that Host are
// PPS for 30 s).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "zorv/inspector.h"
#include "zorv/lyx/string.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "framework/web/auto_referer.h"
#include "pps_ids.h"

namespace zorv {

class FlowBuffer;
struct FlowString;

class PPSInspector : public DeclaredPlugin<PPSInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PPS"};
  // The datagrams, on any UDP port; no form is shorter than 6 bytes.
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}};
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(6);
  static constexpr SyncEventId kHostEvent = kPpsHostsEvent;
  static constexpr SyncEventId kRefererEvent = kPpsReferersEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr uint32_t kRefererDepth = 1;
  // The redirect host whose Location targets are learnt.
  static constexpr const char* kRedirectHost = "vurl.pps.tv";
  // The longest learnt host: an IPv6 literal.
  static constexpr uint64_t kMaxLearntHost = 45;

  PPSInspector() = default;
  ~PPSInspector() override = default;

  // The serializations of the two events.
  static bool OnInitPlugin();
  // The AutoReferer and the 14 HTTP rules, after the UDP rule.
  void OnBind();
  void OnUnbind();

  // The UDP any-port rule: a PPS datagram of the current direction.
  InspectFn Inspect;
  InspectFn PushPps;
  // The client-update host: PPS when the GET URI holds "ppstream".
  InspectFn CheckUpdateUri;
  // The redirect host: PPS, and its answer's Location target is learnt
  // when the connection is followed.
  InspectFn OnRedirectHost;
  // kPpsHostsEvent on every worker thread: a Host rule for the address
  // literal.
  void OnSyncEvent(const void* payload, uint32_t size);
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("PPSInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<PPSInspector> kEvents[] = {{kHostEvent, EventCall<&PPSInspector::OnSyncEvent>}};
  // The referer learner's event, whose handler is the AutoReferer.
  static constexpr SyncEventId kClaimedEvents[] = {kRefererEvent};

  // The nine datagram forms over [from, from + n) of the buffer.
  static bool IsPpsDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);
  // The authority of a "http://" Location that names the redirect host
  // after the scheme; empty when any test fails.
  static lyx::string ExtractRedirectHost(const FlowString& location);

  int32_t ProtocolId() const { return protocol_id(); }
  AutoReferer* referer() const { return referer_.get(); }

 private:
  void SetHttpRules(bool add);

  lyx::intrusive_ptr<AutoReferer> referer_;
};

}  // namespace zorv
