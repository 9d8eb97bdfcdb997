// The h323 plug-in's thread instance: names H.323 signalling on TCP 1720
// (TPKT framing) and UDP 1719 (RAS), its H.225.0 and H.245 parts by their
// protocol identifiers and NetMeeting by its name, and learns the further
// channels of a call: where an endpoint writes its own IPv4 address and a
// port, rules for that channel reach every worker thread (event 27).  A
// learnt TCP channel is inspected again as H.323, a learnt UDP channel is
// RTP or RTCP.
#pragma once

#include <cstdint>

#include "h323_event.h"
#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "h323_ids.h"

namespace zorv {

class H323Inspector : public Inspector, public PluginImpl<H323Inspector> {
 public:
  static constexpr uint16_t kSignallingPort = 1720;  // TCP, Q.931 in TPKT
  static constexpr uint16_t kRasPort = 1719;         // UDP
  static constexpr SyncEventId kChannelEvent = kH323ChannelsEvent;
  // Learnt channels live this long in every thread's store.
  static constexpr uint32_t kLearntSeconds = 60;

  // Registers OnEndpointEvent as the handler of event 27.
  bool InitThread();
  // The identifiers; the rules on TCP 1720 and UDP 1719.
  void Initialize();
  void ExitThread();

  // The first packets of a connection on the port rules and of every
  // learnt TCP channel: 1 while fewer than 5 bytes are held, 0x40 for TCP
  // without a TPKT start, else H323 and what the payload shows; with
  // following, the connection's channels are learnt from then on.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The callbacks of the learnt rules, by kind.
  uint32_t ClassifyMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t ClassifyNetMeetingMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t ClassifyNetMeetingSignalling(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn);
  // Event 27 on every worker thread: the rule of one learnt channel.
  void OnEndpointEvent(const void* payload, uint32_t size);

  // The callback of a kind's rule; empty for an unknown kind.
  InspectorCallback KindCallback(int32_t kind);

  int32_t h323_id() const { return h323_id_; }
  int32_t netmeeting_id() const { return netmeeting_id_; }

 private:
  int32_t h323_id_ = 0;
  int32_t h225_id_ = 0;
  int32_t h245_id_ = 0;
  int32_t rtp_id_ = 0;
  int32_t rtcp_id_ = 0;
  int32_t netmeeting_id_ = 0;
};

bool InitH323Plugin();

}  // namespace zorv
