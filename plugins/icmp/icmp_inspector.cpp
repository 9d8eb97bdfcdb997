#include "icmp_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "framework/entry_age.h"
#include "framework/log.h"
#include "framework/protocol_demux.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "icmp_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace icmp {
namespace {

constexpr uint32_t kMinHeader = 8;
constexpr const char* kAnyValue = "*";
constexpr const char* kTypeAttr = "icmp.type";
constexpr const char* kCodeAttr = "icmp.code";
constexpr const char* kV6TypeAttr = "icmpv6.type";
constexpr const char* kV6CodeAttr = "icmpv6.code";

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

IpProtocolDemux* Demux(uint32_t module) { return InterfaceBroker::Get<IpProtocolDemux>(module, kIfaceDemux); }

// How long ago, in milliseconds.
uint64_t AgeOf(uint64_t last_seen) { return AgeMs(last_seen, now()); }

// Runs the chain while the answers are "no match" or "more data".
void RunChain(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
              lyx::intrusive_ptr<Conn>& conn) {
  for (const PrioritizedCallback& entry : chain) {
    uint32_t r = entry.callback(parent, packet, tuple, conn);
    if (r != kNoMatch && r != kMoreData) break;
  }
}

}  // namespace

bool IcmpInspector::OnInitPlugin() {
  for (const char* name : {kTypeAttr, kCodeAttr, kV6TypeAttr, kV6CodeAttr}) AttributeMgr::Create(name);
  return RegisterRuleEventSerialization(kIcmpRulesEvent);
}

IcmpInspector::~IcmpInspector() {
  store_.reset();
  servers_.clear();
}

