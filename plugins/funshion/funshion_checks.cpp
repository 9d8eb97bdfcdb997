// The funshion plug-in's payload checks, its live playlist check and what
// it learns from DNS answers and peers.
#include "funshion_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "framework/dns/dns_parent.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "framework/learnt_address.h"
#include "zorv/lyx/vector.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv::funshion {

namespace {

constexpr char kKeepAlive[] = "keep alive packet";
constexpr uint8_t kVideoHeader[10] = {0, 0, 0, 0, 0, 0, 0, 0x68, 0, 8};
constexpr uint64_t kLiveUri = 52;
constexpr uint64_t kLiveIdAt = 12;
constexpr uint64_t kLiveIdLength = 40;
constexpr uint64_t kPeerSizes[] = {20, 68, 100, 228, 308};

struct Datagram {
  const FlowBuffer* b = nullptr;
  uint64_t from = 0;
  uint64_t n = 0;
};

Datagram Current(Conn& conn) {
  const FlowBuffer& b = conn.DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  return Datagram{&b, from, from < b.End() ? b.End() - from : 0};
}

bool Random(const Datagram& d) {
  return d.b->Entropy(d.from, d.from + d.n) >= FunshionInspector::kMinEntropy;
}

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool Differ1(uint8_t x, uint8_t y) { return static_cast<uint8_t>(x - y) == 1 || static_cast<uint8_t>(y - x) == 1; }

}  // namespace

bool FunshionInspector::IsTcpStart(const FlowBuffer& b, uint64_t from) {
  const uint8_t x = b.At(from + 4);
  return x != 0 && b.At(from + 6) == x && b.At(from + 10) == x && b.At(from + 2) != x &&
         (b.GetUInt16(from + 2) & 0x0FFF) == 0x100;
}

bool FunshionInspector::IsPeerDatagram(const FlowBuffer& b, uint64_t from, uint64_t n) {
  if (n < 25) return false;
  auto at = [&](uint64_t i) { return b.At(from + i); };
  const uint8_t a = at(4);
  const uint8_t c = at(5);
  return Differ1(at(10), a) && Differ1(at(11), c) && at(6) == a && at(14) == a && at(18) == a && at(15) == c &&
         at(17) == c;
}

bool FunshionInspector::IsHexDigits(const FlowBuffer& b, uint64_t from, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    if (!b.FindSegment(from + i)) return false;
    const uint8_t c = b.At(from + i);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool FunshionInspector::IsLivePlaylist(const FlowBuffer& b, uint64_t body) {
  return b.Compare(body, "#EXT", 4) == 0 &&
         (b.Compare(body + 8, "#EXT-X-", 7) == 0 || b.Compare(body + 9, "#EXT-X-", 7) == 0);
}

uint32_t FunshionInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t FunshionInspector::PushFunshion(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, ProtocolId());
  return kDone;
}

uint32_t FunshionInspector::PushWithVideo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->app_stack.Top() == ProtocolId()) return kDone;
  PushTwoProtocols(conn, ProtocolId(), VideoId());
  return kDone;
}

uint32_t FunshionInspector::InspectTcpStart(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.Size() < 12) {
    // The first segment is missing: nothing will ever be read from it.
    if (b.Size() == 0 && b.PacketCount() > 0 && !b.FindSegment(b.Begin())) return kNoMatch;
    if (b.PacketCount() > 4 || !b.Sync()) return kNoMatch;
    return kMoreData;
  }
  return IsTcpStart(b, b.Begin()) ? PushWithVideo(parent, packet, tuple, conn) : kNoMatch;
}

uint32_t FunshionInspector::InspectPeerDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Datagram d = Current(*conn);
  return IsPeerDatagram(*d.b, d.from, d.n) ? PushWithVideo(parent, packet, tuple, conn) : kNoMatch;
}

uint32_t FunshionInspector::InspectDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Datagram d = Current(*conn);
  if (d.n == sizeof(kKeepAlive) - 1 && d.b->Compare(d.from, kKeepAlive, d.n) == 0)
    return PushFunshion(parent, packet, tuple, conn);
  if (d.n == 104 && d.b->Compare(d.from, kVideoHeader, sizeof(kVideoHeader)) == 0)
    return PushWithVideo(parent, packet, tuple, conn);
  return InspectPeerDatagram(parent, packet, tuple, conn);
}

uint32_t FunshionInspector::InspectLiveStream(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  if (!web || !conn) return kNoMatch;
  if (conn->GetDirection() == 0) {
    FlowString uri;
    if (!web->GetHeader("GET", uri) || !uri.buffer || uri.length < kLiveUri ||
        !IsHexDigits(*uri.buffer, uri.start + kLiveIdAt, kLiveIdLength))
      return kNoMatch;
    return kMoreData;
  }
  const FlowBuffer& b = conn->DirectionBuffer();
  FlowString body;
  bool more = false;
  const uint64_t start = web->GetBody(conn, body, more) ? body.start : b.read_position;
  return IsLivePlaylist(b, start) ? PushWithVideo(parent, packet, tuple, conn) : kNoMatch;
}

uint32_t FunshionInspector::LearnUdpServer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns || dns->Addresses().empty() || !IsLearnableAddress(dns->Addresses()[0])) return kNoMatch;
  Endpoint servers[2];
  servers[0].address = servers[1].address = dns->Addresses()[0];
  servers[0].port = 8000;
  servers[1].port = 8080;
  servers[0].transport = servers[1].transport = kTransportUdp;
  PostSyncEvent(kServerEvent, servers, sizeof(servers));
  return kNoMatch;
}

uint32_t FunshionInspector::LearnPeerServers(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  Endpoint records[kMaxRecords];
  uint32_t n = 0;
  for (const IpAddr& a : dns->Addresses()) {
    if (n == kMaxRecords) break;
    if (!IsLearnableAddress(a)) continue;
    records[n] = Endpoint();
    records[n].address = a;
    records[n].transport = kTransportUdp;
    ++n;
  }
  if (n) PostSyncEvent(kPeerServerEvent, records, n * static_cast<uint32_t>(sizeof(Endpoint)));
  return kNoMatch;
}

uint32_t FunshionInspector::LearnPeerEndpoint(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const Datagram d = Current(*conn);
  if (d.n != 68 || !Random(d)) return kNoMatch;
  if (IsLearnableAddress(tuple.src) && tuple.sport != 0) {
    Endpoint sender;
    sender.address = tuple.src;
    sender.port = tuple.sport;
    sender.transport = kTransportUdp;
    PostSyncEvent(kPeerEndpointEvent, &sender, sizeof(sender));
  }
  return PushFunshion(parent, packet, tuple, conn);
}

uint32_t FunshionInspector::InspectPeerEndpoint(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const Datagram d = Current(*conn);
  bool size = false;
  for (uint64_t s : kPeerSizes) size = size || d.n == s;
  return size && Random(d) ? PushFunshion(parent, packet, tuple, conn) : kNoMatch;
}

}  // namespace zorv::funshion
