// Follow-ups that read the peers out of replies and messages once a flow
// is named: hash-table get_peers replies, UDP tracker announce replies,
// Azureus find-node replies and peer exchange messages.  Every read stops
// at the buffered data; every peer is posted for TCP and UDP alike.
#include "bittorrent_inspector.h"
#include "framework/web/start_line.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace {

constexpr char kValuesList[] = "valuesl";
constexpr uint32_t kUdpTrackerAnnounce = 1;
constexpr uint64_t kUdpTrackerHeader = 20;
constexpr uint64_t kCompactIpv4 = 6;
constexpr uint64_t kCompactIpv6 = 18;
constexpr uint32_t kMaxContacts = 200;
constexpr uint32_t kMaxPexList = 1024;
constexpr uint64_t kMaxWireMessage = 0xFFFF;
// A peer exchange message is awaited across segments up to this many
// buffered bytes; a longer wait is not a peer exchange message.
constexpr uint64_t kMaxPexWait = 4 * 1024;
constexpr uint32_t kBatch = 64;

// Peers gathered for one event.
class PeerBatch {
 public:
  explicit PeerBatch(BittorrentInspector* owner) : owner_(owner) {}
  ~PeerBatch() { Flush(); }
  void Add(const IpAddr& address, uint16_t port) {
    if (address.IsUnspecified()) return;
    records_[n_++] = PeerRecord{address, port, kPeerBothTransports, 0};
    if (n_ == kBatch) Flush();
  }
  void Flush() {
    if (n_ > 0) owner_->LearnPeers(records_, n_);
    n_ = 0;
  }
  void Discard() { n_ = 0; }

 private:
  BittorrentInspector* owner_;
  PeerRecord records_[kBatch];
  uint32_t n_ = 0;
};

// An IPv4 or IPv6 address and its port at `at` of b (the port after it).
bool ReadPeer(const FlowBuffer& b, uint64_t at, uint64_t address_size, IpAddr& address, uint16_t& port) {
  uint8_t bytes[16 + 2];
  if (!b.Copy(bytes, at, address_size + 2)) return false;
  address = address_size == 4 ? IpAddr::FromIpv4(bytes) : IpAddr::FromIpv6(bytes);
  port = static_cast<uint16_t>((bytes[address_size] << 8) | bytes[address_size + 1]);
  return true;
}

}  // namespace

uint32_t BittorrentInspector::InspectDhtReply(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = Tagged();
  if (!conn) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t s = b.Begin(), e = b.End();
  const uint64_t values = b.Find(s, kValuesList, sizeof kValuesList - 1, e);
  if (values >= e) return kDone;
  PeerBatch batch(this);
  for (uint64_t g = values + sizeof kValuesList - 1; g + 2 < e;) {
    IpAddr address;
    uint16_t port = 0;
    if (b.Compare(g, "6:", 2) == 0) {
      if (g + 8 > e || !ReadPeer(b, g + 2, 4, address, port)) break;
      g += 8;
    } else if (b.Compare(g, "18:", 3) == 0) {
      if (g + 21 > e || !ReadPeer(b, g + 3, 16, address, port)) break;
      g += 21;
    } else {
      break;
    }
    batch.Add(address, port);
  }
  return kDone;
}

uint32_t BittorrentInspector::InspectUdpTrackerReply(ParentDpi* parent, PktInfo&, Tuple&,
                                                     lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = Tagged();
  if (!conn) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t s = b.Begin(), e = b.End(), n = b.Size();
  if (n > kUdpTrackerHeader && b.GetUInt32(s) == kUdpTrackerAnnounce) {
    const uint64_t last = e - (n - kUdpTrackerHeader) % kCompactIpv4;
    for (uint64_t o = s + kUdpTrackerHeader; o < last; o += kCompactIpv4) {
      IpAddr address;
      uint16_t port = 0;
      if (ReadPeer(b, o, 4, address, port) && !address.IsUnspecified())
        LearnPeer(address, port, kPeerBothTransports, 0);
    }
  }
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  Follow<&BittorrentInspector::InspectUdpTrackerReply>(parent, conn, conn->GetDirection() & 1, Inspector::Data);
  return kKeepFollow;
}

