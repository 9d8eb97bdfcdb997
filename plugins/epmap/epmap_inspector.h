// The epmap plug-in's thread instance: names connection-oriented DCE/RPC
// by the first bind PDU of a connection (DCERPC, then the protocols of the
// interface bound to), keeps the interface registry (269, 10) and the
// "uuid=" custom rules (269, 12), and learns the TCP/IPv4 endpoints that
// endpoint-mapper responses list as rules on every worker thread (event 13).
#pragma once

#include <cstdint>

#include "framework/epmap/epmap_key.h"
#include "framework/epmap/register_epmap_uuid.h"
#include "zorv/inspector.h"
#include "zorv/interfaces.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/list.h"
#include "framework/plugin.h"
#include "zorv/sync_event.h"
#include "epmap_ids.h"

namespace zorv {

class FlowBuffer;

struct EpmapEntry {
  EpmapKey key;
  lyx::list<int32_t> ids;  // pushed in this order
  int32_t parent = 0;      // current afterwards
};

class EpmapInspector : public Inspector,
                       public PluginImpl<EpmapInspector>,
                       public IRegisterEpmapUuid,
                       public ICustomClassify {
 public:
  using EntryMap = lyx::hash_map<EpmapKey, EpmapEntry, EpmapKeyHash>;
  static constexpr uint16_t kMapperPort = 135;
  static constexpr SyncEventId kEndpointsEvent = kEpmapEndpointsEvent;
  // Learnt endpoints live this long after their last use.
  static constexpr uint32_t kLearntSeconds = 30;
  // The endpoint mapper's own interface, version 3.
  static const EpmapKey kMapperKey;

  EpmapInspector();
  ~EpmapInspector() override = default;

  // Registers the handler of event 13.
  bool InitThread();
  // Publishes (269, 12) and (269, 10).
  bool RegisterInterfaces();
  // Identifiers, the port rules on 135 and on every TCP port, the mapper's key.
  void Initialize();
  void ExitThread();

  // Not bound to any rule.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  // The first bind PDU of the client's direction.
  uint32_t InspectBind(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The mapper's direction: PDUs are read whole; the towers of single-fragment
  // responses are learnt.
  uint32_t InspectMapperResponse(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Event 13 on every worker thread: one learnt rule per endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  // IRegisterEpmapUuid.
  bool RegisterList(const EpmapKey& key, const lyx::list<int32_t>& ids, int32_t parent) override;
  bool Register(const EpmapKey& key, int32_t id, int32_t parent) override;
  void Unregister(const EpmapKey& key) override;

  // ICustomClassify: "uuid=<lower-case uuid>,<2 hex digits of the version>".
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;

  int32_t epmap_id() const { return epmap_id_; }
  int32_t dcerpc_id() const { return dcerpc_id_; }
  const EntryMap& registered() const { return registered_; }
  const EntryMap& custom() const { return custom_; }

 private:
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
  // A custom rule's entry first, else a registered one; null when neither.
  const EpmapEntry* Lookup(const EpmapKey& key);
  // Posts event 13 for every TCP/IPv4 tower of the response PDU in [pdu, end).
  void LearnTowers(const FlowBuffer& b, uint64_t pdu, uint64_t end, const Tuple& tuple);
  bool Insert(EntryMap& map, const EpmapKey& key, const lyx::list<int32_t>& ids, int32_t parent);

  EntryMap registered_;
  EntryMap custom_;
  int32_t epmap_id_ = 0;
  int32_t dcerpc_id_ = 0;
};

bool InitEpmapPlugin();

}  // namespace zorv
