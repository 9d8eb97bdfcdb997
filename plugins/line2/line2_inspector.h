// The line2 plug-in's thread instance: names the second-line calling
// application LINE2 by its framed signalling on TCP 443 (messages that
// begin FF A5 00), its connectivity probe on TCP and UDP 5055, and its web
// host by HTTP Host and TLS server name; the media endpoint that the
// server's reply to the client's first message names goes to every worker
// thread as kLine2MediaEvent and becomes a UDP and a TCP rule for 10 s.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/sync_serializers.h"
#include "line2_ids.h"

namespace zorv {

class FlowBuffer;

// A message header at `s`: the magic FF A5 00, the little-endian 32-bit
// length at s + 7 (at most `max_length`, or exactly it when `exact`) and
// the marker 0 or '#' at s + 11.
bool IsLine2Header(const FlowBuffer& b, uint64_t s, uint32_t max_length, bool exact);

// The media endpoint of a server reply at `s` (372 bytes at least): the
// address bytes at s + 92 and the port at s + 104 must also stand as text
// at s + 28 ("%u.%u.%u.%u") and s + 96 (":%u"); false otherwise, or when
// the endpoint could not name one host.
bool ReadLine2MediaEndpoint(const FlowBuffer& b, uint64_t s, Endpoint* media);

class Line2Inspector : public DeclaredPlugin<Line2Inspector> {
 public:
  static constexpr const char* kProtocols[] = {"LINE2"};

  static constexpr SyncEventId kMediaEvent = kLine2MediaEvent;
  static constexpr uint32_t kMediaSeconds = 10;
  static constexpr uint64_t kMinimumMessage = 12;
  static constexpr uint64_t kReplySize = 372;
  static constexpr uint32_t kMaxFirstLength = 4096;
  static constexpr uint32_t kReplyLength = 360;
  static constexpr uint16_t kSignallingPort = 443;
  static constexpr uint16_t kProbePort = 5055;

  // The media event's wire form.
  static bool OnInitPlugin();

  // The client's first message on TCP 443.
  InspectFn Inspect;
  // The server's reply, armed by Inspect.
  InspectFn InspectReply;
  // The connectivity probe on TCP and UDP 5055.
  InspectFn InspectProbe;
  // LINE2 unless it is the top already; kDone.
  InspectFn PushLine2;

  // kMediaEvent on every worker thread: a UDP and a TCP rule for the
  // endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  static constexpr PortRule<Line2Inspector> kPortRules[] = {
      {kTransportTcp, kSignallingPort},
      {kTransportTcp, kProbePort, PortCall<&Line2Inspector::InspectProbe>},
      {kTransportUdp, kProbePort, PortCall<&Line2Inspector::InspectProbe>},
  };
  static constexpr ServiceRule<Line2Inspector> kServiceRules[] = {
      {StoreHttp | StoreTls, "Host", "*.line2.com", ServiceCall<&Line2Inspector::PushLine2>},
      ServiceRuleEnd<Line2Inspector>(),
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("Line2Inspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register sync event";
  static constexpr EventRow<Line2Inspector> kEvents[] = {{kMediaEvent, EventCall<&Line2Inspector::OnSyncEvent>}};

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
