#include "google_learnt.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/stun/stun_rules.h"
#include "google_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv::google {

namespace {

using G = GoogleInspector;

// The most Helpouts servers one answer teaches.
constexpr uint32_t kMaxLearntServers = 64;

// The file transfer's datagram stream: a 24-byte header per datagram,
// then an HTTP request of the chat client.
constexpr uint64_t kTransferHeader = 24;
constexpr uint64_t kTransferMinimum = 128;
constexpr const char kTransferRequest[] = "GET /temporary/";
constexpr const char kTransferAgent[] = "User-Agent: Google Talk";
constexpr uint64_t kTransferAgentFrom = 39;
constexpr uint64_t kTransferAgentTo = 512;
constexpr uint64_t kTransferPackets = 3;

// The relay protocol's STUN form: a 20-byte header without the magic
// cookie, framed by a 2-byte length on TCP.
constexpr uint64_t kRelayMinimum = 30;
constexpr uint64_t kStunHeader = 20;
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kAllocateRequest = 0x0003;
constexpr uint16_t kUsernameAttribute = 0x0006;
constexpr uint16_t kMagicCookieAttribute = 0x000F;
constexpr uint64_t kBindingBody = 36;
constexpr uint16_t kBindingUsernameLength = 32;
constexpr uint64_t kAllocateBody = 28;
constexpr uint8_t kMagicCookie[] = {0x72, 0xC6, 0x4B, 0xC6};

// One address of a handler's payload, exactly 16 bytes, learnable.
bool ReadOneAddress(const void* payload, uint32_t size, IpAddr& out) {
  if (!payload || size != sizeof(IpAddr)) return false;
  murb_memcpy(&out, payload, sizeof out);
  return IsLearnableAddress(out);
}

// A learnt rule on one address: any port when port is 0.
void AddAddressRule(IpPortRuleStore* store, uint8_t transport, const InspectorCallback& callback, const IpAddr& address,
                    uint16_t port, SyncEventId event, uint32_t seconds) {
  if (!store || !IsLearnableAddress(address)) return;
  IpAddr first = address, last = address;
  uint16_t low = port, high = port;
  store->AddRule(transport, callback, low, high, first, last, event, seconds, kExpiryFixed, kPriorityDefault);
}

IpPortRuleStore* RtpRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules); }
IpPortRuleStore* RtcpRules() { return InterfaceBroker::Get<IpPortRuleStore>(kRtcpStoreModule, kIfaceIpPortRules); }

}  // namespace

// ---- DNS answers ----

uint32_t GoogleInspector::PostMediaServer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (dns && !dns->Addresses().empty() && IsLearnableAddress(dns->Addresses()[0]))
    PostSyncEvent(kGoogleMediaServerEvent, &dns->Addresses()[0], sizeof(IpAddr));
  return kNoMatch;
}

uint32_t GoogleInspector::PostGcmServer(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (dns && !dns->Addresses().empty() && IsLearnableAddress(dns->Addresses()[0]))
    PostSyncEvent(kGoogleGcmServerEvent, &dns->Addresses()[0], sizeof(IpAddr));
  return kNoMatch;
}

uint32_t GoogleInspector::PostHelpoutsServers(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  IDnsParent* dns = DnsParentOf(parent);
  if (!dns) return kNoMatch;
  IpAddr servers[kMaxLearntServers];
  uint32_t n = 0;
  for (const IpAddr& a : dns->Addresses()) {
    if (n == kMaxLearntServers) break;
    if (IsLearnableAddress(a)) servers[n++] = a;
  }
  if (n > 0) PostSyncEvent(kGoogleHelpoutsServersEvent, servers, n * static_cast<uint32_t>(sizeof(IpAddr)));
  return kNoMatch;
}

// ---- The handlers ----

void GoogleInspector::OnMediaServerEvent(const void* payload, uint32_t size) {
  IpAddr server;
  if (!ReadOneAddress(payload, size, server)) return;
  const InspectorCallback callback = InspectorCallback::Bind<&G::PushNamed<kHangouts>>(this);
  for (IpPortRuleStore* store : {RtpRules(), RtcpRules()})
    AddAddressRule(store, kTransportUdp, callback, server, 0, kGoogleMediaServerEvent, kLearntServerSeconds);
}

void GoogleInspector::OnGcmServerEvent(const void* payload, uint32_t size) {
  IpAddr server;
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store || !ReadOneAddress(payload, size, server)) return;
  const InspectorCallback callback = InspectorCallback::Bind<&G::PushNamed<kGcm>>(this);
  for (uint16_t port : kGcmPorts)
    AddAddressRule(store, kTransportTcp, callback, server, port, kGoogleGcmServerEvent, kLearntServerSeconds);
}

void GoogleInspector::OnHelpoutsServersEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store || !payload || size == 0 || size % sizeof(IpAddr) != 0) return;
  const InspectorCallback callback = InspectorCallback::Bind<&G::PushNamed<kHelpouts>>(this);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  for (uint32_t i = 0; i < size / sizeof(IpAddr); ++i) {
    IpAddr server;
    murb_memcpy(&server, bytes + i * sizeof(IpAddr), sizeof server);
    AddAddressRule(store, kTransportTcp, callback, server, kHelpoutsPort, kGoogleHelpoutsServersEvent,
                   kLearntServerSeconds);
  }
}

