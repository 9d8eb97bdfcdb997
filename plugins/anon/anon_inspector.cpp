#include "anon_inspector.h"

#include "framework/address_text.h"
#include "framework/module_ids.h"
#include "framework/rule_helpers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/tls/tls_parent.h"
#include "random_name.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/murb_c.h"

namespace zorv {

// The directory authorities of the public network as its own client lists
// them: address, directory port, relay port.
const DirectoryAuthority kDirectoryAuthorities[] = {
    {"128.31.0.39", 9231, 9201},      // moria1
    {"217.196.147.77", 80, 443},      // tor26
    {"45.66.35.11", 80, 443},         // dizum
    {"66.111.2.131", 9030, 9001},     // Serge, the bridge authority
    {"131.188.40.189", 80, 443},      // gabelmoo
    {"193.23.244.244", 80, 443},      // dannenberg
    {"171.25.193.9", 443, 80},        // maatuska
    {"216.218.219.41", 80, 443},      // faravahar
    {"199.58.81.140", 80, 443},       // longclaw
    {"204.13.164.118", 80, 443},      // bastet
    {nullptr, 0, 0},
};

namespace {

// Kinds of the TLS parent's one-shot per-connection lists.
constexpr uint32_t kAtCertificate = 1;
constexpr uint32_t kAtServerHello = 4;

constexpr const char* kBindPlace = ZORV_PLACE("AnonInspector::Initialize");

tls::IRegisterTlsEvent* PublishedTlsEvents() {
  return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
}

tls::ITlsParent* TlsParentOf(ParentDpi* parent) {
  return parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
}

tls::IParentDpi* TlsEventsOf(ParentDpi* parent) {
  return parent ? static_cast<tls::IParentDpi*>(parent->GetInterface(kIfaceParentDpi)) : nullptr;
}

bool IsCertificateName(const FlowString& name) {
  if (name.length == 0) return false;
  const lyx::string text = name.ToString();
  return text.size() == name.length &&
         IsRandomName(text.c_str(), text.size(), kCertificateNameMinRun, kCertificateNameMaxRun);
}

bool ParseAuthority(const char* text, IpAddr& out) {
  if (!text) return false;
  return murb_strchr(text, ':') ? ParseIpv6Address(out, text) : ParseIpv4Address(out, text);
}

}  // namespace

uint32_t AnonInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void AnonInspector::LogMissing(const char* what) const { ZORV_LOG_WARNING(kBindPlace, "Unable to get %s", what); }

void AnonInspector::WalkAuthorityRules(bool add) {
  if (!port_rules_) return;
  const InspectorCallback push = InspectorCallback::Bind<&AnonInspector::AppendProtocolId>(this);
  for (const DirectoryAuthority* a = kDirectoryAuthorities; a->address; ++a) {
    IpAddr address;
    if (!ParseAuthority(a->address, address)) continue;
    for (uint16_t port : {a->dir_port, a->relay_port}) {
      uint8_t proto = kTransportTcp;
      InspectorCallback cb = push;
      uint16_t low = port;
      uint16_t high = port;
      IpAddr first = address;
      IpAddr last = address;
      if (add)
        port_rules_->AddRule(proto, cb, low, high, first, last, SyncEventId::None, 0, kExpiryFixed, kPriorityWeak);
      else
        port_rules_->RemoveRule(proto, cb, low, high, first, last);
    }
  }
}

void AnonInspector::OnBind() {
  port_rules_ = PublishedIpPortRules();
  if (port_rules_)
    WalkAuthorityRules(true);
  else
    LogMissing("IP rulestore");
  tls::IRegisterTlsEvent* tls = PublishedTlsEvents();
  if (tls && tls->AddClientHelloCallback(InspectorCallback::Bind<&AnonInspector::OnClientHello>(this)))
    tls_events_ = tls;
  else if (!tls)
    LogMissing("TLS rulestore");
  if (!InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules)) LogMissing("HTTP rulestore");
}

void AnonInspector::OnUnbind() {
  // Only from the objects of the bind that are still published.
  if (port_rules_ && port_rules_ == PublishedIpPortRules()) WalkAuthorityRules(false);
  port_rules_ = nullptr;
  tls::IRegisterTlsEvent* tls = PublishedTlsEvents();
  if (tls_events_ && tls == tls_events_)
    tls->RemoveClientHelloCallback(InspectorCallback::Bind<&AnonInspector::OnClientHello>(this));
  tls_events_ = nullptr;
}

uint32_t AnonInspector::PushDirectory(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(kTor));
  PushProtocolAlways(conn, protocol_id(kTorDirectory));
  return kDone;
}

uint32_t AnonInspector::OnClientHello(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  tls::ITlsParent* hello = TlsParentOf(parent);
  if (!hello || !conn) return kNoMatch;
  if (hello->HasSessionId() || hello->HasSessionTicket()) return kNoMatch;
  lyx::string name;
  if (hello->GetServerName(name) && !IsRandomName(name.c_str(), name.size(), kServerNameMinRun, kServerNameMaxRun))
    return kNoMatch;
  tls::IParentDpi* events = TlsEventsOf(parent);
  if (!events) return kNoMatch;
  const uint8_t server = static_cast<uint8_t>((conn->GetDirection() & 1) ^ 1);
  if (!events->AddEventCallback(conn, server, InspectorCallback::Bind<&AnonInspector::OnServerHello>(this),
                                kAtServerHello, false))
    return kNoMatch;
  return kMoreData;
}

uint32_t AnonInspector::OnServerHello(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  tls::ITlsParent* hello = TlsParentOf(parent);
  if (!hello || !conn || hello->HasSessionId()) return kNoMatch;
  tls::IParentDpi* events = TlsEventsOf(parent);
  if (!events) return kNoMatch;
  if (!events->AddEventCallback(conn, conn->GetDirection() & 1,
                                InspectorCallback::Bind<&AnonInspector::OnCertificate>(this), kAtCertificate, false))
    return kNoMatch;
  return kMoreData;
}

uint32_t AnonInspector::OnCertificate(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  tls::ITlsParent* tls = TlsParentOf(parent);
  if (!tls || !conn) return kNoMatch;
  if (tls->HasMoreCertificateFields() || tls->GetIssuerAttributeCount() != 1 || tls->GetSubjectAttributeCount() != 1)
    return kNoMatch;
  const tls::CertificateInfo& certificate = tls->GetCertificate();
  if (!IsCertificateName(certificate.issuer_common_name) || !IsCertificateName(certificate.common_name))
    return kNoMatch;
  lyx::string requested;
  if (tls->GetServerName(requested)) {
    const lyx::string subject = certificate.common_name.ToString();
    if (murb_strstr(subject.c_str(), requested.c_str())) return kNoMatch;
  }
  PushProtocolAlways(conn, protocol_id(kTor));
  return kDone;
}

}  // namespace zorv
