#include "bittorrent_dpi.h"

#include "bittorrent_inspector.h"
#include "framework/module_ids.h"
#include "framework/web/start_line.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace {

constexpr char kPortParameter[] = "port=";
constexpr char kIpv4Key[] = "5:peers";
constexpr char kIpv6Key[] = "6:peers6";
constexpr uint64_t kMaxLengthDigits = 15;
constexpr uint32_t kPeersPerRead = 64;

}  // namespace

BittorrentDpi::BittorrentDpi(BittorrentInspector* owner, int32_t tracker_id) : owner_(owner), tracker_id_(tracker_id) {}

BittorrentDpi::~BittorrentDpi() = default;

uint32_t BittorrentDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag = BittorrentInspector::Tagged();
  if (!conn || !owner_) return kNoMatch;
  if (!request_seen_) return ParseAnnounce(parent, tuple, conn);
  FlowBuffer& b = conn->DirectionBuffer();
  if (ParsePeers(b)) return kDone;
  if (!(conn->flags & ConnFlags::Follow) || !parent || !b.Sync()) return kDone;
  parent->AddCallback(conn, conn->GetDirection(), InspectorCallback(this), Inspector::DataAfterSync);
  return kKeepFollow;
}

uint32_t BittorrentDpi::ParseAnnounce(ParentDpi* parent, const Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (!web || !web->GetUri(uri) || uri.length == 0) return kNoMatch;
  const uint64_t at = uri.Find(0, kPortParameter, sizeof kPortParameter - 1);
  if (at >= uri.length) return kNoMatch;
  conn->app_stack.Push(owner_->bittorrent_id(), true);
  if (tracker_id_ != 0) conn->app_stack.Push(tracker_id_, true);
  request_seen_ = true;
  if (owner_->aggressiveness() < BittorrentInspector::kLearnListed) return kDone;
  uint16_t port = 0;
  if (uri.ToUInt16(at + sizeof kPortParameter - 1, &port))
    owner_->LearnPeer(tuple.src, port, kPeerBothTransports, tracker_id_);
  if (!(conn->flags & ConnFlags::Follow)) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback(this), Inspector::DataAfterSync);
  return kKeepFollow;
}

bool BittorrentDpi::ReadLength(FlowBuffer& b, uint64_t& c) {
  const uint64_t end = b.End();
  const uint64_t colon = b.Find(c, static_cast<uint8_t>(':'), end);
  if (colon >= end) return false;
  uint32_t length = 0;
  const uint64_t digits_end = colon - c > kMaxLengthDigits ? c + kMaxLengthDigits : colon;
  if (!ParseFlowUInt32(b, 10, c, digits_end, &length, 0xFFFFFFFFu)) length = 0;
  // Only whole entries are read; a broken last one is left.
  remaining_ = length - length % entry_size_;
  c = colon + 1;
  return true;
}

bool BittorrentDpi::ParsePeers(FlowBuffer& b) {
  const uint64_t end = b.End();
  uint64_t c = b.read_position;
  if (remaining_ == 0) {
    const uint64_t v4 = b.Find(c, kIpv4Key, sizeof kIpv4Key - 1, end);
    if (v4 < end) {
      entry_size_ = kIpv4Entry;
      c = v4 + sizeof kIpv4Key - 1;
    } else {
      const uint64_t v6 = b.Find(c, kIpv6Key, sizeof kIpv6Key - 1, end);
      if (v6 >= end) return false;  // the key is not here yet: look again with the next piece
      entry_size_ = kIpv6Entry;
      c = v6 + sizeof kIpv6Key - 1;
    }
    if (!ReadLength(b, c)) return false;  // key and length are read again with the next piece
    // The entries start here, also when none of them has arrived yet: the
    // next piece goes on from this point, never from the key.
    b.read_position = c;
    if (remaining_ == 0) return true;
  }
  PeerRecord found[kPeersPerRead];
  uint32_t n = 0;
  for (; remaining_ != 0 && c <= end && end - c >= entry_size_; remaining_ -= entry_size_, c += entry_size_) {
    uint8_t entry[kIpv6Entry];
    if (!b.Copy(entry, c, entry_size_)) break;
    const IpAddr address = entry_size_ == kIpv4Entry ? IpAddr::FromIpv4(entry) : IpAddr::FromIpv6(entry);
    const uint16_t port = static_cast<uint16_t>((entry[entry_size_ - 2] << 8) | entry[entry_size_ - 1]);
    if (!address.IsUnspecified()) found[n++] = PeerRecord{address, port, kPeerBothTransports, tracker_id_};
    if (n == kPeersPerRead) {
      owner_->LearnPeers(found, n);
      n = 0;
    }
  }
  if (n > 0) owner_->LearnPeers(found, n);
  b.read_position = c;
  return remaining_ == 0;
}

}  // namespace zorv
