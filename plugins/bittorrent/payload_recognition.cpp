// Payload recognition on every new UDP and TCP connection: learnt peers,
// hash-table queries, the UDP tracker protocol, the Azureus hash table,
// local service discovery and the peer wire protocol's signatures.
#include "azureus.h"
#include "bittorrent_inspector.h"
#include "framework/learnt_address.h"
#include "framework/web/start_line.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_header.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace {

constexpr char kHandshake[] = "\x13" "BitTorrent protocol";
constexpr uint64_t kHandshakeLength = sizeof kHandshake - 1;
constexpr char kDhtQuery[] = "d1:ad2:id";
constexpr char kGetPeers[] = "get_peers";
constexpr char kDictionary[] = "d1:";
constexpr uint8_t kUdpTrackerConnect[] = {0x00, 0x00, 0x04, 0x17, 0x27, 0x10, 0x19, 0x80};
constexpr uint64_t kUdpTrackerConnectSize = 16;
constexpr char kUtorrentPeerId[] = "-UT";
constexpr uint64_t kUtorrentPeerIdOffset = 36;
constexpr char kExtensionDictionary[] = "d1:ei0e";
constexpr uint64_t kExtensionDictionaryOffset = 6;
constexpr uint8_t kLearntUdpMark[] = {0x7F, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kLearntUdpTail[] = {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint64_t kLearntUdpMinimum = 30;
constexpr uint16_t kLocalDiscoveryPort = 6771;
constexpr char kLocalDiscoveryMethod[] = "BT-SEARCH";
constexpr uint64_t kPacketsBeforeGivingUp = 20;

template <size_t N>
bool At(const FlowBuffer& b, uint64_t offset, const char (&text)[N]) {
  return b.Compare(offset, text, N - 1) == 0;
}
template <size_t N>
bool At(const FlowBuffer& b, uint64_t offset, const uint8_t (&bytes)[N]) {
  return b.Compare(offset, bytes, N) == 0;
}
template <size_t N>
bool Within(const FlowBuffer& b, uint64_t from, uint64_t to, const char (&text)[N]) {
  return b.Find(from, text, N - 1, to) < (to < b.End() ? to : b.End());
}

// The peer that listens: the receiver of the opener's packets.
const IpAddr& Responder(const Tuple& tuple, Conn& conn, uint16_t& port) {
  const bool from_opener = (conn.GetDirection() & 1) == 0;
  port = from_opener ? tuple.dport : tuple.sport;
  return from_opener ? tuple.dst : tuple.src;
}

uint32_t DirectionOf(Conn& conn) { return conn.GetDirection() & 1; }

uint32_t WaitOrGiveUp(const FlowBuffer& b) { return b.PacketCount() < kPacketsBeforeGivingUp ? kMoreData : kNoMatch; }

}  // namespace

uint32_t BittorrentInspector::InspectUdp(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = Tagged();
  if (!conn || !parent) return kNoMatch;
  int32_t learnt_id = 0;
  if (peers_.Lookup(kTransportUdp, tuple, learnt_id, now())) return InspectLearntUdp(parent, tuple, conn, learnt_id);

  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t s = b.Begin(), p = b.LastDeliveredOffset(), e = b.End();
  const uint32_t d = DirectionOf(*conn);
  const bool follow = (conn->flags & ConnFlags::Follow) != 0;
  auto push = [&] { conn->app_stack.Push(bittorrent_id(), true); };

  if (At(b, s, kDhtQuery) && Within(b, s, e, kGetPeers)) {
    push();
    if (aggressiveness_ >= kLearnFlows) LearnPeer(tuple.dst, tuple.dport, kTransportTcp, 0);
    if (aggressiveness_ >= kLearnListed && follow) {
      Follow<&BittorrentInspector::InspectDhtReply>(parent, conn, d ^ 1, Inspector::Data);
      return kKeepFollow;
    }
    return kDone;
  }
  if (e - p == kUdpTrackerConnectSize && At(b, p, kUdpTrackerConnect)) {
    push();
    if (aggressiveness_ >= kLearnListed && follow) {
      Follow<&BittorrentInspector::InspectUdpTrackerReply>(parent, conn, d ^ 1, Inspector::Data);
      return kKeepFollow;
    }
    return kDone;
  }
  if (d == 0 && azureus::IsFirstPingRequest(b)) {
    // Kept for the pair test of the next request.
    if (b.Sync()) return kMoreData;
  }
  if ((d == 0 && b.Size() > 0 && azureus::IsRequestPair(b)) ||
      (d == 1 && azureus::IsPingReply(b, conn->buffers[0]))) {
    push();
    if (aggressiveness_ >= kLearnListed && follow) {
      Follow<&BittorrentInspector::InspectAzureusReply>(parent, conn, d, Inspector::DataAfterSync);
      Follow<&BittorrentInspector::InspectAzureusReply>(parent, conn, d ^ 1, Inspector::DataAfterSync);
      return kKeepFollow;
    }
    return kDone;
  }
  if (tuple.dport == kLocalDiscoveryPort && IsMulticastAddress(tuple.dst)) return InspectLocalDiscovery(b, tuple, conn);
  if (At(b, s, kDictionary) || At(b, s, kHandshake) || At(b, s + 20, kHandshake) || At(b, s + 60, kHandshake) ||
      At(b, s + kUtorrentPeerIdOffset, kUtorrentPeerId)) {
    push();
    if (aggressiveness_ >= kLearnFlows) {
      uint16_t port = 0;
      const IpAddr& peer = Responder(tuple, *conn, port);
      LearnPeer(peer, port, kTransportTcp, 0);
    }
    return kDone;
  }
  return WaitOrGiveUp(b);
}

uint32_t BittorrentInspector::InspectLocalDiscovery(FlowBuffer& b, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  uint64_t position = b.read_position;
  if (discovery_methods_.empty())
    discovery_methods_.push_back(WebMethod{kLocalDiscoveryMethod, sizeof kLocalDiscoveryMethod - 1, false});
  StartLine line(&discovery_methods_, "HTTP");
  if (!line.Parse(b, position, false) || line.kind != StartLine::kRequest ||
      line.fields[0].Compare(0, kLocalDiscoveryMethod, sizeof kLocalDiscoveryMethod - 1) != 0 ||
      line.fields[0].length != sizeof kLocalDiscoveryMethod - 1 || line.fields[2].Compare(0, "HTTP/", 5) != 0)
    return kNoMatch;
  b.read_position = position;
  conn->app_stack.Push(http_id_, true);
  conn->app_stack.Push(bittorrent_id(), true);
  if (aggressiveness_ >= kLearnListed) {
    KeyValueHeader header(':');
    header.Parse(b, position, b.End());
    FlowString value;
    uint16_t port = 0;
    if (header.Find("Port", value) && value.ToUInt16(0, &port) && port != 0)
      LearnPeer(tuple.src, port, kPeerBothTransports, 0);
  }
  return kDone;
}

uint32_t BittorrentInspector::InspectTcp(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = Tagged();
  if (!conn || !parent) return kNoMatch;
  int32_t learnt_id = 0;
  if (peers_.Lookup(kTransportTcp, tuple, learnt_id, now())) {
    conn->app_stack.Push(bittorrent_id(), true);
    if (learnt_id != 0) conn->app_stack.Push(learnt_id, true);
    return kDone;
  }
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t s = b.Begin();
  const uint32_t d = DirectionOf(*conn);
  if (At(b, s, kDictionary) || At(b, s, kHandshake) || At(b, s + 20, kHandshake) ||
      At(b, s + kUtorrentPeerIdOffset, kUtorrentPeerId)) {
    conn->app_stack.Push(bittorrent_id(), true);
    if (aggressiveness_ >= kLearnFlows) LearnPeer(tuple.dst, tuple.dport, kTransportTcp, 0);
    return kDone;
  }
  static constexpr uint8_t kThreeZeros[] = {0, 0, 0};
  if (At(b, s, kThreeZeros) && At(b, s + kExtensionDictionaryOffset, kExtensionDictionary)) {
    conn->app_stack.Push(bittorrent_id(), true);
    if (aggressiveness_ >= kLearnFlows) LearnPeer(tuple.dst, tuple.dport, kTransportTcp, 0);
    if (aggressiveness_ >= kLearnListed && (conn->flags & ConnFlags::Follow)) {
      Follow<&BittorrentInspector::InspectPex>(parent, conn, d, Inspector::DataAfterSync);
      Follow<&BittorrentInspector::InspectPex>(parent, conn, d ^ 1, Inspector::DataAfterSync);
      return kKeepFollow;
    }
    return kDone;
  }
  return WaitOrGiveUp(b);
}

uint32_t BittorrentInspector::InspectLearntUdp(ParentDpi* parent, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                                               int32_t learnt_id) {
  conn->app_stack.Push(bittorrent_id(), true);
  if (learnt_id != 0) conn->app_stack.Push(learnt_id, true);
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t s = b.Begin(), e = b.End();
  uint16_t port = 0;
  const IpAddr& peer = Responder(tuple, *conn, port);
  if (aggressiveness_ >= kLearnListed && At(b, s, kDhtQuery)) {
    if (aggressiveness_ >= kLearnFlows) LearnPeer(peer, port, kTransportTcp, learnt_id);
    if ((conn->flags & ConnFlags::Follow) && Within(b, s, e, kGetPeers)) {
      Follow<&BittorrentInspector::InspectDhtReply>(parent, conn, DirectionOf(*conn) ^ 1, Inspector::Data);
      return kKeepFollow;
    }
    return kDone;
  }
  if (aggressiveness_ >= kLearnFlows && b.Size() >= kLearntUdpMinimum &&
      (b.Find(s + 8, kLearntUdpMark, sizeof kLearntUdpMark, s + 16 + sizeof kLearntUdpMark) < s + 16 + sizeof kLearntUdpMark ||
       At(b, e - sizeof kLearntUdpTail, kLearntUdpTail)))
    LearnPeer(peer, port, kTransportTcp, learnt_id);
  return kDone;
}

}  // namespace zorv
