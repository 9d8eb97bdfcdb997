#include "sap_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/inspector_callback.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kApsGreeting[] = "aps";
constexpr uint64_t kApsLength = 3;
constexpr char kIor[] = "IOR:";
// The server's IOR answer is awaited while it holds at most this much, for
// a few of its packets.
constexpr uint64_t kIorWaitBytes = 4;
constexpr uint64_t kIorWaitPackets = 4;
constexpr uint8_t kSybaseLogin = 2;
constexpr uint16_t kSybaseClientHeaders[] = {0x0F01, 0x0201};
constexpr uint16_t kSybaseServerHeader = 0x0401;

// The unread data of the packet's direction.
uint64_t UnreadStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
}

uint32_t Named(lyx::intrusive_ptr<Conn>& conn, int32_t id) {
  conn->app_stack.PushUnlessTop(id);
  return kDone;
}

}  // namespace

bool SapInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kMaxdbEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t SapInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SapInspector::MatchMarkedFrame(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsMarkedFrame(b, UnreadStart(b)) ? Named(conn, protocol_id(kNetweaver)) : kNoMatch;
}

uint32_t SapInspector::MatchMessageServer(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsMessageServerFrame(b, UnreadStart(b)) ? Named(conn, protocol_id(kNetweaver)) : kNoMatch;
}

uint32_t SapInspector::MatchIor(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  const uint64_t size = b.Size();
  if ((conn->GetDirection() & 1) == 0)
    return size == kApsLength && b.Compare(start, kApsGreeting, kApsLength) == 0 ? kMoreData : kNoMatch;
  if (conn->buffers[0].PacketCount() == 0) return kNoMatch;
  if (size <= kIorWaitBytes) {
    // A server that never sends more is not waited for forever.
    if (b.PacketCount() > kIorWaitPackets) return kNoMatch;
    b.Sync();
    return kMoreData;
  }
  if (size >= 8 && b.GetUInt32(start) < size && b.Compare(start + 4, kIor, 4) == 0) return Named(conn, protocol_id(kBobiedge));
  return kNoMatch;
}

uint32_t SapInspector::MatchGiop(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsBusinessObjectsGiop(b, UnreadStart(b)) ? Named(conn, protocol_id(kBobiedge)) : kNoMatch;
}

uint32_t SapInspector::MatchMaxdb(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || (conn->GetDirection() & 1) != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!IsMaxdbPacket(b, UnreadStart(b))) return kNoMatch;
  // Client data: the packet goes to the server.
  PostMaxdbEndpoint(tuple.dst, tuple.dport);
  return Named(conn, protocol_id(kMaxdb));
}

uint32_t SapInspector::MatchSybase(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = UnreadStart(b);
  if ((conn->GetDirection() & 1) == 0) {
    if (b.read_position == 0 && at < b.End() && b.At(at) == kSybaseLogin) return kMoreData;
    bool header = false;
    for (uint16_t first : kSybaseClientHeaders) header = header || IsSybaseHeader(b, at, first);
    if (!header) return kNoMatch;
  } else if (conn->buffers[0].PacketCount() == 0 || !IsSybaseHeader(b, at, kSybaseServerHeader)) {
    return kNoMatch;
  }
  if (conn->buffers[0].PacketCount() + conn->buffers[1].PacketCount() < 2) return kMoreData;
  return Named(conn, protocol_id(kSybase));
}

uint32_t SapInspector::PushSap(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id(kSap));
  return kDone;
}

uint32_t SapInspector::ClassifyMaxdb(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  return Named(conn, protocol_id(kMaxdb));
}

void SapInspector::PostMaxdbEndpoint(const IpAddr& address, uint16_t port) {
  // An unspecified address or port 0 would become an "any" rule.
  if (!IsLearnableEndpoint(address, port)) return;
  Endpoint server;
  server.address = address;
  server.port = port;
  server.transport = kTransportTcp;
  PostSyncEvent(kMaxdbEvent, &server, sizeof server);
}

void SapInspector::OnMaxdbEndpoint(const void* payload, uint32_t size) {
  AddLearntEndpointRules(PublishedIpPortRules(), payload, size, kTransportTcp,
                         InspectorCallback::Bind<&SapInspector::ClassifyMaxdb>(this), kMaxdbEvent, kLearntSeconds,
                         kExpiryRenewOnUse);
}

}  // namespace zorv
