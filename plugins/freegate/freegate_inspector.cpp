#include "freegate_inspector.h"

#include "framework/dns/dns_parent.h"
#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/web/start_line.h"
#include "framework/web/web_dpi.h"
#include "freegate_shapes.h"
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv::freegate {

namespace {

constexpr uint64_t kMinUdpLength = 192;
constexpr uint64_t kMaxUdpLength = 768;
constexpr uint64_t kMinTcpLength = 96;
constexpr uint64_t kMaxTcpLength = 768;
constexpr uint64_t kMaxGatewayRequest = 480;
constexpr char kNewsPage[] = "news/site.php?s=";
constexpr uint64_t kNewsPageFrom = 16;  // past "/gwt/x?u=http://"
constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr uint32_t kMinFormLength = 148;
constexpr uint32_t kMaxFormLength = 152;
constexpr char kFormStart[] = "req=";

// The TLS names of the services the client reaches at aggressiveness 1:
// an exact storage-service name and a "*." web-mail pattern.  No public
// source names the two services yet, so the table holds only its end;
// the walk below installs whatever rows it is given.
struct TlsNameRule {
  const char* pattern;
  InspectFn FreegateInspector::*callback;
};
constexpr TlsNameRule kTlsNameRules[] = {
    {nullptr, nullptr},
};

bool FromClient(Conn& conn) { return (conn.GetDirection() & 1) == 0; }
const IpAddr& UserOf(const Tuple& t, Conn& c) { return FromClient(c) ? t.src : t.dst; }
uint16_t ServerPortOf(const Tuple& t, Conn& c) { return FromClient(c) ? t.dport : t.sport; }

uint64_t ByteSum(const PacketView& p) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < p.size; ++i) sum += p.At(i);
  return sum;
}

IWebParent* WebParentOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool TextIs(const FlowString& s, const char* text, uint64_t n) { return s.length == n && s.Compare(0, text, n) == 0; }

}  // namespace

bool ValidateFreegateAggressiveness(const char* key, const char*, const char* value) {
  if (!key || !value || murb_strcmp(key, kAggressivenessKey) != 0) return false;
  return murb_strcmp(value, "0") == 0 || murb_strcmp(value, "1") == 0;
}

bool FreegateInspector::OnInitPlugin() {
  return Configuration::RegisterValidator(kAggressivenessKey, &ValidateFreegateAggressiveness) &&
         Configuration::SetItem(kAggressivenessKey, "0") &&
         DistributedSyncEvent::RegisterSyncSerialization(kUserEvent, &UserEventWireSize, &SerializeUserEvent,
                                                         &UserEventHostSize, &DeserializeUserEvent);
}

namespace {

void OnAggressiveness(void* object, const char* key, const char*, const char* value) {
  if (object && key && murb_strcmp(key, kAggressivenessKey) == 0)
    static_cast<FreegateInspector*>(object)->ApplyAggressiveness(value);
}

}  // namespace

bool FreegateInspector::OnInitThread() {
  listening_ = Configuration::AddListener(kAggressivenessKey, lyx::intrusive_ptr<FreegateInspector>(this),
                                          &OnAggressiveness);
  return listening_;
}

void FreegateInspector::OnBind() {
  tcp_id_ = GetProtocolId("TCP");
  udp_id_ = GetProtocolId("UDP");
  tls_rules_installed_ = false;
  ApplyAggressiveness(Configuration::GetItem(kAggressivenessKey).c_str());
}

void FreegateInspector::OnUnbind() {
  SetTlsRules(false);
  if (listening_)
    Configuration::RemoveListener(kAggressivenessKey, lyx::intrusive_ptr<FreegateInspector>(this), &OnAggressiveness);
  listening_ = false;
}

void FreegateInspector::ApplyAggressiveness(const char* value) {
  const bool aggressive = value && murb_strcmp(value, "1") == 0;
  entropy_threshold_ = aggressive ? 80 : 90;
  repeats_from_classified_ = 2;
  repeats_ = aggressive ? 3 : 5;
  SetTlsRules(aggressive);
}

void FreegateInspector::SetTlsRules(bool on) {
  if (on == tls_rules_installed_) return;
  tls::IRegisterTlsEvent* tls = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (!tls) return;
  for (const TlsNameRule* r = kTlsNameRules; r->pattern; ++r) {
    const InspectorCallback cb = r->callback == &FreegateInspector::OnTlsMailName
                                     ? InspectorCallback::Bind<&FreegateInspector::OnTlsMailName>(this)
                                     : InspectorCallback::Bind<&FreegateInspector::OnTlsStorageName>(this);
    if (on)
      tls->AddHostRule(r->pattern, cb, kPriorityWeak, SyncEventId::None, 0, kExpiryFixed);
    else
      tls->RemoveHostRule(r->pattern, cb);
  }
  tls_rules_installed_ = on;
}

uint32_t FreegateInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

bool FreegateInspector::FreshConfirmed(const FreegateUser& user) const {
  return user.state == kConfirmed && user.time + kConfirmedForMs >= now();
}

