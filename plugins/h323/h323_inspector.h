// The h323 plug-in's thread instance: names H.323 signalling on TCP 1720
// (TPKT framing) and UDP 1719 (RAS), its H.225.0 and H.245 parts by their
// protocol identifiers and NetMeeting by its name, and learns the further
// channels of a call: where an endpoint writes its own IPv4 address and a
// port, rules for that channel reach every worker thread
// (kH323ChannelsEvent).  A
// learnt TCP channel is inspected again as H.323, a learnt UDP channel is
// RTP or RTCP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "h323_event.h"
#include "zorv/inspector_callback.h"
#include "zorv/sync_event.h"
#include "h323_ids.h"

namespace zorv {

class H323Inspector : public DeclaredPlugin<H323Inspector> {
 public:
  static constexpr const char* kProtocols[] = {"H323", "H225", "H245", "RTP", "RTCP", "NETMEETG"};
  enum : uint32_t { kH323, kH225, kH245, kRtp, kRtcp, kNetMeetg };
  static constexpr uint16_t kSignallingPort = 1720;  // TCP, Q.931 in TPKT
  static constexpr uint16_t kRasPort = 1719;         // UDP
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kSignallingPort}, {kTransportUdp, kRasPort}};
  static constexpr SyncEventId kChannelEvent = kH323ChannelsEvent;
  // Learnt channels live this long in every thread's store.
  static constexpr uint32_t kLearntSeconds = 60;

  // The serialisers of kChannelEvent.
  static bool OnInitPlugin();
  // The warning when the handler cannot be installed.
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("H323Inspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;

  // The first packets of a connection on the port rules and of every
  // learnt TCP channel: kMoreData while fewer than 5 bytes are held,
  // kNoMatch for TCP without a TPKT start, else H323 and what the payload
  // shows; with following, the connection's channels are learnt from then
  // on.
  InspectFn Inspect;
  // The callbacks of the learnt rules, by kind.
  InspectFn ClassifyMedia;
  InspectFn ClassifyNetMeetingMedia;
  InspectFn ClassifyNetMeetingSignalling;
  // kChannelEvent on every worker thread: the rule of one learnt channel.
  void OnEndpointEvent(const void* payload, uint32_t size);

  static constexpr EventRow<H323Inspector> kEvents[] = {{kChannelEvent, EventCall<&H323Inspector::OnEndpointEvent>}};

  // The callback of a kind's rule; empty for an unknown kind.
  InspectorCallback KindCallback(int32_t kind);

  int32_t h323_id() const { return protocol_id(kH323); }
  int32_t netmeeting_id() const { return protocol_id(kNetMeetg); }
};

}  // namespace zorv
