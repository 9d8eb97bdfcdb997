#include "iperf_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"

namespace zorv::iperf {

namespace {

// The 12-byte datagram header before a UDP client header.
constexpr uint64_t kDatagramHeader = 12;
constexpr char kUdpParameters[] = "{\"udp\":true";
constexpr uint64_t kUdpParametersLength = sizeof kUdpParameters - 1;
// The rate callbacks measure over this many packets of the direction.
constexpr uint64_t kMeasuredPackets = 5;

uint64_t ReadPosition(const FlowBuffer& b) { return b.read_position < b.Begin() ? b.Begin() : b.read_position; }
uint64_t Unread(const FlowBuffer& b) { return b.End() - ReadPosition(b); }
bool Follows(const Conn& c) { return (c.flags & ConnFlags::Follow) != 0; }

}  // namespace

bool IperfInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kTestFlowEvent, &TestFlowWireSize, &SerializeTestFlows,
                                                         &TestFlowHostSize, &DeserializeTestFlows) &&
         DistributedSyncEvent::RegisterSyncSerialization(kUdpTestEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t IperfInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t IperfInspector::InspectTcpHeader(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t length = Unread(b);
  if (b.PacketCount() == 1 ? length != 24 : length < 24) return kNoMatch;
  return HandleClientHeader(parent, tuple, conn, ReadPosition(b), false);
}

uint32_t IperfInspector::InspectUdpHeader(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = ReadPosition(b);
  if (Unread(b) <= 35 || static_cast<int32_t>(b.GetUInt32(p)) > 1) return kNoMatch;
  return HandleClientHeader(parent, tuple, conn, p + kDatagramHeader, true);
}

uint32_t IperfInspector::HandleClientHeader(ParentDpi* parent, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                                            uint64_t header, bool udp) {
  IperfClientHeader h;
  if (!ParseClientHeader(conn->DirectionBuffer(), header, h)) return kNoMatch;
  PushProtocolAlways(conn, ProtocolId());
  if (!(h.flags & IperfClientHeader::kReverse)) return kDone;
  const uint16_t port = static_cast<uint16_t>(h.port);
  if (h.flags & IperfClientHeader::kDual) {
    PostTestFlow(tuple, port, kDualLifetime);
    return kDone;
  }
  // A trade-off test: the reverse test follows this one.
  if (h.amount < 0) {
    PostTestFlow(tuple, port, LifetimeOfDuration(h.amount));
    return kDone;
  }
  if (h.amount == 0 || !Follows(*conn) || !parent) return kDone;
  const InspectorCallback measure = udp ? InspectorCallback::Bind<&IperfInspector::MeasureUdpTest>(this)
                                        : InspectorCallback::Bind<&IperfInspector::MeasureTcpTest>(this);
  parent->AddCallback(conn, conn->GetDirection() & 1, measure, Inspector::Data);
  return kKeepFollow;
}

uint32_t IperfInspector::MeasureTcpTest(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Measure(parent, tuple, conn, false);
}

uint32_t IperfInspector::MeasureUdpTest(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Measure(parent, tuple, conn, true);
}

uint32_t IperfInspector::Measure(ParentDpi* parent, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, bool udp) {
  if (!conn || !parent) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (b.PacketCount() < kMeasuredPackets) {
    if (!Follows(*conn)) return kDone;
    const InspectorCallback again = udp ? InspectorCallback::Bind<&IperfInspector::MeasureUdpTest>(this)
                                        : InspectorCallback::Bind<&IperfInspector::MeasureTcpTest>(this);
    parent->AddCallback(conn, conn->GetDirection() & 1, again, Inspector::Data);
    return kKeepFollow;
  }
  const uint64_t p = ReadPosition(b);
  const uint64_t length = Unread(b);
  uint64_t header = p;
  if (udp) {
    if (length < 36 || static_cast<int32_t>(b.GetUInt32(p)) > 1) return kDone;
    header = p + kDatagramHeader;
  } else if (length < 24) {
    return kDone;
  }
  IperfClientHeader h;
  if (!ParseClientHeader(b, header, h) || h.amount <= 0) return kDone;
  PostTestFlow(tuple, static_cast<uint16_t>(h.port), LifetimeOfAmount(h.amount, b.AvgBitsPerSecond() >> 3));
  return kDone;
}

void IperfInspector::PostTestFlow(const Tuple& tuple, uint16_t port, uint32_t lifetime) {
  IperfTestFlow flow;
  flow.client.address = tuple.src;
  flow.client.port = port;
  flow.client.transport = tuple.proto;
  flow.server = tuple.dst;
  flow.lifetime = lifetime;
  if (IsLearnableEndpoint(flow.client.address, port)) PostSyncEvent(kTestFlowEvent, &flow, sizeof flow);
}

uint32_t IperfInspector::InspectCookie(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = ReadPosition(b);
  if (Unread(b) != kCookieLength) return kNoMatch;
  const FlowSegment* s = b.FindSegment(p);
  if (!s || s->end() - p < kCookieLength) return kNoMatch;
  if (!IsIperf3Cookie(s->data + (p - s->offset))) return kNoMatch;
  PushProtocolAlways(conn, ProtocolId());
  if (!Follows(*conn) || !parent) return kDone;
  const InspectorCallback next = InspectorCallback::Bind<&IperfInspector::InspectParameters>(this);
  const uint8_t d = conn->GetDirection() & 1;
  parent->AddCallback(conn, d, next, Inspector::Data);
  parent->AddCallback(conn, d ^ 1, next, Inspector::Data);
  return kKeepFollow;
}

uint32_t IperfInspector::InspectParameters(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !parent) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint8_t d = conn->GetDirection() & 1;
  const uint64_t n = b.PacketCount();
  const uint64_t length = Unread(b);
  if (n == 1 || n == 2) {
    // The server's one-byte state, then the client's parameter length.
    const bool expected = n == 1 ? d == 1 && length == 1 : d == 0 && length == 4;
    if (!expected || !Follows(*conn)) return kDone;
    parent->AddCallback(conn, d, InspectorCallback::Bind<&IperfInspector::InspectParameters>(this), Inspector::Data);
    return kKeepFollow;
  }
  if (n == 3 && b.Compare(ReadPosition(b), kUdpParameters, kUdpParametersLength) == 0) {
    Endpoint test;
    test.address = tuple.dst;
    test.port = tuple.dport;
    test.transport = kTransportUdp;
    if (IsLearnableEndpoint(test.address, test.port)) PostSyncEvent(kUdpTestEvent, &test, sizeof test);
  }
  return kDone;
}

