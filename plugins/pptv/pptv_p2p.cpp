// The peer-to-peer side: the datagram and message tests, the learnt
// servers and peers (kPptvPeersEvent) and their serialisation.
#include "pptv_inspector.h"

#include <cstring>

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/dns/dns_parent.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv::pptv {

namespace {


struct Datagram {
  const FlowBuffer& b;
  uint64_t from;
  uint64_t n;
  uint8_t at(uint64_t i) const { return b.At(from + i); }
  bool CheckA() const {
    return at(7) == 0 && at(8) == 0 && (at(9) == 0x01 || at(9) == 0x11) && at(10) < 0x10 && at(11) == 0x01 &&
           at(12) == 0 && at(13) == 0;
  }
  bool CheckB() const { return at(8) == 0 && at(9) < 0x10 && at(10) == 0x01; }
  bool CheckC() const { return at(7) == 0 && at(8) == 0; }
  bool PairAt(uint64_t k) const { return at(k) < 0x10 && at(k + 1) == 0x01; }
  bool TrailerDigit() const { return n >= 2 && (at(n - 2) == '1' || at(n - 2) == '2') && at(n - 1) == 0; }
  bool TrailerZero() const { return n >= 2 && at(n - 2) == 0 && at(n - 1) == 0; }
  bool EndsWith(const char* text) const {
    const uint64_t k = std::strlen(text);
    return n >= k && b.Compare(from + n - k, text, k) == 0;
  }
};

Datagram Current(const Conn& conn) {
  const FlowBuffer& b = const_cast<Conn&>(conn).DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  return Datagram{b, from, from < b.End() ? b.End() - from : 0};
}

}  // namespace

uint32_t PeerEventWireSize(uint32_t memory_size) { return memory_size == sizeof(PeerEvent) ? kPeerEventWireSize : 0; }
uint32_t PeerEventMemorySize(uint32_t wire_size) { return wire_size == kPeerEventWireSize ? sizeof(PeerEvent) : 0; }

bool SerializePeerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(PeerEvent) || output_size < kPeerEventWireSize) return false;
  PeerEvent e;
  std::memcpy(&e, input, sizeof(e));
  uint8_t* out = static_cast<uint8_t*>(output);
  if (!SerializeEndpoints(&e.endpoint, sizeof(Endpoint), out, kEndpointWireSize)) return false;
  out[19] = static_cast<uint8_t>(e.expiry >> 24);
  out[20] = static_cast<uint8_t>(e.expiry >> 16);
  out[21] = static_cast<uint8_t>(e.expiry >> 8);
  out[22] = static_cast<uint8_t>(e.expiry);
  out[23] = static_cast<uint8_t>(e.kind);
  return true;
}

bool DeserializePeerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != kPeerEventWireSize || output_size < sizeof(PeerEvent)) return false;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  PeerEvent e;
  if (!DeserializeEndpoints(in, kEndpointWireSize, &e.endpoint, sizeof(Endpoint))) return false;
  e.expiry = (uint32_t{in[19]} << 24) | (uint32_t{in[20]} << 16) | (uint32_t{in[21]} << 8) | in[22];
  e.kind = in[23];
  std::memcpy(output, &e, sizeof(e));
  return true;
}

bool PptvInspector::AcceptsClientProbe(const FlowBuffer& b, uint64_t from, uint64_t n) {
  const Datagram d{b, from, n};
  return (n == 14 || n == 15 || n == 30) && d.CheckA();
}

bool PptvInspector::AcceptsServerReply(const FlowBuffer& b, uint64_t from, uint64_t n) {
  return (n == 1016 && b.GetUInt32(from + 12) == 0x01006400) || (n == 1015 && b.GetUInt32(from + 11) == 0x04006400) ||
         (n == 83 && b.GetUInt32(from + 9) == 0x00000A00);
}

bool PptvInspector::AcceptsTcpMessage(const FlowBuffer& b, uint64_t from, uint64_t n) {
  if (n != 27 && n != 47) return false;
  if (!b.FindSegment(from)) return false;
  const uint8_t first = b.At(from);
  return (first == 0xB0 || first == 0xB2) && b.ReverseCompare(from + n - 1, "\r\n\r\n", 4) == 0;
}

