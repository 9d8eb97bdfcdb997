#include "hotspotshield_inspector.h"

#include "framework/address_text.h"
#include "framework/rule_helpers.h"
#include "framework/web/web_dpi.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/ip_port_rule_store.h"

namespace zorv::hotspotshield {
namespace {

constexpr uint16_t kIkePort = 500;
constexpr uint16_t kIkeNatPort = 4500;
constexpr uint64_t kNatMarkerSize = 4;
constexpr uint64_t kIkeHeaderSize = 28;
constexpr uint64_t kIkeMessageIdAt = 20;
constexpr uint64_t kIkeLengthAt = 24;

// The client's first data: a 16-bit mark at 32 and its length after the
// first 32 bytes at 34.
constexpr uint64_t kClientMarkAt = 32;
constexpr uint16_t kClientMark = 0x8000;
constexpr uint64_t kClientLengthAt = 34;
constexpr uint64_t kMinClientData = 36;
constexpr uint64_t kLengthWordSize = 4;

constexpr uint64_t kMinFramedControl = 12;
constexpr uint64_t kMinUdpPacket = 10;
constexpr uint64_t kMaxControlPackets = 2;
constexpr uint64_t kMaxPatternPackets = 3;
constexpr uint64_t kMaxFirstControl = 14;
constexpr uint64_t kMinPattern = 15;
constexpr uint32_t kMaxFirstMessageId = 2;

constexpr char kElite[] = "&elite=";
constexpr char kWebHost[] = "hotspotshield.com";

bool IsControlOpcode(uint8_t op) { return op == 4 || op == 5 || op == 8 || op == 17; }

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

template <size_t N>
bool Contains(const FlowString& s, const char (&text)[N]) {
  return s.buffer && s.Buffered() && s.buffer->Find(s.start, text, N - 1, s.start + s.length) < s.start + s.length;
}

}  // namespace

Control IsHotspotControlPacket(const PacketView& v, uint64_t s, uint64_t packets, uint64_t length) {
  if (!IsControlOpcode(v.At(s) >> 3)) return Control::kNot;
  if (packets == 1 && length > kMaxFirstControl) return Control::kNot;
  const uint64_t acks = v.At(s + 9);
  if (acks > 0) return s + 18 + 4 * acks <= v.size ? Control::kControl : Control::kNot;
  if (s + 13 >= v.size) return Control::kNot;
  return v.GetUInt32(s + 10) <= kMaxFirstMessageId ? Control::kControl : Control::kNot;
}

Pattern MatchHotspotPattern(const PacketView& v, uint64_t s, uint32_t direction, uint64_t length) {
  if (length < kMinPattern) return Pattern::kNot;
  const uint8_t b = v.At(s + 10);
  const uint8_t c = v.At(s + 11);
  if ((b == 0 && c == 0) || (b >> 3) != (c >> 3)) return Pattern::kNot;
  if (direction == 0) return Pattern::kWait;
  if (v.At(s + 8) == b || c != b || v.At(s + 12) != b || v.At(s + 13) != b) return Pattern::kNot;
  return v.At(s + 14) != b ? Pattern::kMatch : Pattern::kNot;
}

uint32_t HotspotShieldInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t HotspotShieldInspector::CheckFirstData(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.start != 0) return kNoMatch;
  if (v.direction == 0) {
    return v.size >= kMinClientData && v.GetUInt16(kClientMarkAt) == kClientMark &&
                   v.GetUInt16(kClientLengthAt) + kClientMarkAt == v.size
               ? kMoreData
               : kNoMatch;
  }
  if (v.theirs >= 1 && v.size >= kLengthWordSize && v.GetUInt32(0) + kLengthWordSize == v.size)
    return AppendProtocolId(parent, packet, tuple, conn);
  return kNoMatch;
}

uint32_t HotspotShieldInspector::CheckFramedControl(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                    lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint64_t packets = v.mine + v.theirs;
  if (v.size < kMinFramedControl || v.GetUInt16(0) + 2u != v.size || packets > kMaxControlPackets) return kNoMatch;
  if (IsHotspotControlPacket(v, 2, packets, v.size - 2) != Control::kControl) return kNoMatch;
  return packets < kMaxControlPackets ? kMoreData : AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t HotspotShieldInspector::CheckUdpControl(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                 lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint64_t packets = v.mine + v.theirs;
  if (v.size < kMinUdpPacket || packets > kMaxControlPackets) return kNoMatch;
  if (IsHotspotControlPacket(v, 0, packets, v.size) != Control::kControl) return kNoMatch;
  return packets < kMaxControlPackets ? kMoreData : AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t HotspotShieldInspector::CheckUdpPattern(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                 lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size < kMinUdpPacket || v.mine + v.theirs > kMaxPatternPackets) return kNoMatch;
  switch (MatchHotspotPattern(v, 0, v.direction, v.size)) {
    case Pattern::kWait:
      return kMoreData;
    case Pattern::kMatch:
      return AppendProtocolId(parent, packet, tuple, conn);
    case Pattern::kNot:
      break;
  }
  return kNoMatch;
}

uint32_t HotspotShieldInspector::CheckIke(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint64_t k = tuple.dport == kIkeNatPort ? kNatMarkerSize : 0;
  if (k >= v.size || v.size < kIkeHeaderSize + k) return kNoMatch;
  if (v.GetUInt32(k + kIkeMessageIdAt) != 0 || v.GetUInt32(k + kIkeLengthAt) + k != v.size) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t HotspotShieldInspector::CheckDeliveryUrl(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                  lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  FlowString uri;
  if (!conn || !web || !web->GetHeader("GET", uri)) return kNoMatch;
  if (!Contains(uri, kElite) && !Contains(uri, kWebHost)) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

void HotspotShieldInspector::WalkIkeRules(bool add) {
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store) return;
  const InspectorCallback callback = InspectorCallback::Bind<&HotspotShieldInspector::CheckIke>(this);
  for (const AddressBlock* row = kAddressBlocks; row->first && row->last; ++row) {
    IpAddr first;
    IpAddr last;
    if (!ParseIpv4Address(first, row->first) || !ParseIpv4Address(last, row->last)) continue;
    for (uint16_t port : {kIkePort, kIkeNatPort}) {
      uint8_t udp = kTransportUdp;
      uint16_t low = port;
      uint16_t high = port;
      InspectorCallback cb = callback;
      if (add)
        store->AddRule(udp, cb, low, high, first, last, SyncEventId::None, 0, kExpiryFixed, kPriorityDefault);
      else
        store->RemoveRule(udp, cb, low, high, first, last);
    }
  }
}

}  // namespace zorv::hotspotshield