bool IcmpInspector::OnInitThread() {
  KeyValueRuleStore* store = new (kLocalPool) KeyValueRuleStore(kIcmpRulesEvent);
  if (!store) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  store_ = store;
  if (RegisterSyncHandler(store->sync_event(), store, &KeyValueRuleStore::HandleSyncEvent)) return true;
  ZORV_LOG_WARNING(ZORV_PLACE("RuleStore<struct zorv::KeyValueSpec>::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
  return false;
}

bool IcmpInspector::RegisterInterfaces() {
  IRegisterIcmpEvent2* self = this;
  InterfaceBroker::RegisterInterface(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent::kInterface, self);
  InterfaceBroker::RegisterInterface(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent2::kInterface, self);
  return true;
}

void IcmpInspector::OnBind() {
  if (IpProtocolDemux* ip = Demux(kModuleIp))
    ip->Insert(kIpProtoIcmp, InspectorCallback::Bind<&IcmpInspector::InspectIcmp4>(this));
  if (IpProtocolDemux* ipv6 = Demux(kModuleIpv6))
    ipv6->Insert(kIpProtoIcmpv6, InspectorCallback::Bind<&IcmpInspector::InspectIcmp6>(this));
  AttributeMgr::Register(kTypeAttr, &type_attr_);
  AttributeMgr::Register(kCodeAttr, &code_attr_);
  AttributeMgr::Register(kV6TypeAttr, &v6_type_attr_);
  AttributeMgr::Register(kV6CodeAttr, &v6_code_attr_);
}

void IcmpInspector::OnUnbind() {
  // Entries another layer holds under the same numbers stay.
  if (IpProtocolDemux* ip = Demux(kModuleIp)) ip->Erase(kIpProtoIcmp, this);
  if (IpProtocolDemux* ipv6 = Demux(kModuleIpv6)) ipv6->Erase(kIpProtoIcmpv6, this);
  for (const char* name : {kTypeAttr, kCodeAttr, kV6TypeAttr, kV6CodeAttr}) AttributeMgr::Unregister(name);
  type_attr_ = code_attr_ = v6_type_attr_ = v6_code_attr_ = 0;
  IRegisterIcmpEvent2* self = this;
  InterfaceBroker::UnregisterInterface(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent::kInterface, self);
  InterfaceBroker::UnregisterInterface(IRegisterIcmpEvent::kModule, IRegisterIcmpEvent2::kInterface, self);
  // The rules hold other plug-ins' inspectors: they go with the thread.
  if (store_) ClearSyncHandler(store_->sync_event(), store_.get());
  store_.reset();
  servers_.clear();
}

uint32_t IcmpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t IcmpInspector::InspectIcmp4(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return InspectCommon(packet, tuple, conn, type_attr_, code_attr_, protocol_id(kIcmp), true);
}

uint32_t IcmpInspector::InspectIcmp6(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return InspectCommon(packet, tuple, conn, v6_type_attr_, v6_code_attr_, protocol_id(kIcmpv6), false);
}

uint32_t IcmpInspector::InspectCommon(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                                      int32_t type_attr, int32_t code_attr, int32_t protocol_id, bool echo_test) {
  if (!packet.data || packet.Remaining() < kMinHeader) {
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  if (!conn) return kNoMatch;
  // The rules and the servers below are learnt on any worker: an ICMP
  // packet belongs to no connection whose set-up would wait for them.
  AwaitEarlierEvents();
  const uint8_t type = packet.data[packet.offset];
  const uint8_t code = packet.data[packet.offset + 1];
  AttributeMgr::Dispatch(type_attr, &type, 1, 0, 0);
  AttributeMgr::Dispatch(code_attr, &code, 1, 0, 0);
  conn->app_stack.Push(protocol_id, true);

  InspectorChain chain;
  if (store_) {
    char key[5];
    TypeAndCode(type, code, key);
    store_->SetupRule(kRuleKey, key, 4, chain);
  }
  RunChain(this, chain, packet, tuple, conn);

  // Only an echo that no callback named otherwise; the callbacks may have
  // moved the packet on, so its bytes are checked again.
  if (echo_test && conn && conn->app_stack.Top() == icmp_id() && (type & 0xF7) == 0 && packet.data &&
      packet.Remaining() >= kMinHeader) {
    const uint8_t* h = packet.data + packet.offset;
    const uint16_t identifier = ReadBe16(h + 4);
    const uint16_t sequence = ReadBe16(h + 6);
    int32_t named = MatchServer(tuple.src, identifier, sequence);
    if (named == 0) named = MatchServer(tuple.dst, identifier, sequence);
    if (named != 0) conn->app_stack.Push(named, true);
  }
  return kDone;  // the chain's entries release their inspectors here
}

void IcmpInspector::TypeAndCode(uint8_t type, uint8_t code, char out[5]) {
  static constexpr char kHex[] = "0123456789abcdef";
  out[0] = kHex[type >> 4];
  out[1] = kHex[type & 0x0F];
  out[2] = kHex[code >> 4];
  out[3] = kHex[code & 0x0F];
  out[4] = '\0';
}

bool IcmpInspector::AddAnyRule(InspectorCallback callback, Priority priority, SyncEventId event, uint32_t expiry,
                               ExpiryType type) {
  return store_ && store_->AddRule(kRuleKey, kAnyValue, callback, priority, event, expiry, type);
}

bool IcmpInspector::AddRule(uint8_t type, uint8_t code, InspectorCallback callback, Priority priority,
                            SyncEventId event, uint32_t expiry, ExpiryType expiry_type) {
  if (!store_) return false;
  char value[5];
  TypeAndCode(type, code, value);
  return store_->AddRule(kRuleKey, value, callback, priority, event, expiry, expiry_type);
}

void IcmpInspector::RemoveAnyRule(InspectorCallback callback) {
  if (store_) store_->RemoveRule(kRuleKey, kAnyValue, callback);
}

void IcmpInspector::RemoveRule(uint8_t type, uint8_t code, InspectorCallback callback) {
  if (!store_) return;
  char value[5];
  TypeAndCode(type, code, value);
  store_->RemoveRule(kRuleKey, value, callback);
}

void IcmpInspector::PurgeServers() {
  while (servers_.size() > kMaxServers) {
    servers_.erase(servers_.begin());
    CountTableEviction("icmp registered servers");
  }
  while (!servers_.empty() && AgeOf(servers_.begin()->second.last_seen) > kServerIdleMs)
    servers_.erase(servers_.begin());
}

bool IcmpInspector::RegisterServer(const IpAddr& address, const int32_t& protocol_id) {
  PurgeServers();
  if (servers_.find(address) != servers_.end()) return true;
  IcmpServerEntry entry;
  entry.last_seen = now();
  entry.protocol_id = protocol_id;
  return servers_.insert(lyx::pair<IpAddr, IcmpServerEntry>(address, entry)) != servers_.end();
}

bool IcmpInspector::UnregisterServer(const IpAddr& address) {
  ServerMap::iterator it = servers_.find(address);
  if (it == servers_.end()) return false;
  servers_.erase(it);
  return true;
}

int32_t IcmpInspector::MatchServer(const IpAddr& address, uint16_t identifier, uint16_t sequence) {
  PurgeServers();
  if (identifier == 0 || sequence == 0) return 0;
  ServerMap::iterator it = servers_.find(address);
  if (it == servers_.end()) return 0;
  // A server learnt from an event carries the poster's time, which may be
  // earlier than that of servers already behind it: past its idle time it
  // is gone wherever it lies.
  if (AgeOf(it->second.last_seen) > kServerIdleMs) {
    servers_.erase(it);
    return 0;
  }
  IcmpServerEntry& e = it->second;
  e.last_seen = now();
  if (e.identifier == 0 && e.sequence == 0) {
    e.identifier = identifier;
    e.sequence = sequence;
    return 0;
  }
  if (e.identifier != identifier) return 0;
  if (e.sequence == sequence) return e.protocol_id;
  e.sequence = sequence;
  return 0;
}

}  // namespace icmp
}  // namespace zorv