bool PptvInspector::AcceptsPeerDatagram(const FlowBuffer& b, uint64_t from, uint64_t n) {
  const Datagram d{b, from, n};
  switch (n) {
    case 14: case 15: case 22: case 49:
      return d.CheckA() || (d.CheckB() && d.TrailerZero());
    case 45:
      return d.CheckC() && d.TrailerZero();
    case 48:
      return d.CheckA() && d.TrailerDigit();
    case 94:
      return d.CheckB() && d.PairAt(50);
    case 114:
      return d.CheckA() && (d.PairAt(56) || d.PairAt(81));
    case 202:
      return d.CheckB() && d.EndsWith("client");
    case 205:
      return d.CheckB() && d.EndsWith("phone.ios");
    default:
      if (n < 14) return false;
      return d.CheckA() || (n >= 31 && d.CheckB() && d.at(30) == 0);
  }
}

uint32_t PptvInspector::PushP2p(lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const int32_t top = conn->app_stack.Top();
  if (top == ProtocolId() || top == P2pId()) return kDone;
  PushTwoProtocols(conn, ProtocolId(), P2pId());
  return kDone;
}

uint32_t PptvInspector::InspectUdp6400(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Datagram d = Current(*conn);
  if (conn->GetDirection() == 0)
    return d.b.PacketCount() <= 16 && AcceptsClientProbe(d.b, d.from, d.n) ? kMoreData : kNoMatch;
  if (conn->OtherBuffer().PacketCount() < 5 || !AcceptsServerReply(d.b, d.from, d.n)) return kNoMatch;
  LearnPeer(tuple, conn);
  return PushP2p(conn);
}

uint32_t PptvInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!AcceptsTcpMessage(b, b.LastDeliveredOffset(), b.Available())) return kNoMatch;
  return PushP2p(conn);
}

uint32_t PptvInspector::InspectLearntServer(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Datagram d = Current(*conn);
  if (d.n != 14 && d.n != 15 && d.n != 30) return kNoMatch;
  LearnPeer(tuple, conn);
  return PushP2p(conn);
}

uint32_t PptvInspector::InspectLearntPeer(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Datagram d = Current(*conn);
  return AcceptsPeerDatagram(d.b, d.from, d.n) ? PushP2p(conn) : kNoMatch;
}

uint32_t PptvInspector::OnServerAnswer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kDone;
  const lyx::vector<IpAddr>& addresses = dns->Addresses();
  if (!addresses.empty() && IsLearnableAddress(addresses[0]))
    PostPeer(addresses[0], kPeerPort, kServerSeconds, kServerKind);
  return kDone;
}

void PptvInspector::LearnPeer(const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  const IpAddr& client = conn->GetDirection() == 0 ? tuple.src : tuple.dst;
  if (IsLearnableAddress(client)) PostPeer(client, 0, kPeerSeconds, kPeerKind);
}

void PptvInspector::PostPeer(const IpAddr& address, uint16_t port, uint32_t expiry, uint32_t kind) {
  PeerEvent e;
  e.endpoint.address = address;
  e.endpoint.port = port;
  e.expiry = expiry;
  e.kind = kind;
  PostSyncEvent(kPeerEvent, &e, sizeof(e));
}

void PptvInspector::OnPeerEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports || !payload || size != sizeof(PeerEvent)) return;
  PeerEvent e;
  std::memcpy(&e, payload, sizeof(e));
  // Checked again where it arrives: a rule on any address, or one that
  // never expires, would claim every UDP flow.
  if (!IsLearnableAddress(e.endpoint.address) || e.expiry == 0 || e.expiry > kPeerSeconds) return;
  InspectorCallback cb;
  if (e.kind == kServerKind)
    cb = InspectorCallback::Bind<&PptvInspector::InspectLearntServer>(this);
  else if (e.kind == kPeerKind)
    cb = InspectorCallback::Bind<&PptvInspector::InspectLearntPeer>(this);
  else
    return;
  IpAddr first = e.endpoint.address;
  IpAddr last = e.endpoint.address;
  uint8_t udp = kTransportUdp;
  ports->AddRule(udp, cb, e.endpoint.port, e.endpoint.port, first, last, kPeerEvent, e.expiry, kExpiryRenewOnUse,
                 kPriorityDefault);
}

}  // namespace zorv::pptv
