// The thread instance's callbacks: the well-known TCP ports, every UDP
// port, and the admission of a TCP connection to the size sequence.
#include "edonkey_inspector.h"

#include "framework/learnt_address.h"
#include "zorv/conn.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

constexpr uint16_t kNetbiosNamePort = 137;
constexpr uint16_t kNetbiosDatagramPort = 138;

bool IsMulticast(const IpAddr& a, bool v6) { return v6 ? (a.hi >> 56) == 0xFF : IsMulticastAddress(a); }

bool HasMarker(uint8_t m) {
  return m == kMarkerEdonkey || m == kMarkerEmule || m == kMarkerKademlia || m == kMarkerKademliaPacked;
}

}  // namespace

bool EdonkeyInspector::IsWellKnownPort(uint16_t port) {
  return port == kClientPort || port == kServerUdpPort || port == kExtendedPort;
}

bool EdonkeyInspector::AcceptTuple(const Tuple& t) {
  if (IsMulticast(t.src, t.v6) || IsMulticast(t.dst, t.v6)) return false;
  if (t.sport == kNetbiosNamePort && t.dport == kNetbiosNamePort) return false;
  return !(t.sport == kNetbiosDatagramPort && t.dport == kNetbiosDatagramPort);
}

bool EdonkeyInspector::Accept(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return conn && AcceptTuple(tuple);
}

void EdonkeyInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<EdonkeyStreamDpi> dpi(new (kLocalPool) EdonkeyStreamDpi(protocol_id()));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), kPriorityDefault));
}

uint32_t EdonkeyInspector::InspectPort(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !AcceptTuple(tuple)) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (!HasMarker(v.At(0))) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

uint32_t EdonkeyInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint64_t packets = v.mine + v.theirs;
  const uint32_t wait = packets <= kUdpPatience ? kMoreData : kNoMatch;
  if (packets <= 1 && !AcceptTuple(tuple)) return kNoMatch;
  const uint8_t m = v.At(0);
  const bool named_port = IsWellKnownPort(tuple.sport) || IsWellKnownPort(tuple.dport);
  if (named_port && (m == kMarkerEdonkey || m == kMarkerKademlia || m == kMarkerKademliaPacked)) {
    conn->app_stack.Push(protocol_id(), true);
    return kDone;
  }
  if (v.size < kMinDatagram || v.size > kMaxDatagram) return wait;
  switch (ClassifyUdpOpcode(m, v.At(1))) {
    case UdpOpcodeVerdict::kKnown:
      conn->app_stack.Push(protocol_id(), true);
      return kDone;
    case UdpOpcodeVerdict::kUnknownOpcode:
      return kNoMatch;
    case UdpOpcodeVerdict::kUnknownMarker:
      break;
  }
  return wait;
}

}  // namespace zorv
