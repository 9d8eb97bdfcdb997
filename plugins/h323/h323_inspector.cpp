#include "h323_inspector.h"

#include "h323_follower.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

// A length octet 6 and the first five octets of the protocol identifiers
// 0.0.8.2250.0 (H.225.0) and 0.0.8.245.0 (H.245), without the version.
constexpr uint8_t kH225Identifier[] = {0x06, 0x00, 0x08, 0x91, 0x4A, 0x00};
constexpr uint8_t kH245Identifier[] = {0x06, 0x00, 0x08, 0x81, 0x75, 0x00};
constexpr char kNetMeeting[] = "NetMeeting";
constexpr uint64_t kNetMeetingLength = sizeof kNetMeeting - 1;

// Fewer bytes are not looked at.
constexpr uint64_t kMinBytes = 5;
// H.225.0 is looked for beyond the TPKT header and the Q.931 start, H.245
// beyond the TPKT header, each in more bytes than the place it starts at.
constexpr uint64_t kH225From = 8;
constexpr uint64_t kH225MinBytes = 15;
constexpr uint64_t kH245From = 4;
constexpr uint64_t kH245MinBytes = 11;
constexpr uint8_t kTpktVersion = 3;

bool Contains(const FlowBuffer& b, uint64_t from, const void* bytes, uint64_t n) {
  return b.Find(from, bytes, n, b.End()) < b.End();
}

}  // namespace

bool H323Inspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kChannelEvent, &H323EventWireSize, &SerializeH323Event,
                                                         &H323EventHostSize, &DeserializeH323Event);
}

uint32_t H323Inspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t first = b.Begin();
  const uint64_t n = b.End() - first;
  if (!b.FindSegment(b.read_position) || n < kMinBytes) {
    if (!b.Sync()) {
      conn->app_stack.ResetCurrent(protocol_id(kH323));
      return kNoMatch;
    }
    return kMoreData;
  }
  if (tuple.proto == kTransportTcp && (b.At(first) != kTpktVersion || b.At(first + 1) != 0)) {
    conn->app_stack.ResetCurrent(protocol_id(kH323));
    return kNoMatch;
  }
  AppStack& stack = conn->app_stack;
  stack.Push(protocol_id(kH323), true);
  if (n >= kH225MinBytes && Contains(b, first + kH225From, kH225Identifier, sizeof kH225Identifier))
    stack.Push(protocol_id(kH225), true);
  else if (n >= kH245MinBytes && Contains(b, first + kH245From, kH245Identifier, sizeof kH245Identifier))
    stack.Push(protocol_id(kH245), true);
  if (Contains(b, first, kNetMeeting, kNetMeetingLength)) stack.Push(protocol_id(kNetMeetg), true);

  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  lyx::intrusive_ptr<H323Follower> follower(new (kLocalPool) H323Follower(this));
  if (!follower) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback(follower.get()), Inspector::Data);
  return follower->Inspect(parent, packet, tuple, conn);
}

uint32_t H323Inspector::ClassifyMedia(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(tuple.sport % 2 == 0 ? kRtp : kRtcp), true);
  return kDone;
}

uint32_t H323Inspector::ClassifyNetMeetingMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                lyx::intrusive_ptr<Conn>& conn) {
  ClassifyMedia(parent, packet, tuple, conn);
  if (conn) conn->app_stack.Push(protocol_id(kNetMeetg), true);
  return kDone;
}

uint32_t H323Inspector::ClassifyNetMeetingSignalling(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                     lyx::intrusive_ptr<Conn>& conn) {
  const uint32_t r = Inspect(parent, packet, tuple, conn);
  if ((r == kDone || r == kKeepFollow) && conn) conn->app_stack.PushUnlessTop(protocol_id(kNetMeetg));
  return r;
}

InspectorCallback H323Inspector::KindCallback(int32_t kind) {
  switch (kind) {
    case kH323Signalling:
      return InspectorCallback(static_cast<Inspector*>(this));
    case kH323Media:
      return InspectorCallback::Bind<&H323Inspector::ClassifyMedia>(this);
    case kH323NetMeetingMedia:
      return InspectorCallback::Bind<&H323Inspector::ClassifyNetMeetingMedia>(this);
    case kH323NetMeetingSignalling:
      return InspectorCallback::Bind<&H323Inspector::ClassifyNetMeetingSignalling>(this);
    default:
      return {};
  }
}

void H323Inspector::OnEndpointEvent(const void* payload, uint32_t size) {
  // Only one whole record, of a known kind on that kind's transport: a
  // payload from another engine instance is checked like packet content.
  if (!payload || size != sizeof(H323EndpointEvent)) return;
  const auto* event = static_cast<const H323EndpointEvent*>(payload);
  const InspectorCallback callback = KindCallback(event->kind);
  if (callback.empty() || event->endpoint.transport != H323KindTransport(event->kind)) return;
  AddLearntRule(PublishedIpPortRules(), event->endpoint.transport, callback, event->endpoint.address,
                event->endpoint.port, kChannelEvent, kLearntSeconds, kExpiryFixed);
}

}  // namespace zorv
