#include "sap_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/inspector_callback.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kApsGreeting[] = "aps";
constexpr uint64_t kApsLength = 3;
constexpr char kIor[] = "IOR:";
// The server's IOR answer is awaited while it holds at most this much, for
// a few of its packets.
constexpr uint64_t kIorWaitBytes = 4;
constexpr uint64_t kIorWaitPackets = 4;
constexpr uint8_t kSybaseLogin = 2;
constexpr uint16_t kSybaseClientHeaders[] = {0x0F01, 0x0201};
constexpr uint16_t kSybaseServerHeader = 0x0401;

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

// The unread data of the packet's direction.
uint64_t UnreadStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
}

uint32_t Named(lyx::intrusive_ptr<Conn>& conn, int32_t id) {
  conn->app_stack.PushUnlessTop(id);
  return kDone;
}

// The TCP rules in the order they are added: a port (0: any) and the
// recogniser.
using Recogniser = uint32_t (SapInspector::*)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);
template <Recogniser M>
InspectorCallback Bound(SapInspector* self) {
  return InspectorCallback::Bind<M>(self);
}
struct PortRow {
  uint16_t port;
  InspectorCallback (*callback)(SapInspector* self);
};
constexpr PortRow kPortRows[] = {
    {3200, &Bound<&SapInspector::MatchMarkedFrame>},   {0, &Bound<&SapInspector::MatchMarkedFrame>},
    {3600, &Bound<&SapInspector::MatchMessageServer>}, {0, &Bound<&SapInspector::MatchMessageServer>},
    {6400, &Bound<&SapInspector::MatchIor>},           {0, &Bound<&SapInspector::MatchIor>},
    {0, &Bound<&SapInspector::MatchGiop>},             {0, &Bound<&SapInspector::MatchMaxdb>},
    {5000, &Bound<&SapInspector::MatchSybase>},        {0, &Bound<&SapInspector::MatchSybase>},
};

}  // namespace

bool InitSapPlugin() {
  RegisterProtocol("SAP");
  RegisterProtocol("NETWEAVR");
  RegisterProtocol("MAXDB");
  RegisterProtocol("BOBIEDGE");
  RegisterProtocol("SYBASE");
  return DistributedSyncEvent::RegisterSyncSerialization(SapInspector::kMaxdbEvent, &EndpointsWireSize,
                                                         &SerializeEndpoints, &EndpointsHostSize,
                                                         &DeserializeEndpoints);
}

bool SapInspector::InitThread() {
  if (!RegisterSyncHandler(kMaxdbEvent, this, [](void* context, const void* payload, uint32_t size) {
        static_cast<SapInspector*>(context)->OnMaxdbEndpoint(payload, size);
      })) {
    ZORV_LOG_WARNING(ZORV_PLACE("SapInspector::InitThread"), "Unable to register SAP sync event");
    return false;
  }
  return true;
}

void SapInspector::Initialize() {
  sap_id_ = GetProtocolId("SAP");
  netweaver_id_ = GetProtocolId("NETWEAVR");
  maxdb_id_ = GetProtocolId("MAXDB");
  bobiedge_id_ = GetProtocolId("BOBIEDGE");
  sybase_id_ = GetProtocolId("SYBASE");
  if (IpPortRuleStore* rules = PortRules())
    for (const PortRow& row : kPortRows) AddPortRule(rules, kTransportTcp, row.callback(this), row.port);
  stores_ = FetchServiceRuleStores();
  AddServiceRules(this, kSapRules, stores_);
}

void SapInspector::ExitThread() {
  // Fetched again: the ip plug-in's thread instance may have ended first.
  if (IpPortRuleStore* rules = PortRules())
    for (const PortRow& row : kPortRows) RemovePortRule(rules, kTransportTcp, row.callback(this), row.port);
  RemoveServiceRules(this, kSapRules, StillPublished(stores_));
  stores_ = {};
  ClearSyncHandler(kMaxdbEvent, this);
}

uint32_t SapInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SapInspector::MatchMarkedFrame(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsMarkedFrame(b, UnreadStart(b)) ? Named(conn, netweaver_id_) : kNoMatch;
}

uint32_t SapInspector::MatchMessageServer(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsMessageServerFrame(b, UnreadStart(b)) ? Named(conn, netweaver_id_) : kNoMatch;
}

uint32_t SapInspector::MatchIor(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  const uint64_t size = b.Size();
  if ((conn->GetDirection() & 1) == 0)
    return size == kApsLength && b.Compare(start, kApsGreeting, kApsLength) == 0 ? kMoreData : kNoMatch;
  if (conn->buffers[0].PacketCount() == 0) return kNoMatch;
  if (size <= kIorWaitBytes) {
    // A server that never sends more is not waited for forever.
    if (b.PacketCount() > kIorWaitPackets) return kNoMatch;
    b.Sync();
    return kMoreData;
  }
  if (size >= 8 && b.GetUInt32(start) < size && b.Compare(start + 4, kIor, 4) == 0) return Named(conn, bobiedge_id_);
  return kNoMatch;
}

uint32_t SapInspector::MatchGiop(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsBusinessObjectsGiop(b, UnreadStart(b)) ? Named(conn, bobiedge_id_) : kNoMatch;
}

uint32_t SapInspector::MatchMaxdb(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || (conn->GetDirection() & 1) != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!IsMaxdbPacket(b, UnreadStart(b))) return kNoMatch;
  // Client data: the packet goes to the server.
  PostMaxdbEndpoint(tuple.dst, tuple.dport);
  return Named(conn, maxdb_id_);
}

uint32_t SapInspector::MatchSybase(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = UnreadStart(b);
  if ((conn->GetDirection() & 1) == 0) {
    if (b.read_position == 0 && at < b.End() && b.At(at) == kSybaseLogin) return kMoreData;
    bool header = false;
    for (uint16_t first : kSybaseClientHeaders) header = header || IsSybaseHeader(b, at, first);
    if (!header) return kNoMatch;
  } else if (conn->buffers[0].PacketCount() == 0 || !IsSybaseHeader(b, at, kSybaseServerHeader)) {
    return kNoMatch;
  }
  if (conn->buffers[0].PacketCount() + conn->buffers[1].PacketCount() < 2) return kMoreData;
  return Named(conn, sybase_id_);
}

uint32_t SapInspector::ClassifyMaxdb(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  return Named(conn, maxdb_id_);
}

void SapInspector::PostMaxdbEndpoint(const IpAddr& address, uint16_t port) {
  // An unspecified address or port 0 would become an "any" rule.
  if (!IsLearnableEndpoint(address, port)) return;
  Endpoint server;
  server.address = address;
  server.port = port;
  server.transport = kTransportTcp;
  PostSyncEvent(kMaxdbEvent, &server, sizeof server);
}

void SapInspector::OnMaxdbEndpoint(const void* payload, uint32_t size) {
  AddLearntEndpointRules(PortRules(), payload, size, kTransportTcp, InspectorCallback::Bind<&SapInspector::ClassifyMaxdb>(this),
                         kMaxdbEvent, kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv
