#include "udp_inspector.h"

#include <atomic>

#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/flow_helpers.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"
#include "framework/port_map.h"
#include "framework/protocol_demux.h"
#include "framework/rule_helpers.h"
#include "zorv/rule_string.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint32_t kSubTagInspect = 1;
constexpr uint32_t kSubTagHandoff = 2;
// More captured bytes than a 16-bit length field can describe: a jumbogram
// or a datagram a NIC merged before capture.  The captured end stands.
constexpr uint32_t kMaxFieldLength = 0xFFFF;

constexpr const char* kTimeoutKey = "udp.timeout";
constexpr const char* kBucketsKey = "udp.hash_table_buckets";
constexpr const char* kTrackKey = "udp.track_user_conns";
// Idle seconds of a conversation that has seen one packet.
constexpr const char* kOnePacketKey = "udp.one_packet_timeout";
// The worker's memory ceiling in MiB (0: none), shared with the tcp layer.
constexpr const char* kMemoryKey = "conn.memory_limit";
constexpr const char* kSettingKeys[] = {kTimeoutKey, kBucketsKey, kTrackKey, kOnePacketKey, kMemoryKey};
constexpr const char* kHdrAttribute = "udp.hdr";

const char* const kCounterNames[UdpInspector::kCounterCount] = {
    "udp_flow_dpi_1",  "udp_flow_dpi_2",  "udp_flow_dpi_3",  "udp_flow_dpi_4",          "udp_flow_dpi_5",
    "udp_flow_dpi_6",  "udp_flow_dpi_7",  "udp_flow_dpi_8",  "udp_flow_dpi_9",          "udp_flow_dpi_10",
    "udp_flow_dpi_11", "udp_flow_dpi_12", "udp_flow_dpi_13", "udp_flow_dpi_14",         "udp_flow_dpi_15",
    "udp_flow_dpi_16", "udp_flow_dpi_slow", "udp_flow_dpi_incomplete", "udp_flow_alloc", "udp_flow_lookup",
    "udp_flow_default", "udp_flow_terminated", "udp_rx_packets", "udp_rx_bytes",  "udp_rx_trunc",
    "udp_rx_error",
};

// The warning of a missing port table goes out once per process.
std::atomic<bool> g_port_map_warned{false};

bool ParseSetting(const char* text, uint32_t* out) {
  if (!text) return false;
  auto next = [&](uint8_t* c) {
    if (*text == '\0') return false;
    *c = static_cast<uint8_t>(*text++);
    return true;
  };
  return detail::ParseDigits<uint32_t>(next, 10, out, 0xFFFFFFFFu);
}

bool SameKey(const char* a, const char* b) { return a && b && murb_strcmp(a, b) == 0; }

void OnSetting(void* object, const char* key, const char*, const char* value) {
  static_cast<UdpInspector*>(object)->ApplySetting(key, value);
}

UdpInspector* Owner() { return ThreadInstance<UdpInspector>(); }

// The udp inspector as the callback the IP layers hand protocol 17 to.
IpProtocolDemux* Demux(uint32_t module) { return InterfaceBroker::Get<IpProtocolDemux>(module, kIfaceDemux); }

}  // namespace

// ---- UdpDpi ----

UdpDpi::UdpDpi() { last_activity = now(); }

uint16_t UdpDpi::ProcessSegment(PktInfo& packet, Tuple& t, lyx::intrusive_ptr<Conn>& conn) {
  conn = static_cast<Conn*>(this);
  uint64_t offset = DirectionBuffer().End();
  return ClassifyConn::ProcessSegment(packet, t, conn, offset, packet.Remaining());
}

void UdpDpi::Handoff(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context) {
  MemTagGuard tag(MemTagGuard::kSubTag, kSubTagHandoff);
  ClassifyConn::Handoff(offset, data, length, context);
  // Only the table's own element: a connection opened without the table
  // must not end another connection of the same addresses.
  if ((state & kEndConnection) && cache_position) {
    if (UdpInspector* owner = Owner()) owner->table().Remove(tuple);
  }
}

void UdpDpi::SetupInspection(Tuple& t, lyx::intrusive_ptr<Conn>&, InspectorChain& chain) {
  UdpInspector* owner = Owner();
  IpPortRuleStore* store = owner ? owner->rule_store() : nullptr;
  if (store) store->SetupInspection(t.src, t.dst, t.sport, t.dport, t.proto, chain);
}

