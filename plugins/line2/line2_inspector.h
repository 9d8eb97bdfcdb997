// The line2 plug-in's thread instance: names the second-line calling
// application LINE2 by its framed signalling on TCP 443 (messages that
// begin FF A5 00), its connectivity probe on TCP and UDP 5055, and its web
// host by HTTP Host and TLS server name; the media endpoint that the
// server's reply to the client's first message names goes to every worker
// thread as event 39 and becomes a UDP and a TCP rule for 10 s.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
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

class Line2Inspector : public Inspector, public PluginImpl<Line2Inspector>, public RuleCallbacks<Line2Inspector> {
 public:
  static constexpr SyncEventId kMediaEvent = kLine2MediaEvent;
  static constexpr uint32_t kMediaSeconds = 10;
  static constexpr uint64_t kMinimumMessage = 12;
  static constexpr uint64_t kReplySize = 372;
  static constexpr uint32_t kMaxFirstLength = 4096;
  static constexpr uint32_t kReplyLength = 360;

  bool InitThread();
  void Initialize();
  void ExitThread();

  // The client's first message on TCP 443.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The server's reply, armed by Inspect.
  uint32_t InspectReply(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The connectivity probe on TCP and UDP 5055.
  uint32_t InspectProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // LINE2 unless it is the top already; 0x80.
  uint32_t PushLine2(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Event 39 on every worker thread: a UDP and a TCP rule for the endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return line2_id_; }

 private:
  PortRuleBinding signalling_rules_;
  PortRuleBinding probe_rules_;

  int32_t line2_id_ = 0;
  ServiceRuleStores stores_;
};

extern const ServiceRule<Line2Inspector> kLine2Rules[];

bool InitLine2Plugin();

}  // namespace zorv
