#include "ssh_inspector.h"

#include "zorv/conn.h"
#include "zorv/parent_dpi.h"

namespace zorv {

namespace {

constexpr char kBanner[] = "SSH-";
constexpr uint64_t kBannerSize = 4;
constexpr uint32_t kEtherTypeAt = 12;
constexpr uint16_t kVlanTag = 0x8100;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint32_t kIpv4HeaderSize = 20;

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

uint32_t SshInspector::CheckBanner(const FlowBuffer& b) {
  const uint64_t n = b.Size();
  // Nothing contiguous from the stream's start: nothing to judge by, and
  // waiting would never end.
  if (n == 0) return kNoMatch;
  const uint64_t compared = n < kBannerSize ? n : kBannerSize;
  if (b.Compare(b.Begin(), kBanner, compared) != 0) return kNoMatch;
  return n < kBannerSize ? kMoreData : kKeep;
}

uint32_t SshInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  lyx::intrusive_ptr<Conn> hold = conn;
  FlowBuffer& b = hold->DirectionBuffer();
  const uint32_t r = CheckBanner(b);
  if (r == kMoreData) {
    b.read_position = b.Begin();
    if (!b.Sync()) return kNoMatch;
    return kMoreData;
  }
  if (r == kNoMatch) {
    hold->app_stack.ResetCurrent(protocol_id(kSsh));
    hold->app_stack.ResetCurrent(protocol_id(kSftp));
    return kNoMatch;
  }
  hold->app_stack.PushUnlessTop(protocol_id(kSsh));
  return WatchTos(parent, packet, tuple, hold);
}

const uint8_t* SshInspector::FindIpv4Header(const AppStack& stack, const PktInfo& packet) const {
  // Everything read lies in front of the current layer, inside the capture.
  const uint32_t limit = packet.offset < packet.end ? packet.offset : packet.end;
  if (!packet.data || limit == 0 || stack.empty()) return nullptr;
  const int32_t lowest = *stack.begin();
  uint32_t at = 0;
  if (lowest == protocol_id(kEth)) {
    uint32_t type_at = kEtherTypeAt;
    while (type_at + 2 <= limit && ReadU16(packet.data + type_at) == kVlanTag) type_at += 4;
    if (type_at + 2 > limit || ReadU16(packet.data + type_at) != kEtherIpv4) return nullptr;
    at = type_at + 2;
  } else if (lowest != protocol_id(kIp)) {
    return nullptr;
  }
  if (at > limit || limit - at < kIpv4HeaderSize) return nullptr;
  const uint8_t* h = packet.data + at;
  return (h[0] >> 4) == 4 ? h : nullptr;
}

uint32_t SshInspector::WatchTos(ParentDpi* parent, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  lyx::intrusive_ptr<Conn> hold = conn;
  const uint32_t d = hold->GetDirection() & 1;
  const InspectorCallback self = InspectorCallback::Bind<&SshInspector::WatchTos>(this);
  const uint8_t* h = FindIpv4Header(hold->app_stack, packet);
  if (!h || hold->DirectionBuffer().PacketCount() >= kWatchLimit) {
    if (parent) parent->RegisterCallback(hold, d ^ 1, self, Inspector::Stop);
    return kDone;
  }
  if (h[1] & kThroughputBit) {
    // Only our own entry makes way for SFTP.
    AppStack& stack = hold->app_stack;
    if (!stack.empty() && (*stack.back() == protocol_id(kSsh) || *stack.back() == protocol_id(kSftp))) stack.pop_back();
    stack.Push(protocol_id(kSftp), true);
    if (parent) parent->RegisterCallback(hold, d ^ 1, self, Inspector::Stop);
    return kDone;
  }
  if (parent) {
    parent->RegisterCallback(hold, d, self, Inspector::Data);
    parent->RegisterCallback(hold, d ^ 1, self, Inspector::Data);
  }
  return kKeep;
}

}  // namespace zorv
