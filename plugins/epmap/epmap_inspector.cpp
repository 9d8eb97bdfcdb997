#include "epmap_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/rule_string.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint8_t kRpcVersion = 5;
constexpr uint8_t kBindType = 11;
// Up to the abstract syntax of the first presentation context.
constexpr uint64_t kMinBind = 49;
// Number of context elements, first and second context identifiers (low
// bytes; the first element has one transfer syntax, 44 bytes), the first
// abstract syntax.
constexpr uint64_t kContextCountAt = 24;
constexpr uint64_t kFirstContextAt = 28;
constexpr uint64_t kSecondContextAt = 72;
constexpr uint64_t kAbstractSyntaxAt = 32;

}  // namespace

const EpmapKey EpmapInspector::kMapperKey = {
    {0x08, 0x83, 0xaf, 0xe1, 0x1f, 0x5d, 0xc9, 0x11, 0x91, 0xa4, 0x08, 0x00, 0x2b, 0x14, 0xa0, 0xfa, 0x03}};

bool EpmapInspector::OnInitPlugin() {
  if (!Configuration::RegisterValidator("customrule.EPMAP", &KeyValueRuleString::ValidateRule)) return false;
  return DistributedSyncEvent::RegisterSyncSerialization(kEndpointsEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

EpmapInspector::EpmapInspector() = default;

bool EpmapInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleEpmap, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  InterfaceBroker::RegisterInterface(kModuleEpmap, kIfaceEpmapUuids, static_cast<IRegisterEpmapUuid*>(this));
  return true;
}

void EpmapInspector::OnBind() { Register(kMapperKey, epmap_id(), epmap_id()); }

void EpmapInspector::OnUnbind() {
  InterfaceBroker::UnregisterInterface(kModuleEpmap, kIfaceEpmapUuids, static_cast<IRegisterEpmapUuid*>(this));
  InterfaceBroker::UnregisterInterface(kModuleEpmap, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
}

uint32_t EpmapInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t EpmapInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(epmap_id());
  return kNoMatch;
}

uint32_t EpmapInspector::InspectBind(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (conn->GetDirection() & 1) return Refuse(conn);
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.Begin();
  const uint64_t size = b.Size();
  if (size >= 3 && (b.At(p) != kRpcVersion || b.At(p + 2) != kBindType)) return Refuse(conn);
  if (size < kMinBind) return b.Sync() ? kMoreData : Refuse(conn);

  const uint8_t contexts = b.At(p + kContextCountAt);
  const uint8_t first_context = b.At(p + kFirstContextAt);
  if (contexts == 1 && first_context != 0) return Refuse(conn);
  // The second context identifier is byte 72: it must be there to be read.
  if (contexts >= 2 && (size <= kSecondContextAt ||
                        b.At(p + kSecondContextAt) != static_cast<uint8_t>(first_context + 1)))
    return Refuse(conn);

  PushProtocolAlways(conn, dcerpc_id());
  EpmapKey key;
  if (!b.Copy(key.bytes, p + kAbstractSyntaxAt, EpmapKey::kSize)) return kDone;
  int32_t current = 0;
  if (const EpmapEntry* entry = Lookup(key)) {
    for (int32_t id : entry->ids) PushProtocolAlways(conn, id);
    current = entry->parent;
    conn->app_stack.SetCurrent(current);
  }
  if (current == epmap_id() && (conn->flags & ConnFlags::Follow) && parent) {
    parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                        InspectorCallback::Bind<&EpmapInspector::InspectMapperResponse>(this), Inspector::Data);
    return kKeepFollow;
  }
  return kDone;
}

void EpmapInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload) return;
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    AddLearntRule(rules, kTransportTcp, InspectorCallback::Bind<&EpmapInspector::InspectBind>(this), endpoints[i].address,
                  endpoints[i].port, kEndpointsEvent, kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