void IperfInspector::OnTestFlowEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload || size != sizeof(IperfTestFlow)) return;
  IperfTestFlow flow;
  murb_memcpy(&flow, payload, sizeof flow);
  if (flow.client.transport != kTransportTcp && flow.client.transport != kTransportUdp) return;
  lyx::intrusive_ptr<IperfPusher> pusher(new (kLocalPool) IperfPusher(flow.server));
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return;
  }
  const uint32_t lifetime = flow.lifetime < 1 ? 1 : flow.lifetime > kMaxLifetime ? kMaxLifetime : flow.lifetime;
  AddLearntRule(rules, flow.client.transport, InspectorCallback(pusher.get()), flow.client.address, flow.client.port,
                kTestFlowEvent, lifetime, kExpiryFixed);
}

void IperfInspector::OnUdpTestEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload || size != sizeof(Endpoint)) return;
  Endpoint test;
  murb_memcpy(&test, payload, sizeof test);
  if (test.transport != kTransportUdp) return;
  AddLearntRule(rules, kTransportUdp, InspectorCallback::Bind<&IperfInspector::InspectUdpTest>(this), test.address, test.port,
                kUdpTestEvent, kUdpTestLifetime, kExpiryFixed);
}

uint32_t IperfInspector::InspectUdpTest(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t n = b.PacketCount();
  const uint64_t m = conn->OtherBuffer().PacketCount();
  const uint64_t length = Unread(b);
  const uint64_t p = ReadPosition(b);
  // The 4-byte connect message, then datagrams numbered 1 and 2.
  if (n == 1) return m < 2 && length == 4 ? kMoreData : kNoMatch;
  if (m != 1 || length <= 12) return kNoMatch;
  const uint32_t sequence = b.GetUInt32(p + 8);
  if (n == 2) return sequence == 1 ? kMoreData : kNoMatch;
  if (n == 3 && sequence == 2) {
    PushProtocolAlways(conn, ProtocolId());
    return kDone;
  }
  return kNoMatch;
}

}  // namespace zorv::iperf
