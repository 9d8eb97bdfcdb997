#include "xbox_inspector.h"

#include "framework/kerberos/register_all.h"
#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/app_stack.h"
#include "zorv/flow_buffer.h"

namespace zorv::xbox {

namespace {

constexpr char kVersionText[] = "Xbox Version=";
constexpr uint64_t kVersionTextLength = sizeof kVersionText - 1;
constexpr char kPublisherText[] = "Microsoft Corporation Xbox Live";
constexpr uint64_t kPublisherTextLength = sizeof kPublisherText - 1;
constexpr uint64_t kPublisherTextAt = 8;
// The console hello: four zero bytes, a non-zero byte, 'X', a non-zero
// byte, two zero bytes.
constexpr uint64_t kHelloLength = 10;
constexpr uint8_t kHelloMark = 'X';

// Teredo: an IPv6 header (40 bytes) carrying UDP (8 bytes) to IKE's port,
// whose IKEv2 header holds, from its next-payload field, an initiator's
// IKE_SA_INIT request (RFC 7296); the consoles' key exchange payload then
// holds kConsoleMarker.
constexpr uint64_t kTeredoMinimum = 80;
constexpr uint64_t kTeredoSearchLimit = 448;
constexpr uint64_t kUdpPortsAt = 40;
constexpr uint16_t kIkePort = 500;
constexpr uint64_t kIkeFieldsAt = 64;
constexpr uint64_t kIkeSearchFrom = 48;
constexpr uint64_t kMarkerFromIke = 16;
constexpr uint64_t kMarkerSearchFrom = 80;
constexpr uint8_t kIkeInitRequest[] = {0x21, 0x20, 0x22, 0x08, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kConsoleMarker[] = {0x26, 0x24, 0x4D, 0x38, 0xED, 0xDB};
constexpr uint8_t kIpv6Version = 6;

// The offset of the first whole occurrence of the pattern in [from, limit),
// or limit.
uint64_t FindWhole(const FlowBuffer& b, uint64_t from, const uint8_t* pattern, uint64_t n, uint64_t limit) {
  if (from >= limit || limit - from < n) return limit;
  const uint64_t hit = b.Find(from, pattern, n, limit);
  return hit < limit && limit - hit >= n ? hit : limit;
}

}  // namespace

bool IsTeredoKeyExchange(const FlowBuffer& b, uint64_t start, uint64_t size) {
  if (size <= kTeredoMinimum || (b.At(start) >> 4) != kIpv6Version) return false;
  const uint64_t end = start + size;
  const uint64_t limit = size < kTeredoSearchLimit ? end : start + kTeredoSearchLimit;
  if (b.GetUInt16(start + kUdpPortsAt) == kIkePort && b.GetUInt16(start + kUdpPortsAt + 2) == kIkePort) {
    if (b.Compare(start + kIkeFieldsAt, kIkeInitRequest, sizeof kIkeInitRequest) != 0) return false;
    return FindWhole(b, start + kMarkerSearchFrom, kConsoleMarker, sizeof kConsoleMarker, limit) < limit;
  }
  const uint64_t ike = FindWhole(b, start + kIkeSearchFrom, kIkeInitRequest, sizeof kIkeInitRequest, limit);
  if (ike >= limit || end - ike < kMarkerFromIke) return false;
  return FindWhole(b, ike + kMarkerFromIke, kConsoleMarker, sizeof kConsoleMarker, limit) < limit;
}

bool XboxInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kConsoleEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t XboxInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void XboxInspector::OnBind() {
  if (IRegisterAll* kerberos = KerberosListeners())
    kerberos->Register(InspectorCallback::Bind<&XboxInspector::InspectKerberos>(this));
}

void XboxInspector::OnUnbind() {
  if (IRegisterAll* kerberos = KerberosListeners())
    kerberos->Unregister(InspectorCallback::Bind<&XboxInspector::InspectKerberos>(this));
}

uint32_t XboxInspector::PushXbox(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(kXbox), true);
  return kDone;
}

uint32_t XboxInspector::PushXboxLive(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(protocol_id(kXboxLive), true);
  return kDone;
}

void XboxInspector::NotifyServer(const Tuple& tuple, Conn& conn) {
  Endpoint console;
  console.address = (conn.GetDirection() & 1) == 0 ? tuple.src : tuple.dst;
  console.port = kConsolePort;
  console.transport = 0;  // both transports: the handler adds a rule for each
  if (IsLearnableAddress(console.address)) PostSyncEvent(kConsoleEvent, &console, sizeof console);
}

uint32_t XboxInspector::NameConsole(Conn& conn) {
  conn.app_stack.Push(protocol_id(kXbox), true);
  return kDone;
}

uint32_t XboxInspector::InspectKerberos(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.size < kVersionTextLength) return kNoMatch;
  const uint64_t end = v.start + v.size;
  if (v.data->Find(v.start, kVersionText, kVersionTextLength, end) >= end) return kNoMatch;
  NotifyServer(tuple, *conn);
  return NameConsole(*conn);
}

uint32_t XboxInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.mine + v.theirs > kUdpPacketLimit) return kNoMatch;
  if (v.size < kHelloLength) return kMoreData;
  if (v.GetUInt32(0) == 0 && v.At(4) != 0 && v.At(5) == kHelloMark && v.At(6) != 0 && v.At(7) == 0 && v.At(8) == 0)
    return NameConsole(*conn);
  if (v.Equals(0, kVersionText, kVersionTextLength) ||
      v.Equals(kPublisherTextAt, kPublisherText, kPublisherTextLength)) {
    NotifyServer(tuple, *conn);
    return NameConsole(*conn);
  }
  if (!IsTeredoKeyExchange(*v.data, v.start, v.size)) return kMoreData;
  conn->app_stack.Push(protocol_id(kTeredo), true);
  conn->app_stack.Push(protocol_id(kXbox), false);
  return kDone;
}

void XboxInspector::AddServerRules(const void* payload, uint32_t size) {
  Endpoint console;
  if (!ReadLearntAddress(payload, size, &console)) return;
  IpPortRuleStore* rules = PublishedIpPortRules();
  const InspectorCallback push = InspectorCallback::Bind<&XboxInspector::PushXbox>(this);
  // The record's transport is not used: the console's port on both.
  for (uint8_t transport : {kTransportUdp, kTransportTcp})
    AddLearntRule(rules, transport, push, console.address, console.port, kConsoleEvent, kLearntSeconds,
                  kExpiryRenewOnUse);
}

}  // namespace zorv::xbox