void UdpDpi::Touch(PktInfo& packet, Tuple& t, lyx::intrusive_ptr<Conn>& conn) {
  ClassifyConn::Touch(packet, t, conn);
  if (UdpInspector* owner = Owner()) owner->table().Touch(*this);
}

int32_t UdpDpi::GetProtocolId() {
  UdpInspector* owner = Owner();
  return owner ? owner->protocol_id() : zorv::GetProtocolId(UdpInspector::kProtocols[0]);
}

void UdpDpi::Expired() {
  Conn::Expired();
  ClassifyConn::Close();
}

// ---- UdpInspector ----

bool ValidateUdpSetting(const char* key, const char*, const char* new_value) {
  uint32_t v = 0;
  if (!ParseSetting(new_value, &v)) return false;
  if (SameKey(key, kTrackKey)) return v < 2;
  return SameKey(key, kTimeoutKey) || SameKey(key, kBucketsKey) || SameKey(key, kOnePacketKey) ||
         SameKey(key, kMemoryKey);
}

bool UdpInspector::OnInitPlugin() {
  Configuration::SetItem(kBucketsKey, "0");
  Configuration::SetItem(kTimeoutKey, "300");
  Configuration::SetItem(kTrackKey, "0");
  // 0: a conversation of one datagram keeps the idle timeout, so that a
  // one-way stream (syslog, telemetry) sent less often than 30 s stays one
  // conversation; under floods the memory ceiling bounds the table.
  Configuration::SetItem(kOnePacketKey, "0");
  Configuration::SetItem(kMemoryKey, "160");
  for (const char* key : kSettingKeys) Configuration::RegisterValidator(key, &ValidateUdpSetting);
  bool created = AttributeMgr::Create(kHdrAttribute);
  bool validated = Configuration::RegisterValidator("customrule.UDP", &IpPortRuleString::ValidateRule);
  return created && validated;
}

UdpInspector::UdpInspector() = default;
UdpInspector::~UdpInspector() = default;  // the table ends every connection left

bool UdpInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleUdp, kIfaceDiag, static_cast<IDiag*>(this));
  InterfaceBroker::RegisterInterface(kModuleUdp, kIfaceConnSweep, static_cast<IConnSweep*>(this));
  return true;
}