uint32_t BittorrentInspector::InspectAzureusReply(ParentDpi* parent, PktInfo&, Tuple&,
                                                  lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = Tagged();
  if (!conn || !parent || !(conn->flags & ConnFlags::Follow)) return kDone;
  Follow<&BittorrentInspector::InspectAzureusReply>(parent, conn, conn->GetDirection() & 1, Inspector::Data);
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.LastDeliveredOffset(), e = b.End();
  constexpr uint32_t kFindNodeReply = 1029;
  if (e - p < 21 || (b.At(p) & 0x80) || b.GetUInt32(p) != kFindNodeReply) return kKeepFollow;
  const uint8_t v = b.At(p + 16);
  uint64_t q = p + 21;
  if (v >= 14) q += 1;
  if (v >= 9) q += 4;
  if (v >= 7) q += 4;
  if (v >= 12) q += 4;
  if (v >= 13) q += 4;
  if (v >= 10) {
    if (v >= 51) q += 1;
    if (q + 1 > e) return kKeepFollow;
    const uint8_t k = b.At(q);
    q += 1;
    for (uint32_t i = 0; i < k; ++i) {
      if (q + 2 > e || b.At(q) != 1) return kKeepFollow;
      q += 2 + b.At(q + 1);
    }
  }
  if (q + 2 > e) return kKeepFollow;
  const uint32_t m = b.GetUInt16(q);
  q += 2;
  if (m > kMaxContacts || q + 9 * uint64_t{m} > e) return kKeepFollow;
  PeerBatch batch(this);
  for (uint32_t i = 0; i < m; ++i) {
    if (q + 3 > e || b.At(q) != 1) break;
    const uint8_t length = b.At(q + 2);
    if (length != 4 && length != 16) {
      batch.Discard();
      return kKeepFollow;
    }
    const uint64_t size = 3 + length + 2;
    IpAddr address;
    uint16_t port = 0;
    if (q + size > e || !ReadPeer(b, q + 3, length, address, port)) break;
    batch.Add(address, port);
    q += size;
  }
  return kKeepFollow;
}

uint32_t BittorrentInspector::InspectPex(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = Tagged();
  if (!conn || !parent || !(conn->flags & ConnFlags::Follow)) return kDone;
  Follow<&BittorrentInspector::InspectPex>(parent, conn, conn->GetDirection() & 1, Inspector::DataAfterSync);
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t e = b.End();
  // A list not yet whole is awaited with the bytes kept, up to a bound.
  auto wait = [&b, e](uint64_t message) {
    if (e - message <= kMaxPexWait) {
      b.read_position = message;
      b.Sync();
    }
    return kKeepFollow;
  };
  // The length of a string whose digits start at g: its ':' at h.
  auto length_at = [&b, e](uint64_t g, uint64_t& h, uint32_t& l) {
    h = b.Find(g, static_cast<uint8_t>(':'), e);
    return h < e && ParseFlowUInt32(b, 10, g, h, &l, 0xFFFFFFFFu);
  };
  for (uint64_t d = b.Begin(); d + 4 <= e;) {
    if (b.GetUInt16(d) != 0) return kKeepFollow;
    if (d + 6 < e && b.At(d + 6) == 'd') {
      uint64_t g = d + 7, h = 0;
      uint32_t l = 0;
      uint64_t v4_list = 0, v4_size = 0, v6_list = 0, v6_size = 0;
      if (b.Compare(g, "5:added", 7) == 0 && length_at(g + 7, h, l)) {
        if (l > kMaxPexList) return kKeepFollow;
        g = h + 1 + l;
        if (l % kCompactIpv4 == 0) {
          if (h + 1 + l > e) return wait(d);
          v4_list = h + 1;
          v4_size = l;
        }
      }
      if (b.Compare(g, "7:added.f", 9) == 0 && length_at(g + 9, h, l)) g = h + 1 + l;
      if (b.Compare(g, "6:added6", 8) == 0 && length_at(g + 8, h, l)) {
        if (l > kMaxPexList) return kKeepFollow;
        if (l % kCompactIpv6 == 0) {
          if (h + 1 + l > e) return wait(d);
          v6_list = h + 1;
          v6_size = l;
        }
      }
      struct CompactList {
        uint64_t at, size, entry, address_size;
      };
      const CompactList lists[] = {{v4_list, v4_size, kCompactIpv4, 4}, {v6_list, v6_size, kCompactIpv6, 16}};
      for (const CompactList& list : lists) {
        PeerBatch batch(this);
        for (uint64_t at = list.at; list.size && at + list.entry <= list.at + list.size; at += list.entry) {
          IpAddr address;
          uint16_t port = 0;
          if (ReadPeer(b, at, list.address_size, address, port)) batch.Add(address, port);
        }
      }
    }
    const uint64_t length = b.GetUInt32(d);
    if (length > kMaxWireMessage) return kKeepFollow;
    d += 4 + length;
  }
  return kKeepFollow;
}

}  // namespace zorv
