#include "securitykiss_inspector.h"

#include "framework/learnt_address.h"
#include "framework/module_ids.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv::securitykiss {
namespace {

// The certificate of the service's servers: its locality and its
// validity, at these offsets of the server's buffered flight.
constexpr char kLocality[] = "Dublin";
constexpr char kNotBefore[] = "100511204753Z";
constexpr char kNotAfter[] = "200508204753Z";
constexpr uint64_t kLocalityAt = 138;
constexpr uint64_t kNotBeforeAt = 177;
constexpr uint64_t kNotAfterAt = 192;
constexpr uint64_t kMinCertificateFlight = 205;

// The status page: its mark, where the body may begin with a short
// preamble, the comment that opens the client's part and the one that
// closes the configuration's options.
constexpr char kHtml[] = "text/html";
constexpr char kPageMark[] = "<!-- SecurityKISS OK -->";
constexpr uint64_t kPageMarkSlack = 6;
constexpr uint64_t kMinPageBody = 40;
constexpr char kClientMark[] = "<!-- client -->";
constexpr char kOptionsEnd[] = "<!-- resolv-retry infinite -->";
constexpr char kRemote[] = "remote ";
constexpr char kCommentEnd[] = "-->";
constexpr char kUdp[] = "UDP";
// The longest address literal a line's host can be.
constexpr uint64_t kMaxHostText = 45;

template <size_t N>
constexpr uint64_t Length(const char (&)[N]) {
  return N - 1;
}

template <size_t N>
bool At(const FlowBuffer& b, uint64_t offset, const char (&text)[N]) {
  return b.Compare(offset, text, Length(text)) == 0;
}

template <size_t N>
uint64_t Find(const FlowBuffer& b, uint64_t from, uint64_t to, const char (&text)[N]) {
  return b.Find(from, text, Length(text), to);
}

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

// Where the body being delivered begins: the read position, which the
// body's pieces keep while they are kept.
uint64_t BodyStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
}

bool IsHtml(IWebParent* web) {
  FlowString type;
  return web && web->GetHeader("Content-Type", type) && type.buffer && type.length >= Length(kHtml) &&
         type.buffer->Compare(type.start, kHtml, Length(kHtml)) == 0;
}

bool IsStatusPage(const FlowBuffer& b, uint64_t f, uint64_t e) {
  if (f + kMinPageBody > e) return false;
  if (!At(b, f, kPageMark) && !At(b, f + kPageMarkSlack, kPageMark)) return false;
  return Find(b, f, e, kClientMark) < e;
}

// One "remote" line from g (after the word) to the comment end l: the
// host, a blank, the port, a blank, and "UDP" somewhere for UDP.
bool PostLine(const FlowBuffer& b, uint64_t g, uint64_t l, uint64_t e) {
  const uint64_t m = b.Find(g, ' ', l);
  if (m >= e || m >= l) return false;
  const uint64_t o = m + 1 < e ? b.Find(m + 1, ' ', l) : e;
  if (o >= e || o >= l) return false;
  char host[kMaxHostText + 1];
  if (m - g > kMaxHostText || !b.Copy(host, g, m - g)) return false;
  IpAddr address;
  if (!ParseAddressLiteral(host, m - g, address)) return false;
  uint16_t port = 0;
  if (!ParseFlowUInt16(b, 10, m + 1, o, &port, 65535)) return false;
  const uint8_t transport = Find(b, g, l, kUdp) < l ? kTransportUdp : kTransportTcp;
  return PostServer(address, port, transport);
}

}  // namespace

bool PostServer(const IpAddr& address, uint16_t port, uint8_t transport) {
  if (!IsLearnableAddress(address) || !IsLearnableEndpoint(address, port)) return false;
  if (transport != kTransportTcp && transport != kTransportUdp) return false;
  Endpoint endpoint;
  endpoint.address = address;
  endpoint.port = port;
  endpoint.transport = transport;
  return PostSyncEvent(kSecuritykissServerEvent, &endpoint, sizeof endpoint);
}

uint32_t PostServerLines(const FlowBuffer& b, uint64_t from, uint64_t e) {
  uint32_t posted = 0;
  uint64_t remote = Find(b, from, e, kRemote);
  while (remote < e) {
    const uint64_t g = remote + Length(kRemote);
    const uint64_t l = Find(b, g, e, kCommentEnd);
    if (PostLine(b, g, l, e)) ++posted;
    remote = Find(b, g, e, kRemote);
  }
  return posted;
}

bool SecuritykissInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kSecuritykissServerEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints);
}

uint32_t SecuritykissInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SecuritykissInspector::CheckCertificate(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                 lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t s = b.Begin();
  if (b.Size() == 0 || b.End() - s < kMinCertificateFlight) return kNoMatch;
  if (!At(b, s + kLocalityAt, kLocality) || !At(b, s + kNotBeforeAt, kNotBefore) ||
      !At(b, s + kNotAfterAt, kNotAfter))
    return kNoMatch;
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t SecuritykissInspector::OnServiceHost(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushProtocolUnlessTop(conn, protocol_id());
  if (!parent) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                      InspectorCallback::Bind<&SecuritykissInspector::CheckStatusPage>(this), Inspector::Data);
  return kKeep;
}

uint32_t SecuritykissInspector::CheckStatusPage(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushProtocolUnlessTop(conn, protocol_id());
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!IsHtml(WebParent(parent)) || !IsStatusPage(b, BodyStart(b), b.End())) return kDone;
  // The configuration may have come with the page's head already.
  return ParseServerList(parent, packet, tuple, conn);
}

uint32_t SecuritykissInspector::ParseServerList(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t f = BodyStart(b);
  const uint64_t e = b.End();
  if (Find(b, f, e, kOptionsEnd) >= e) {
    if (e - f >= kMaxStatusPageWait || !parent || !b.Sync()) return kDone;
    parent->AddCallback(conn, conn->GetDirection() & 1,
                        InspectorCallback::Bind<&SecuritykissInspector::ParseServerList>(this),
                        Inspector::DataAfterSync);
    return kKeep;
  }
  PostServerLines(b, f, e);
  return kDone;
}

void SecuritykissInspector::AddServerRule(const void* payload, uint32_t size) {
  Endpoint endpoint;
  if (!payload || size != sizeof endpoint) return;
  murb_memcpy(&endpoint, payload, sizeof endpoint);
  if (!IsLearnableAddress(endpoint.address)) return;
  if (endpoint.transport != kTransportTcp && endpoint.transport != kTransportUdp) return;
  IpPortRuleStore* store = InterfaceBroker::Get<IpPortRuleStore>(kModuleOpenvpn, kIfaceIpPortRules);
  AddLearntRule(store, endpoint.transport, InspectorCallback::Bind<&SecuritykissInspector::PushProtocolId>(this),
                endpoint.address, endpoint.port, kSecuritykissServerEvent, kServerSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv::securitykiss