void UdpInspector::OnBind() {
  AttributeMgr::Register(kHdrAttribute, &hdr_handle_);
  rule_store_ = PublishedIpPortRules();
  if (!rule_store_) return;  // nothing will reach this instance
  InterfaceBroker::RegisterInterface(kModuleUdp, kIfaceConnTrack, static_cast<IConnTrack*>(this));
  InterfaceBroker::RegisterInterface(kModuleUdp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  for (uint32_t module : {uint32_t{kModuleIp}, uint32_t{kModuleIpv6}})
    if (IpProtocolDemux* demux = Demux(module)) demux->Insert(kIpProtocol, InspectorCallback(this));
  port_map_ = InterfaceBroker::Get<IPortMap>(kModulePortTable, kIfacePortMap);
  if (!port_map_ && !g_port_map_warned.exchange(true))
    ZORV_LOG_WARNING(ZORV_PLACE("UdpInspector::Initialize"), "UDP: Unable to get portmap interface");
  lyx::intrusive_ptr<UdpInspector> self(this);
  for (const char* key : kSettingKeys) {
    Configuration::AddListener(key, self, &OnSetting);
    ApplySetting(key, Configuration::GetItem(key).c_str());
  }
  listening_ = true;
}

void UdpInspector::OnUnbind() {
  for (uint32_t module : {uint32_t{kModuleIp}, uint32_t{kModuleIpv6}})
    if (IpProtocolDemux* demux = Demux(module)) demux->Erase(kIpProtocol, this);  // never another layer's entry
  InterfaceBroker::UnregisterInterface(kModuleUdp, kIfaceConnTrack, static_cast<IConnTrack*>(this));
  InterfaceBroker::UnregisterInterface(kModuleUdp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  InterfaceBroker::UnregisterInterface(kModuleUdp, kIfaceDiag, static_cast<IDiag*>(this));
  InterfaceBroker::UnregisterInterface(kModuleUdp, kIfaceConnSweep, static_cast<IConnSweep*>(this));
  AttributeMgr::Unregister(kHdrAttribute);
  hdr_handle_ = 0;
  if (listening_) {
    lyx::intrusive_ptr<UdpInspector> self(this);
    for (const char* key : kSettingKeys) Configuration::RemoveListener(key, self, &OnSetting);
    listening_ = false;
  }
}

void UdpInspector::ApplySetting(const char* key, const char* value) {
  uint32_t v = 0;
  if (!ParseSetting(value, &v)) return;
  if (SameKey(key, kTimeoutKey)) {
    table_.set_timeout(v);
  } else if (SameKey(key, kBucketsKey)) {
    table_.SetBucketCount(v);
  } else if (SameKey(key, kTrackKey)) {
    track_user_conns_ = v;
  } else if (SameKey(key, kOnePacketKey)) {
    table_.set_young_timeout(v);
  } else if (SameKey(key, kMemoryKey)) {
    table_.set_memory_limit(static_cast<int64_t>(v) << 20);
  }
}

uint32_t UdpInspector::Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, kSubTagInspect);
  ++counters_[kRxPackets];
  counters_[kRxBytes] += packet.end;

  // The header: ports, then a length that covers itself and lies within
  // what was captured.  More than 64 KiB captured: the field cannot say.
  const uint32_t available = packet.Remaining();
  if (available < kHeaderLength || !conn || !packet.data) {
    ++counters_[kRxTrunc];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  const uint8_t* header = packet.data + packet.offset;
  const uint32_t length = (uint32_t{header[4]} << 8) | header[5];
  if (available <= kMaxFieldLength) {
    if (length < kHeaderLength || length > available) {
      ++counters_[kRxTrunc];
      ThrowError(kErrorInvalid);
      return kMalformed;
    }
    packet.end = packet.offset + length;  // bytes after the datagram are not its payload
  }
  packet.offset += kHeaderLength;
  tuple.sport = static_cast<uint16_t>((header[0] << 8) | header[1]);
  tuple.dport = static_cast<uint16_t>((header[2] << 8) | header[3]);

  // The connection: carried by the record (opened through IConnTrack), or
  // the table's, or a new one.
  lyx::intrusive_ptr<UdpDpi> udp;
  Conn* carried = packet.conn;
  if (carried && carried->GetIpProtocol() == kIpProtocol) {
    if (auto* classify = static_cast<ClassifyConn*>(carried->GetInterface(kIfaceClassifyConn))) {
      udp = static_cast<UdpDpi*>(classify);
      udp->SetDirection(DirectionOf(tuple, udp->tuple));
      table_.Promote(*udp);  // opened by a plug-in that expects it: no flood
    }
  }
  if (!udp) {
    auto it = table_.find(tuple);
    if (it != table_.end()) {
      udp = it->second;
      udp->SetDirection(DirectionOf(tuple, it->first));
      table_.Promote(*udp);  // a second packet: a conversation
      ++counters_[kFlowLookup];
    } else {
      udp = CreateConnection(tuple, true);
      if (udp) ++counters_[kFlowAlloc];
    }
  }
  packet.conn = nullptr;

  if (udp) conn = static_cast<Conn*>(udp.get());
  Conn::l_active_conn = conn.get();
  AttributeMgr::Dispatch(hdr_handle_, header, kHeaderLength, 0, 0);

  uint32_t result;
  if (udp) {
    const uint16_t before = udp->state;
    result = udp->ProcessSegment(packet, tuple, conn);
    if (result & kEndConnection) {
      ++counters_[kFlowTerminated];
      if (!(before & kDone) && !(result & kDone)) ++counters_[kFlowDpiIncomplete];
    }
    if (!(before & kDone) && (result & kDone)) {
      uint64_t n = udp->buffers[0].DeliveredCount() + udp->buffers[1].DeliveredCount();
      if (n > 0) ++counters_[n - 1 < uint64_t{kFlowDpiSlow} ? n - 1 : uint64_t{kFlowDpiSlow}];
    }
    if (hdr_handle_ > 0) {
      udp->state |= kKeepAttributes;
      result |= kKeepAttributes;
    }
  } else {
    ++counters_[kFlowDefault];
    conn->state = kDone;
    conn->app_stack.Push(protocol_id(), true);
    LookupPort(tuple, *conn);
    result = kDone;
  }
  return result;
}

lyx::intrusive_ptr<UdpDpi> UdpInspector::CreateConnection(Tuple& tuple, bool put_in_table) {
  auto it = table_.find(tuple);
  if (it != table_.end()) {
    it->second->SetDirection(DirectionOf(tuple, it->first));
    ThrowError(kErrorExists);
    return {};
  }
  lyx::intrusive_ptr<UdpDpi> udp(new (kLocalPool) UdpDpi());
  if (!udp) {
    ThrowError(kErrorNoMemory);
    return {};
  }
  // Young until its second packet (Inspect promotes it).
  if (put_in_table && !table_.Insert(tuple, udp, true)) return {};  // the table recorded kErrorNoMemory
  udp->tuple = tuple;
  udp->app_stack.Push(protocol_id(), true);
  LookupPort(tuple, *udp);
  return udp;
}

void UdpInspector::LookupPort(const Tuple& tuple, Conn& conn) {
  if (!port_map_) return;
  uint8_t proto = kIpProtocol;
  uint16_t ports[2] = {tuple.sport < tuple.dport ? tuple.sport : tuple.dport,
                       tuple.sport < tuple.dport ? tuple.dport : tuple.sport};
  for (uint16_t port : ports) {
    int32_t id = port_map_->Lookup(port, proto);
    if (id != 0) {
      conn.app_stack.SetCurrent(id);
      return;
    }
  }
}

// ---- IConnTrack ----

Conn* UdpInspector::Open(Tuple& tuple) {
  lyx::intrusive_ptr<UdpDpi> udp = CreateConnection(tuple, track_user_conns_ != 0);
  if (!udp) return nullptr;
  udp->flags |= ConnFlags::Tracked;
  Conn* handle = static_cast<Conn*>(udp.get());
  handle->AddRef();  // the caller's
  return handle;
}

Conn* UdpInspector::Find(Tuple& tuple) {
  auto it = table_.find(tuple);
  if (it == table_.end()) return nullptr;
  it->second->SetDirection(DirectionOf(tuple, it->first));
  return static_cast<Conn*>(it->second.get());
}

void UdpInspector::Close(Conn* handle) {
  if (!handle || handle->GetIpProtocol() != kIpProtocol) return;
  auto* classify = static_cast<ClassifyConn*>(handle->GetInterface(kIfaceClassifyConn));
  if (!classify) return;
  lyx::intrusive_ptr<UdpDpi> udp(static_cast<UdpDpi*>(classify));
  if (udp->flags & ConnFlags::Tracked) {
    udp->ClassifyConn::Close();
    udp->flags &= ~uint32_t{ConnFlags::Tracked};
    handle->Release();  // the reference Open gave
  }
  if (!udp->cache_position) {
    udp->Closed();
  } else {
    table_.Remove(udp->tuple);
  }
}

// ---- ICustomClassify ----

int UdpInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  IpPortRuleString rule;
  if (!text || !rule.Parse(text)) return kInvalid;
  if (!rule_store_) return kNotStored;
  lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(protocol_id));
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return kNotStored;
  }
  uint8_t proto = kIpProtocol;
  if (!rule_store_->AddRule(proto, InspectorCallback(pusher.get()), rule.low_port, rule.high_port, rule.first,
                            rule.last, SyncEventId::None, 0, kExpiryFixed, kPriorityCustom))
    return kNotStored;
  handle = pusher.get();  // the store's rule keeps it alive
  return kOk;
}

int UdpInspector::RemoveCustomRule(const char* text, int32_t, Inspector* handle) {
  IpPortRuleString rule;
  if (!text || !rule.Parse(text)) return kInvalid;
  if (!rule_store_) return kOk;
  uint8_t proto = kIpProtocol;
  InspectorCallback callback(handle);
  rule_store_->RemoveRule(proto, callback, rule.low_port, rule.high_port, rule.first, rule.last);
  return kOk;
}

// ---- IDiag ----

bool UdpInspector::Dump() {
  murb_diag_printf("UDP Cache Info:\n");
  table_.Dump();
  murb_diag_printf("\n");
  for (int i = 0; i < kCounterCount; ++i)
    murb_diag_printf("%lu %s\n", static_cast<unsigned long>(counters_[i]), kCounterNames[i]);
  murb_diag_printf("\n");
  return true;
}

}  // namespace zorv
