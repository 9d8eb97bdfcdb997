#include "ultrasurf_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/tls/tls_parent.h"
#include "framework/web/web_dpi.h"
#include "proxy_request.h"
#include "resumption.h"
#include "ultrasurf_dns.h"
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv::ultrasurf {

namespace {

constexpr uint8_t kEntropyThreshold = 90;
constexpr uint64_t kPacketsBeforeVerdict = 6;
constexpr uint64_t kReplyMarkAt = 2;
constexpr uint8_t kReplyMark = 0x02;
constexpr uint64_t kMinReplies = 2;
constexpr uint16_t kStreamingPort = 554;  // a first datagram there needs no known client
constexpr uint16_t kTlsPort = 443;
constexpr uint16_t kMinCnameAnswers = 3;
constexpr uint16_t kMaxCnameAnswers = 4;
constexpr uint64_t kMaxAddressAnswers = 1;
// The TLS parent's one-shot list at the next packet of a direction.
constexpr uint32_t kAtNextPacket = 2;

bool FromClient(const Conn& conn) { return (const_cast<Conn&>(conn).GetDirection() & 1) == 0; }
const IpAddr& ClientOf(const Tuple& t, const Conn& c) { return FromClient(c) ? t.src : t.dst; }
const IpAddr& ServerOf(const Tuple& t, const Conn& c) { return FromClient(c) ? t.dst : t.src; }
uint16_t ServerPortOf(const Tuple& t, const Conn& c) { return FromClient(c) ? t.dport : t.sport; }

uint8_t EntropyOf(const PacketView& p) { return p.data ? p.data->Entropy(p.start, p.start + p.size) : 0; }

void PostAddress(SyncEventId id, const IpAddr& address) {
  if (IsLearnableAddress(address)) PostSyncEvent(id, &address, sizeof address);
}

// The one address of an event payload; false for any other size or an
// address no table may hold.
bool ReadAddress(const void* payload, uint32_t size, IpAddr& out) {
  if (!payload || size != sizeof(IpAddr)) return false;
  murb_memcpy(&out, payload, sizeof out);
  return IsLearnableAddress(out);
}

tls::IParentDpi* TlsEventsOf(ParentDpi* parent) {
  return parent ? static_cast<tls::IParentDpi*>(parent->GetInterface(kIfaceParentDpi)) : nullptr;
}

}  // namespace

UltrasurfInspector::UltrasurfInspector() {
  servers_.set_limit(kDefaultTableLimit);
  domains_.set_limit(kDefaultTableLimit);
}

uint32_t UltrasurfInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void UltrasurfInspector::OnBind() {
  tcp_events_ = InterfaceBroker::Get<IRegisterTcpEvent>(kModuleTcp, kIfaceTcpEvents);
  if (tcp_events_) tcp_events_->RegisterCallback(InspectorCallback::Bind<&UltrasurfInspector::OnTcpClosed>(this));
  tls_events_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (tls_events_) tls_events_->AddResumeCallback(InspectorCallback::Bind<&UltrasurfInspector::InspectTls>(this));
}

uint32_t UltrasurfInspector::Classify(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  PostAddress(kClientEvent, ClientOf(tuple, *conn));
  return kDone;
}

bool UltrasurfInspector::KnownEndpoints(const Tuple& tuple, Conn& conn) {
  if (!clients_.Touch(ClientOf(tuple, conn), now())) return false;
  return aggressiveness_ != kKnownServersOnly || servers_.contains(ServerOf(tuple, conn));
}

uint32_t UltrasurfInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  if (p.direction != 0 && p.theirs == 0) return kNoMatch;
  if (p.direction == 0 && p.mine == 1 && !KnownEndpoints(tuple, *conn)) return kNoMatch;
  if (EntropyOf(p) < kEntropyThreshold) return kNoMatch;
  if (p.mine < kPacketsBeforeVerdict) return kMoreData;
  return Classify(tuple, conn);
}

uint32_t UltrasurfInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  if (p.size < kMinDatagram) return kNoMatch;
  if (p.direction != 0) {
    if (p.mine == 1 && p.theirs == 0) return kNoMatch;
    if (p.At(kReplyMarkAt) != kReplyMark) return kNoMatch;
  } else if (p.mine == 1 && ServerPortOf(tuple, *conn) != kStreamingPort && !KnownEndpoints(tuple, *conn)) {
    return kNoMatch;
  }
  if (EntropyOf(p) < kEntropyThreshold) return kNoMatch;
  if (p.mine < kPacketsBeforeVerdict) return kMoreData;
  if (p.theirs < kMinReplies) return kNoMatch;
  return Classify(tuple, conn);
}

