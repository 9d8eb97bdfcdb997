#include "dns_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/dns/dns_name_rules.h"
#include "zorv/flow_buffer.h"
#include "framework/hosted_rule_store.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// The mDNS groups of RFC 6762: 224.0.0.251 and ff02::fb.
constexpr IpAddr kMdnsGroups[] = {IpAddr(0, 0xE00000FBu), IpAddr(0xFF02000000000000ull, 0xFBu)};

// The rule of one mDNS group: UDP 5353 with the group as both addresses.
void SetGroupRule(IpPortRuleStore* rules, const IpAddr& group, InspectorCallback callback, bool add) {
  uint8_t proto = kTransportUdp;
  uint16_t port = DnsInspector::kMdnsPort;
  uint16_t last_port = DnsInspector::kMdnsPort;
  IpAddr first = group;
  IpAddr last = group;
  if (add)
    rules->AddRule(proto, callback, port, last_port, first, last, SyncEventId::None, 0, kExpiryFixed,
                   kPriorityDefault);
  else
    rules->RemoveRule(proto, callback, port, last_port, first, last);
}

}  // namespace

bool DnsInspector::OnInitPlugin() {
  if (!RegisterRuleEventSerialization(kDnsRulesEvent)) return false;
  for (const char* name : dns::kQueryAttributeNames)
    if (!AttributeMgr::Create(name)) return false;
  for (const char* name : dns::kResponseAttributeNames)
    if (!AttributeMgr::Create(name)) return false;
  return true;
}

DnsInspector::~DnsInspector() {
  if (store_) ClearSyncHandler(kDnsRulesEvent, store_.get());
  ClearHandoff();
  store_.reset();
}

bool DnsInspector::OnInitThread() { return InitHostedKeyValueStore(kDnsRulesEvent, store_); }

bool DnsInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleDns, kIfaceKeyValueRules, store_.get());
  return true;
}

void DnsInspector::OnBind() {
  int32_t* query = query_attrs_.Ids();
  int32_t* response = response_attrs_.Ids();
  for (uint32_t i = 0; i < dns::DnsAttributeGroup::kCount; ++i)
    AttributeMgr::Register(dns::kQueryAttributeNames[i], &query[i]);
  for (uint32_t i = 0; i < dns::DnsAttributeGroup::kCount; ++i)
    AttributeMgr::Register(dns::kResponseAttributeNames[i], &response[i]);
  // Rules on addresses: not rows of the port table.
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules) return;
  for (const IpAddr& group : kMdnsGroups)
    SetGroupRule(rules, group, InspectorCallback::Bind<&DnsInspector::InspectMdns>(this), true);
}

void DnsInspector::OnUnbind() {
  int32_t* query = query_attrs_.Ids();
  int32_t* response = response_attrs_.Ids();
  for (uint32_t i = 0; i < dns::DnsAttributeGroup::kCount; ++i) {
    AttributeMgr::Unregister(dns::kQueryAttributeNames[i]);
    query[i] = 0;
  }
  for (uint32_t i = 0; i < dns::DnsAttributeGroup::kCount; ++i) {
    AttributeMgr::Unregister(dns::kResponseAttributeNames[i]);
    response[i] = 0;
  }
  // Looked up again: the ip plug-in's instance may be gone already.
  if (IpPortRuleStore* rules = PublishedIpPortRules()) {
    for (const IpAddr& group : kMdnsGroups)
      SetGroupRule(rules, group, InspectorCallback::Bind<&DnsInspector::InspectMdns>(this), false);
  }
  if (store_) InterfaceBroker::UnregisterInterface(kModuleDns, kIfaceKeyValueRules, store_.get());
}

uint32_t DnsInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void* DnsInspector::GetInterface(uint32_t id) {
  return id == kIfaceDnsParent ? static_cast<IDnsParent*>(this) : nullptr;
}

bool DnsInspector::MetadataWanted(const lyx::intrusive_ptr<Conn>& conn) const {
  return (conn->flags & ConnFlags::Metadata) != 0;
}

uint32_t DnsInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(dns_id());
  return kNoMatch;
}

void DnsInspector::PushOnce(lyx::intrusive_ptr<Conn>& conn, int32_t id) {
  AppStack& stack = conn->app_stack;
  if (id != 0 && (stack.empty() || *stack.back() != id)) stack.Push(id, true);
}

void DnsInspector::HandleMessage(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                                 const FlowString& message) {
  const dns::Header header = dns::ReadHeader(message);
  const dns::DnsAttributeGroup& group = GroupOf(header);
  dns::DispatchRange(group.header, message, 0, dns::kHeaderSize);
  const bool metadata = MetadataWanted(conn);
  if (!header.IsResponse()) {
    if (metadata) dns::DispatchRecords(0, query_attrs_, header, message, dns::kHeaderSize);
    return;
  }
  int stage = 0;
  uint64_t pos = dns::kHeaderSize;
  if (header.Opcode() == 0 && !header.Truncated() && header.Rcode() == 0 && header.qdcount == 1) {
    stage = HandOffByName(packet, tuple, conn, message, pos, header.ancount);
    if (stage == kMalformedSection) return;
  }
  if (metadata) dns::DispatchRecords(stage, response_attrs_, header, message, pos);
}

uint32_t DnsInspector::InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.LastDeliveredOffset();
  const uint64_t end = b.End();
  if (end - start < dns::kHeaderSize) return Refuse(conn);
  if (!dns::HeaderPlausible(b.At(start + 2), b.At(start + 3), false)) return Refuse(conn);
  if (start == 0) PushOnce(conn, dns_id());
  const bool response = (b.At(start + 2) & dns::kQrBit) != 0;
  HandleMessage(packet, tuple, conn, FlowString(&b, start, end - start));
  if (response) return kDone | kEndConnection;
  // A query: its answer comes the other way.
  uint32_t result = kKeep;
  if (MetadataWanted(conn) && response_attrs_.Wanted()) result |= kKeepAttributes;
  if (parent)
    parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&DnsInspector::InspectUdp>(this),
                        Inspector::Data);
  return result;
}

uint32_t DnsInspector::InspectMdns(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.LastDeliveredOffset();
  const uint64_t end = b.End();
  if (end - start < dns::kHeaderSize || !dns::HeaderPlausible(b.At(start + 2), b.At(start + 3), false))
    return kNoMatch;
  const FlowString message(&b, start, end - start);
  AppStack& stack = conn->app_stack;
  if (start == 0 && (stack.empty() || *stack.back() != mdns_id())) {
    stack.Push(mdns_id(), true);
    if (dns::IsBonjourName(message)) PushOnce(conn, bonjour_id());
  }
  const dns::Header header = dns::ReadHeader(message);
  const dns::DnsAttributeGroup& group = GroupOf(header);
  dns::DispatchRange(group.header, message, 0, dns::kHeaderSize);
  if (!MetadataWanted(conn) || (!query_attrs_.Wanted() && !response_attrs_.Wanted())) return kDone;
  dns::DispatchRecords(0, group, header, message, dns::kHeaderSize);
  if (parent)
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&DnsInspector::InspectMdns>(this),
                        Inspector::Data);
  return kKeepAttributes;
}

}  // namespace zorv