uint32_t FreegateInspector::Verdict(int32_t state, lyx::intrusive_ptr<Conn>& conn) {
  if (state < kClassified) return kMoreData;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

void FreegateInspector::Mark(const IpAddr& user, int32_t state) {
  FreegateUser record;
  record.state = state;
  record.time = now();
  UpdateUser(user, record);
}

void FreegateInspector::UpdateUser(const IpAddr& user, const FreegateUser& record) {
  if (!IsLearnableAddress(user)) return;
  const FreegateUser* stored = users_.Find(user, now());
  if (stored && stored->state >= record.state && stored->time + kConfirmedForMs >= record.time &&
      stored->udp_conn == record.udp_conn && stored->udp_repeats == record.udp_repeats &&
      stored->tcp_conn == record.tcp_conn && stored->tcp_confirmed == record.tcp_confirmed)
    return;
  UserEvent event;
  event.address = user;
  event.user = record;
  OnUserLearnt(&event, sizeof event);
  // Every thread takes it in, this one again: the same record stored
  // twice and the rules added once more change nothing.
  PostSyncEvent(kUserEvent, &event, sizeof event, true);
}

void FreegateInspector::OnUserLearnt(const void* payload, uint32_t size) {
  if (!payload || size != sizeof(UserEvent)) return;
  UserEvent event;
  murb_memcpy(&event, payload, sizeof event);
  if (!IsLearnableAddress(event.address)) return;
  users_.Store(event.address, event.user, now());
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store) return;
  const InspectorCallback udp = InspectorCallback::Bind<&FreegateInspector::InspectUdp>(this);
  const InspectorCallback tcp = InspectorCallback::Bind<&FreegateInspector::InspectTcp>(this);
  for (uint8_t transport : {kTransportUdp, kTransportTcp}) {
    uint8_t proto = transport;
    InspectorCallback cb = transport == kTransportUdp ? udp : tcp;
    uint16_t low = 0;
    uint16_t high = 0;
    IpAddr first = event.address;
    IpAddr last = event.address;
    // Removed and added again: the rule lives a full lifetime from now.
    store->AddRule(proto, cb, low, high, first, last, kUserEvent, kUserRuleSeconds, kExpiryFixed, kPriorityDefault);
    store->RemoveRule(proto, cb, low, high, first, last);
    store->AddRule(proto, cb, low, high, first, last, kUserEvent, kUserRuleSeconds, kExpiryFixed, kPriorityDefault);
  }
}

uint32_t FreegateInspector::InspectDns(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IDnsParent* dns = parent ? static_cast<IDnsParent*>(parent->GetInterface(kIfaceDnsParent)) : nullptr;
  if (!dns || !conn) return kNoMatch;
  const lyx::string& question = dns->QueryName();
  if (!IsQuestionShape(question)) return kNoMatch;
  // The asking client: the destination of the answer.
  const IpAddr user = tuple.dst;
  if (AnswersConform(dns->CanonicalNames(), dns->MailExchangers(), question)) {
    Mark(user, kClassified);
    return Verdict(kClassified, conn);
  }
  Mark(user, kSuspected);
  return kNoMatch;
}

uint32_t FreegateInspector::InspectPost(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParentOf(parent);
  if (!web || !conn) return kNoMatch;
  FlowString method, uri, type, length;
  if (!web->GetMethod(method) || !TextIs(method, "POST", 4)) return kNoMatch;
  if (!web->GetUri(uri) || uri.length != 1) return kNoMatch;
  if (!web->GetHeader("Content-Type", type) || type.length < sizeof kFormType - 1 ||
      type.Compare(0, kFormType, sizeof kFormType - 1) != 0)
    return kNoMatch;
  uint32_t body_length = 0;
  if (!web->GetHeader("Content-Length", length) || !length.buffer ||
      !ParseFlowUInt32(*length.buffer, 10, length.start, length.start + length.length, &body_length, kMaxFormLength) ||
      body_length < kMinFormLength)
    return kNoMatch;
  // The body starts where the header block ends (the read position the
  // web parent leaves at its header rules) and must be all there.
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t body = b.read_position;
  if (body < b.Begin() || body > b.End() || b.End() - body != body_length) return kNoMatch;
  if (b.Compare(body, kFormStart, sizeof kFormStart - 1) != 0) return kNoMatch;
  const uint64_t token_end = TokenEnd(b, body + sizeof kFormStart - 1);
  if (token_end == 0 || token_end >= b.End() || b.At(token_end) != '&') return kNoMatch;
  Mark(UserOf(tuple, *conn), kClassified);
  return Verdict(kClassified, conn);
}