uint32_t UltrasurfInspector::OnTcpClosed(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || ServerPortOf(tuple, *conn) != kTlsPort) return kNoMatch;
  PostAddress(kClientEvent, ClientOf(tuple, *conn));
  if (aggressiveness_ == kKnownServersOnly) PostAddress(kServerEvent, ServerOf(tuple, *conn));
  return kNoMatch;
}

bool UltrasurfInspector::ArmResumption(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  tls::IParentDpi* events = TlsEventsOf(parent);
  if (!events) return false;
  const InspectorCallback again = InspectorCallback::Bind<&UltrasurfInspector::InspectTls>(this);
  const uint8_t d = conn->GetDirection() & 1;
  bool armed = true;
  for (uint8_t side : {d, static_cast<uint8_t>(d ^ 1)}) {
    // One entry per direction: the other side's entry of an earlier call
    // may still wait, and a second would judge the same packet twice.
    events->RemoveEventCallback(conn, side, again, kAtNextPacket);
    armed = events->AddEventCallback(conn, side, again, kAtNextPacket, false) && armed;
  }
  return armed;
}

void UltrasurfInspector::DisarmResumption(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  tls::IParentDpi* events = TlsEventsOf(parent);
  if (!events) return;
  const uint8_t other = static_cast<uint8_t>((conn->GetDirection() & 1) ^ 1);
  events->RemoveEventCallback(conn, other, InspectorCallback::Bind<&UltrasurfInspector::InspectTls>(this),
                              kAtNextPacket);
}

uint32_t UltrasurfInspector::InspectTls(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !TlsEventsOf(parent)) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  switch (JudgeResumption(p.direction, p.mine, p)) {
    case ResumptionStep::kContinue:
      return ArmResumption(parent, conn) ? kMoreData : kNoMatch;
    case ResumptionStep::kReject:
      DisarmResumption(parent, conn);
      return kNoMatch;
    case ResumptionStep::kVerdict:
      break;
  }
  const uint32_t result = Classify(tuple, conn);
  DisarmResumption(parent, conn);
  return result;
}

uint32_t UltrasurfInspector::InspectDns(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IDnsParent* dns = parent ? static_cast<IDnsParent*>(parent->GetInterface(kIfaceDnsParent)) : nullptr;
  if (!dns || !conn) return kNoMatch;
  const uint16_t answers = dns->AnswerCount();
  if (answers < kMinCnameAnswers || answers > kMaxCnameAnswers) return kNoMatch;
  lyx::string domain;
  if (!DomainOf(dns->QueryName(), domain) || domain.size() > kMaxDomainLength) return kNoMatch;
  if (dns->Addresses().size() > kMaxAddressAnswers) return kNoMatch;
  if (!IsUltrasurfCnameSet(dns->CanonicalNames(), domain)) return kNoMatch;
  const uint32_t result = Classify(tuple, conn);
  PostSyncEvent(kDomainEvent, domain.c_str(), static_cast<uint32_t>(domain.size() + 1));
  return result;
}

uint32_t UltrasurfInspector::InspectHttp(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || !conn) return kNoMatch;
  FlowString uri;
  if (!web->GetUri(uri)) return kNoMatch;
  const lyx::string text = uri.ToString();
  if (text.size() != uri.length) return kNoMatch;
  const ProxyRequest request = ReadProxyRequest(text.c_str(), text.size());
  if (request.target == ProxyTarget::kLoginDomain)
    return domains_.contains(request.domain) ? Classify(tuple, conn) : kNoMatch;
  if (request.target != ProxyTarget::kAddress) return kNoMatch;
  FlowString host;
  if (!web->GetHeader("Host", host)) return kNoMatch;
  const lyx::string host_text = host.ToString();
  IpAddr host_address;
  if (host_text.size() != host.length || !ParseDottedQuad(host_text.c_str(), host_text.size(), host_address))
    return kNoMatch;
  return host_address == request.address ? kNoMatch : Classify(tuple, conn);
}

void UltrasurfInspector::OnClientLearnt(const void* payload, uint32_t size) {
  IpAddr client;
  if (ReadAddress(payload, size, client)) clients_.Learn(client, now());
}

void UltrasurfInspector::OnServerLearnt(const void* payload, uint32_t size) {
  IpAddr server;
  if (ReadAddress(payload, size, server)) servers_.learn(server);
}

void UltrasurfInspector::OnDomainLearnt(const void* payload, uint32_t size) {
  if (!payload || size == 0) return;
  // The text must end inside the payload, and be a domain's length.
  const char* text = static_cast<const char*>(payload);
  const uint32_t limit = size < kMaxDomainLength + 1 ? size : kMaxDomainLength + 1;
  uint32_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  if (length == limit) return;
  const lyx::string domain(text, length);
  if (domain.size() == length) domains_.learn(domain);
}

}  // namespace zorv::ultrasurf
