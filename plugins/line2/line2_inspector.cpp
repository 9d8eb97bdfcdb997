#include "line2_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"

namespace zorv {

namespace {

// The message magic and the probe text.
constexpr uint8_t kMagic[3] = {0xFF, 0xA5, 0x00};
constexpr char kProbe[] = "This is a test packet to check IP client-to-server connectivity";
constexpr uint64_t kProbeLength = sizeof kProbe - 1;
static_assert(kProbeLength == 63, "the probe text");
// The probe follows two further bytes on UDP.
constexpr uint64_t kUdpProbeOffset = 2;

constexpr uint64_t kAddressTextAt = 28;
constexpr uint64_t kAddressAt = 92;
constexpr uint64_t kPortTextAt = 96;
constexpr uint64_t kPortAt = 104;

using L = Line2Inspector;

}  // namespace

bool IsLine2Header(const FlowBuffer& b, uint64_t s, uint32_t max_length, bool exact) {
  if (b.Compare(s, kMagic, sizeof kMagic) != 0) return false;
  const uint32_t length = b.GetUInt32LE(s + 7);
  if (exact ? length != max_length : length > max_length) return false;
  const uint8_t marker = b.At(s + 11);
  return marker == 0 || marker == '#';
}

bool ReadLine2MediaEndpoint(const FlowBuffer& b, uint64_t s, Endpoint* media) {
  uint8_t a[4];
  if (!b.Copy(a, s + kAddressAt, sizeof a)) return false;
  const uint16_t port = b.GetUInt16LE(s + kPortAt);
  char address_text[16];
  char port_text[8];
  const int n = murb_snprintf(address_text, sizeof address_text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  const int p = murb_snprintf(port_text, sizeof port_text, ":%u", static_cast<unsigned>(port));
  if (n <= 0 || n >= static_cast<int>(sizeof address_text) || p <= 0 || p >= static_cast<int>(sizeof port_text))
    return false;
  if (b.Compare(s + kAddressTextAt, address_text, static_cast<uint64_t>(n)) != 0) return false;
  if (b.Compare(s + kPortTextAt, port_text, static_cast<uint64_t>(p)) != 0) return false;
  const uint32_t v4 = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
  Endpoint found;
  found.address = IpAddr(0, v4);
  found.port = port;
  found.transport = 0;
  // Text from the server becomes a rule only for one real host.
  if (!IsLearnableAddress(found.address) || !IsLearnableEndpoint(found.address, found.port)) return false;
  if (media) *media = found;
  return true;
}

bool Line2Inspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kMediaEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t Line2Inspector::PushLine2(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

uint32_t Line2Inspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.End() < kMinimumMessage) {
    b.Sync();
    return kMoreData;
  }
  if (!IsLine2Header(b, b.Begin(), kMaxFirstLength, false)) return kNoMatch;
  PushLine2(parent, packet, tuple, conn);
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&L::InspectReply>(this),
                      Inspector::Data);
  return kKeepFollow;
}

uint32_t Line2Inspector::InspectReply(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.End() < kReplySize) {
    if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
    b.Sync();
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&L::InspectReply>(this),
                        Inspector::Data);
    return kKeepFollow;
  }
  const uint64_t s = b.Begin();
  if (!IsLine2Header(b, s, kReplyLength, true)) return kDone;
  Endpoint media;
  if (ReadLine2MediaEndpoint(b, s, &media)) PostSyncEvent(kMediaEvent, &media, sizeof media);
  return kDone;
}

uint32_t Line2Inspector::InspectProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.End() < kProbeLength) {
    b.Sync();
    return kMoreData;
  }
  const uint64_t p = b.Begin() + (tuple.proto == kTransportUdp ? kUdpProbeOffset : 0);
  if (b.Compare(p, kProbe, kProbeLength) != 0) return kNoMatch;
  return PushLine2(parent, packet, tuple, conn);
}

void Line2Inspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports || !payload) return;
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i) {
    if (!IsLearnableAddress(endpoints[i].address)) continue;
    const InspectorCallback push = InspectorCallback::Bind<&L::PushLine2>(this);
    AddLearntRule(ports, kTransportUdp, push, endpoints[i].address, endpoints[i].port, kMediaEvent, kMediaSeconds,
                  kExpirySingleUse);
    AddLearntRule(ports, kTransportTcp, push, endpoints[i].address, endpoints[i].port, kMediaEvent, kMediaSeconds,
                  kExpirySingleUse);
  }
}

}  // namespace zorv
