// The epmap plug-in's thread instance: names connection-oriented DCE/RPC
// by the first bind PDU of a connection (DCERPC, then the protocols of the
// interface bound to), keeps the interface registry (kModuleEpmap,
// kIfaceEpmapUuids) and the "uuid=" custom rules (kModuleEpmap,
// kIfaceCustomClassify), and learns the TCP/IPv4 endpoints that
// endpoint-mapper responses list as rules on every worker thread
// (kEpmapEndpointsEvent).
#pragma once

#include <cstdint>

#include "framework/epmap/epmap_key.h"
#include "framework/epmap/register_epmap_uuid.h"
#include "zorv/interfaces.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/list.h"
#include "zorv/sync_event.h"
#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "epmap_ids.h"

namespace zorv {

class FlowBuffer;

struct EpmapEntry {
  EpmapKey key;
  lyx::list<int32_t> ids;  // pushed in this order
  int32_t parent = 0;      // current afterwards
};

class EpmapInspector : public DeclaredPlugin<EpmapInspector>, public IRegisterEpmapUuid, public ICustomClassify {
 public:
  static constexpr const char* kProtocols[] = {"EPMAP", "DCERPC"};
  enum : uint32_t { kEpmap, kDcerpc };
  static constexpr uint32_t kModule = kModuleEpmap;
  static constexpr const char* kModuleName = "EPMAP";

  using EntryMap = lyx::hash_map<EpmapKey, EpmapEntry, EpmapKeyHash>;
  static constexpr uint16_t kMapperPort = 135;
  static constexpr SyncEventId kEndpointsEvent = kEpmapEndpointsEvent;
  // Learnt endpoints live this long after their last use.
  static constexpr uint32_t kLearntSeconds = 30;
  // The endpoint mapper's own interface, version 3.
  static const EpmapKey kMapperKey;

  EpmapInspector();
  ~EpmapInspector() override = default;

  // The custom rules' validator and the endpoints event's wire form.
  static bool OnInitPlugin();
  // Publishes (kModuleEpmap, kIfaceCustomClassify) and (kModuleEpmap,
  // kIfaceEpmapUuids).
  bool RegisterInterfaces();
  // The mapper's key.
  void OnBind();
  // The two interfaces withdrawn.
  void OnUnbind();

  // Not bound to any rule.
  InspectFn Inspect;
  // The first bind PDU of the client's direction.
  InspectFn InspectBind;
  // The mapper's direction: PDUs are read whole; the towers of single-fragment
  // responses are learnt.
  InspectFn InspectMapperResponse;
  // kEndpointsEvent on every worker thread: one learnt rule per endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  // The bind PDUs on 135 and on every TCP port.
  static constexpr PortRule<EpmapInspector> kPortRules[] = {
      {kTransportTcp, kMapperPort, PortCall<&EpmapInspector::InspectBind>},
      {kTransportTcp, 0, PortCall<&EpmapInspector::InspectBind>},
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("EpmapInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<EpmapInspector> kEvents[] = {{kEndpointsEvent, EventCall<&EpmapInspector::OnSyncEvent>}};

  // IRegisterEpmapUuid.
  bool RegisterList(const EpmapKey& key, const lyx::list<int32_t>& ids, int32_t parent) override;
  bool Register(const EpmapKey& key, int32_t id, int32_t parent) override;
  void Unregister(const EpmapKey& key) override;

  // ICustomClassify: "uuid=<lower-case uuid>,<2 hex digits of the version>".
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;

  int32_t epmap_id() const { return protocol_id(kEpmap); }
  int32_t dcerpc_id() const { return protocol_id(kDcerpc); }
  const EntryMap& registered() const { return registered_; }
  const EntryMap& custom() const { return custom_; }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
  // A custom rule's entry first, else a registered one; null when neither.
  const EpmapEntry* Lookup(const EpmapKey& key);
  // Posts kEndpointsEvent for every TCP/IPv4 tower of the response PDU in [pdu, end).
  void LearnTowers(const FlowBuffer& b, uint64_t pdu, uint64_t end, const Tuple& tuple);
  bool Insert(EntryMap& map, const EpmapKey& key, const lyx::list<int32_t>& ids, int32_t parent);

  EntryMap registered_;
  EntryMap custom_;
};

}  // namespace zorv