uint32_t FreegateInspector::InspectGatewayGet(ParentDpi* parent, PktInfo&, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->DirectionBuffer().End() >= kMaxGatewayRequest) return kNoMatch;
  IWebParent* web = WebParentOf(parent);
  FlowString uri;
  if (!web || !web->GetUri(uri) || !uri.buffer) return kNoMatch;
  const uint64_t at = uri.Find(kNewsPageFrom, kNewsPage, sizeof kNewsPage - 1);
  if (at >= uri.length) return kNoMatch;
  const uint64_t token_at = uri.start + at + sizeof kNewsPage - 1;
  if (TokenEnd(*uri.buffer, token_at) == 0) return kNoMatch;
  Mark(UserOf(tuple, *conn), kClassified);
  return Verdict(kClassified, conn);
}

uint32_t FreegateInspector::OnTlsStorageName(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) Mark(UserOf(tuple, *conn), kSuspected);
  return kNoMatch;
}

uint32_t FreegateInspector::OnTlsMailName(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  return OnTlsStorageName(parent, packet, tuple, conn);
}

uint32_t FreegateInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const IpAddr user = UserOf(tuple, *conn);
  const FreegateUser* found = users_.Find(user, now());
  if (!found) return kNoMatch;
  if (FreshConfirmed(*found)) return Verdict(kConfirmed, conn);
  const PacketView p = ReadNewestPacketView(*conn);
  if (p.mine + p.theirs > 1) return kNoMatch;
  if (p.size < kMinUdpLength || p.size > kMaxUdpLength) return kNoMatch;
  if (p.data->Entropy(p.start, p.start + p.size) < entropy_threshold_) return kNoMatch;
  FreegateUser record = *found;
  const uint16_t port = ServerPortOf(tuple, *conn);
  const uint64_t sum = ByteSum(p);
  if (record.udp_conn == 0) {
    record.udp_conn = conn->GetKey();
    record.udp_port = port;
    record.udp_repeats = 1;
    record.udp_length = p.size;
    record.udp_sum = sum;
    UpdateUser(user, record);
    return kMoreData;
  }
  if (port != record.udp_port || p.size != record.udp_length || sum != record.udp_sum) return kNoMatch;
  const uint8_t repeats = static_cast<uint8_t>(record.udp_repeats + 1);
  const uint8_t needed = record.state == kClassified ? repeats_from_classified_ : repeats_;
  if (repeats >= needed) record.state = kConfirmed;
  record.udp_repeats = repeats;
  UpdateUser(user, record);
  return Verdict(record.state, conn);
}

uint32_t FreegateInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const IpAddr user = UserOf(tuple, *conn);
  const FreegateUser* found = users_.Find(user, now());
  if (!found) return kNoMatch;
  if (FreshConfirmed(*found)) return Verdict(kConfirmed, conn);
  const PacketView p = ReadNewestPacketView(*conn);
  if (p.mine + p.theirs > 1) {
    if (conn->GetKey() != found->tcp_conn) return kNoMatch;
    if (found->tcp_confirmed == 0) return kMoreData;
    return Verdict(found->state, conn);
  }
  if (p.size < kMinTcpLength || p.size > kMaxTcpLength) return kNoMatch;
  if (p.data->Entropy(p.start, p.start + p.size) < entropy_threshold_) return kNoMatch;
  FreegateUser record = *found;
  const bool same = record.tcp_conn != 0 && p.Equals(0, record.tcp_template, kTemplateSize);
  if (record.tcp_conn != 0 && record.tcp_confirmed) {
    if (!same) return kNoMatch;
    UpdateUser(user, record);
    return Verdict(record.state, conn);
  }
  if (same) {
    record.state = kConfirmed;
    record.tcp_confirmed = 1;
    UpdateUser(user, record);
    return Verdict(kConfirmed, conn);
  }
  record.tcp_conn = conn->GetKey();
  for (uint64_t i = 0; i < kTemplateSize; ++i) record.tcp_template[i] = p.At(i);
  UpdateUser(user, record);
  return Verdict(record.state, conn);
}

void FreegateInspector::OnEvent(lyx::intrusive_ptr<Conn>& conn, int) {
  if (!conn) return;
  // The stack's last name, not the current one: the port table's name for a
  // connection nobody named is current without being in the stack, and it
  // is there only when no loaded plug-in holds a rule for the port.
  const int32_t top = conn->app_stack.Top();
  if (top == protocol_id() || top == tcp_id_ || top == udp_id_) return;
  Tuple& tuple = conn->GetTuple();
  IpAddr user = tuple.src;
  const FreegateUser* found = users_.Find(user, now());
  if (!found) {
    user = tuple.dst;
    found = users_.Find(user, now());
  }
  if (!found) return;
  FreegateUser record = *found;
  const uint64_t key = conn->GetKey();
  if (key != 0 && key == record.udp_conn) {
    record.udp_conn = record.udp_sum = record.udp_length = 0;
    record.udp_port = 0;
    record.udp_repeats = 0;
  } else if (key != 0 && key == record.tcp_conn) {
    record.tcp_conn = 0;
    record.tcp_confirmed = 0;
  } else {
    return;
  }
  UpdateUser(user, record);
}

}  // namespace zorv::freegate