void GoogleInspector::OnTalkRelayEvent(const void* payload, uint32_t size) {
  TalkRelayEventHead event;
  const char* username = nullptr;
  if (!ReadTalkRelayEvent(payload, size, &event, &username)) return;
  auto* pusher = new (kLocalPool) GoogleTalkStreamPusher(event);
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return;
  }
  // The user-name rule holds the pusher; this reference goes at the end.
  lyx::intrusive_ptr<Inspector> hold(pusher);
  if (KeyValueRuleStore* stun = StunKeyRules())
    stun->AddRule(kStunUsernameKey, username, InspectorCallback(pusher), kPriorityDefault, kGoogleTalkRelayEvent,
                  kSessionUsernameSeconds, kExpiryFixed);
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store) return;
  const InspectorCallback relay = InspectorCallback::Bind<&G::InspectRelayMessage>(this);
  if (event.relay_port != 0)
    for (const IpAddr& a : event.relays)
      AddAddressRule(store, kTransportUdp, relay, a, event.relay_port, kGoogleTalkRelayEvent, kLearntServerSeconds);
  if (event.stun_port != 0)
    AddAddressRule(store, kTransportUdp, relay, event.stun_address, event.stun_port, kGoogleTalkRelayEvent,
                   kLearntServerSeconds);
  AddAddressRule(store, kTransportUdp, relay, event.peer, 0, kGoogleTalkRelayEvent, kLearntServerSeconds);
}

// ---- The session's stream pusher ----

GoogleTalkStreamPusher::GoogleTalkStreamPusher(const TalkRelayEventHead& event)
    : transport_(static_cast<int32_t>(event.transport_protocol)),
      application_(static_cast<int32_t>(event.application_protocol)),
      media_(static_cast<int32_t>(event.media_protocol)),
      stun_address_(event.stun_address) {
  for (int i = 0; i < 3; ++i) relays_[i] = event.relays[i];
}

bool GoogleTalkStreamPusher::IsSessionServer(const IpAddr& address) const {
  if (address.IsUnspecified()) return false;
  if (address == stun_address_) return true;
  for (const IpAddr& relay : relays_)
    if (address == relay) return true;
  return false;
}

uint32_t GoogleTalkStreamPusher::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !IsSessionServer(tuple.dst)) return kNoMatch;
  AppStack& stack = conn->app_stack;
  if (transport_ != 0) stack.PushUnlessTop(transport_);
  if (application_ != 0) stack.Push(application_, true);
  if (media_ != 0) stack.Push(media_, false);
  return kDone;
}

// ---- Media recognisers ----

uint32_t GoogleInspector::InspectTalkFileTransfer(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView view = ReadPacketView(*conn);
  if (view.size > kTransferMinimum && view.Equals(kTransferHeader, kTransferRequest, sizeof kTransferRequest - 1)) {
    const uint64_t from = view.start + kTransferAgentFrom;
    const uint64_t to = view.start + (view.size < kTransferAgentTo ? view.size : kTransferAgentTo);
    const uint64_t n = sizeof kTransferAgent - 1;
    const uint64_t at = view.data->Find(from, kTransferAgent, n, to);
    if (at < to && to - at >= n) {
      conn->app_stack.PushUnlessTop(protocol_id(kTalk));
      conn->app_stack.Push(protocol_id(kTalkFile), false);
      return kDone;
    }
  }
  return view.mine <= kTransferPackets ? kMoreData : kNoMatch;
}

uint32_t GoogleInspector::InspectRelayMessage(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const PacketView view = ReadPacketView(*conn);
  uint64_t r = 0;
  uint64_t n = view.size;
  if (n < kRelayMinimum) return kNoMatch;
  if (tuple.proto == kTransportTcp) {
    // One framed message and nothing else.
    if (view.GetUInt16(0) != n - 2) return kNoMatch;
    r = 2;
    n -= 2;
  }
  if (view.GetUInt16(r + 2) != n - kStunHeader) return kNoMatch;
  const uint64_t body = r + kStunHeader;
  const uint64_t body_length = n - kStunHeader;
  bool named = false;
  switch (view.GetUInt16(r)) {
    case kBindingRequest:
      named = body_length == kBindingBody && view.GetUInt16(body) == kUsernameAttribute &&
              view.GetUInt16(body + 2) == kBindingUsernameLength;
      break;
    case kAllocateRequest:
      named = body_length == kAllocateBody && view.GetUInt16(body) == kMagicCookieAttribute &&
              view.GetUInt16(body + 2) == sizeof kMagicCookie && view.Equals(body + 4, kMagicCookie, sizeof kMagicCookie);
      break;
    default:
      break;
  }
  if (!named) return kNoMatch;
  if (stun_id_ != 0) conn->app_stack.PushUnlessTop(stun_id_);
  conn->app_stack.PushUnlessTop(protocol_id(kTalk));
  return kDone;
}

}  // namespace zorv::google
