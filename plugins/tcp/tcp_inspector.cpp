#include "tcp_inspector.h"

#include <atomic>

#include "tcp_fsm.h"
#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/flow_helpers.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "framework/port_map.h"
#include "framework/protocol_demux.h"
#include "zorv/rule_string.h"
#include "framework/module_ids.h"
#include "framework/rule_helpers.h"

namespace zorv {
namespace {

constexpr uint32_t kFixedHeader = 20;

// "tcp.handshake_timeout": idle seconds of a connection whose handshake has
// not completed; 0 (the default) gives it "tcp.timeout", so a SYN answered
// after its retries and a connection picked up in the middle that talks
// once a minute stay one connection.  "conn.memory_limit": the process's
// memory ceiling in MiB (0: none), shared with the udp layer; under a SYN
// flood it ends the least recently used half-open connections first.
constexpr int kSettingCount = 6;
const char* const kSettingKeys[kSettingCount] = {"tcp.hash_table_buckets", "tcp.timeout",
                                                 "tcp.accept_nohandshake", "tcp.track_user_conns",
                                                 "tcp.handshake_timeout", "conn.memory_limit"};
const char* const kSettingDefaults[kSettingCount] = {"0", "3600", "0", "0", "0", "160"};

// The port table's warning is written once per process, not per thread.
std::atomic<bool> g_port_map_warned{false};

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// An unsigned 32-bit decimal number at the start of the text (later
// characters are ignored); false without a leading digit or on overflow.
bool ParseSetting(const char* text, uint32_t* out) {
  if (!text) return false;
  const char* p = text;
  auto next = [&](uint8_t* c) {
    if (*p == '\0') return false;
    *c = static_cast<uint8_t>(*p++);
    return true;
  };
  return detail::ParseDigits<uint32_t>(next, 10, out, 0xFFFFFFFFu);
}

int SettingIndex(const char* key) {
  for (int i = 0; i < kSettingCount; ++i)
    if (key && murb_strcmp(key, kSettingKeys[i]) == 0) return i;
  return -1;
}

}  // namespace

const char* const TcpInspector::kCounterNames[kCounterCount] = {
    "tcp_flow_dpi_1",  "tcp_flow_dpi_2",          "tcp_flow_dpi_3",   "tcp_flow_dpi_4",     "tcp_flow_dpi_5",
    "tcp_flow_dpi_6",  "tcp_flow_dpi_7",          "tcp_flow_dpi_8",   "tcp_flow_dpi_9",     "tcp_flow_dpi_10",
    "tcp_flow_dpi_11", "tcp_flow_dpi_12",         "tcp_flow_dpi_13",  "tcp_flow_dpi_14",    "tcp_flow_dpi_15",
    "tcp_flow_dpi_16", "tcp_flow_dpi_slow",       "tcp_flow_dpi_incomplete", "tcp_flow_alloc", "tcp_flow_lookup",
    "tcp_flow_clean",  "tcp_flow_dirty",          "tcp_flow_recycle", "tcp_flow_miss",      "tcp_flow_default",
    "tcp_flow_terminated", "tcp_rx_packets",      "tcp_rx_bytes",     "tcp_rx_retx",        "tcp_rx_trunc",
    "tcp_rx_error",
};

TcpInspector::TcpInspector() = default;

TcpInspector::~TcpInspector() {
  events_.clear();
  table_.Clear();
}

bool TcpInspector::OnInitPlugin() {
  for (int i = 0; i < kSettingCount; ++i) {
    Configuration::SetItem(kSettingKeys[i], kSettingDefaults[i]);
    Configuration::RegisterValidator(kSettingKeys[i], &TcpInspector::ValidateSetting);
  }
  const bool hdr = AttributeMgr::Create("tcp.hdr");
  const bool retx = AttributeMgr::Create("tcp.retx");
  const bool data = AttributeMgr::Create("tcp.data");
  const bool rules = Configuration::RegisterValidator("customrule.TCP", &IpPortRuleString::ValidateRule);
  return hdr && retx && data && rules;
}

bool TcpInspector::ValidateSetting(const char* key, const char*, const char* value) {
  const int i = SettingIndex(key);
  uint32_t n = 0;
  if (i < 0 || !ParseSetting(value, &n)) return false;
  const bool flag = i == 2 || i == 3;
  return !flag || n < 2;
}

void TcpInspector::OnSetting(void* object, const char* key, const char*, const char* value) {
  static_cast<TcpInspector*>(object)->ApplySetting(key, value);
}

void TcpInspector::ApplySetting(const char* key, const char* value) {
  uint32_t n = 0;
  if (!ParseSetting(value, &n)) return;
  switch (SettingIndex(key)) {
    case 0: table_.SetBucketCount(n); break;
    case 1: table_.set_timeout(n); break;
    case 2: accept_nohandshake_ = n; break;
    case 3: track_user_conns_ = n; break;
    case 4: table_.set_young_timeout(n); break;
    case 5: table_.set_memory_limit(static_cast<int64_t>(n) << 20); break;
    default: break;
  }
}

bool TcpInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleTcp, kIfaceTcpEvents, static_cast<IRegisterTcpEvent*>(this));
  InterfaceBroker::RegisterInterface(kModuleTcp, kIfaceDiag, static_cast<IDiag*>(this));
  InterfaceBroker::RegisterInterface(kModuleTcp, kIfaceConnSweep, static_cast<IConnSweep*>(this));
  return true;
}

void TcpInspector::OnBind() {
  AttributeMgr::Register("tcp.hdr", &hdr_attr_);
  AttributeMgr::Register("tcp.retx", &retx_attr_);
  AttributeMgr::Register("tcp.data", &data_attr_);

  rule_store_ = PublishedIpPortRules();
  if (rule_store_) {
    InspectorCallback self(static_cast<Inspector*>(this));
    if (auto* v4 = InterfaceBroker::Get<IpProtocolDemux>(kModuleIp, kIfaceDemux))
      v4->Insert(kTransportTcp, self);
    else
      ZORV_LOG_WARNING(ZORV_PLACE("TcpInspector::Initialize"), "TCP: Unable to register with IPv4");
    if (auto* v6 = InterfaceBroker::Get<IpProtocolDemux>(kModuleIpv6, kIfaceDemux))
      v6->Insert(kTransportTcp, self);
    else
      ZORV_LOG_WARNING(ZORV_PLACE("TcpInspector::Initialize"), "TCP: Unable to register with IPv6");
    InterfaceBroker::RegisterInterface(kModuleTcp, kIfaceConnTrack, static_cast<IConnTrack*>(this));
    InterfaceBroker::RegisterInterface(kModuleTcp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  } else {
    ZORV_LOG_WARNING(ZORV_PLACE("TcpInspector::Initialize"), "TCP: Unable to get rulestore interface");
  }

  port_map_ = InterfaceBroker::Get<IPortMap>(kModulePortTable, kIfacePortMap);
  if (!port_map_ && !g_port_map_warned.exchange(true, std::memory_order_relaxed))
    ZORV_LOG_WARNING(ZORV_PLACE("TcpInspector::Initialize"), "TCP: Unable to get portmap interface");

  lyx::intrusive_ptr<TcpInspector> self(this);
  for (const char* key : kSettingKeys) {
    Configuration::AddListener(key, self, &TcpInspector::OnSetting);
    ApplySetting(key, Configuration::GetItem(key).c_str());
  }
}

void TcpInspector::OnUnbind() {
  // Only this instance's entries: another layer may have claimed
  // kTransportTcp first.
  if (auto* v4 = InterfaceBroker::Get<IpProtocolDemux>(kModuleIp, kIfaceDemux)) v4->Erase(kTransportTcp, this);
  if (auto* v6 = InterfaceBroker::Get<IpProtocolDemux>(kModuleIpv6, kIfaceDemux)) v6->Erase(kTransportTcp, this);
  InterfaceBroker::UnregisterInterface(kModuleTcp, kIfaceConnTrack, static_cast<IConnTrack*>(this));
  InterfaceBroker::UnregisterInterface(kModuleTcp, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  InterfaceBroker::UnregisterInterface(kModuleTcp, kIfaceTcpEvents, static_cast<IRegisterTcpEvent*>(this));
  InterfaceBroker::UnregisterInterface(kModuleTcp, kIfaceDiag, static_cast<IDiag*>(this));
  InterfaceBroker::UnregisterInterface(kModuleTcp, kIfaceConnSweep, static_cast<IConnSweep*>(this));
  AttributeMgr::Unregister("tcp.hdr");
  AttributeMgr::Unregister("tcp.retx");
  AttributeMgr::Unregister("tcp.data");
  hdr_attr_ = retx_attr_ = data_attr_ = 0;
  lyx::intrusive_ptr<TcpInspector> self(this);
  for (const char* key : kSettingKeys) Configuration::RemoveListener(key, self, &TcpInspector::OnSetting);
  rule_store_ = nullptr;
  port_map_ = nullptr;
}

TcpDpi* TcpInspector::AsTcp(Conn* conn) {
  // Only a TcpDpi answers kIfaceTcpParent.
  auto* parent = conn ? static_cast<ITcpParent*>(conn->GetInterface(kIfaceTcpParent)) : nullptr;
  return parent ? static_cast<TcpDpi*>(parent) : nullptr;
}

void TcpInspector::RemoveFromTable(TcpDpi& c) {
  if (c.cache_position) table_.Remove(c.tuple);
}

void TcpInspector::LookupPort(const Tuple& tuple, Conn& conn) {
  if (!port_map_) return;
  const uint16_t ports[2] = {tuple.sport, tuple.dport};
  const uint8_t d = conn.direction & 1;
  uint8_t proto = kTransportTcp;
  uint16_t port = ports[1 - d];
  int32_t id = port_map_->Lookup(port, proto);
  if (id == 0) {
    port = ports[d];
    proto = kTransportTcp;
    id = port_map_->Lookup(port, proto);
  }
  if (id != 0) conn.app_stack.SetCurrent(id);
}

lyx::intrusive_ptr<TcpDpi> TcpInspector::CreateConnection(const Tuple& tuple, bool reversed, bool put_in_table) {
  auto hit = table_.find(tuple);
  if (hit != table_.end()) {
    hit->second->SetDirection(DirectionOf(tuple, hit->first));
    ThrowError(kErrorExists);
    return nullptr;
  }
  lyx::intrusive_ptr<TcpDpi> c;
  {
    MemTagGuard tag(MemTagGuard::kCategory, uint32_t{kMemConnection} << 16);
    c = new (kLocalPool) TcpDpi();
  }
  if (!c) {
    ThrowError(kErrorNoMemory);
    return nullptr;
  }
  // Young until its handshake completes (Inspect promotes it).
  if (put_in_table && !table_.Insert(reversed ? tuple.Reversed() : tuple, c, true)) return nullptr;
  c->tuple = tuple;
  c->app_stack.Push(protocol_id(), true);
  // A connection first seen at its SYN-ACK has this segment in direction 1:
  // the port table is asked for the server's port first either way.
  if (reversed) c->SetDirection(1 - c->GetDirection());
  LookupPort(tuple, *c);
  return c;
}

void TcpInspector::NotifyClosedWithoutPayload(TcpDpi& c, PktInfo& packet, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  for (auto it = events_.begin(); it != events_.end();) {
    InspectorCallback callback = it->callback;  // the entry may go while it runs
    ++it;
    uint32_t r = callback(&c, packet, tuple, conn);
    if (!(r & (kNoMatch | kMoreData))) break;
  }
}

uint32_t TcpInspector::Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, 3);
  ++counters_[kRxPackets];
  counters_[kRxBytes] += packet.end;

  // 2: the fixed header, a data offset of at least 5 words, and the whole
  // header within the captured bytes.
  if (!conn || !packet.data || packet.Remaining() < kFixedHeader) {
    ++counters_[kRxTrunc];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  const uint8_t* h = packet.data + packet.offset;
  const uint32_t header_length = 4u * (h[12] >> 4);
  if (header_length < kFixedHeader || header_length > packet.Remaining()) {
    ++counters_[kRxTrunc];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  packet.offset += header_length;
  tuple.sport = ReadBe16(h);
  tuple.dport = ReadBe16(h + 2);
  const uint8_t flags = h[13];
  const bool syn = flags & TcpFsm::kSyn, ack = flags & TcpFsm::kAck;
  const bool fin = flags & TcpFsm::kFin, rst = flags & TcpFsm::kRst;

  // 4: the connection the record carries, or the table's.
  lyx::intrusive_ptr<TcpDpi> c;
  if (packet.conn && packet.conn->GetIpProtocol() == kTransportTcp) c = AsTcp(packet.conn);
  if (c) {
    if (!Tuple_Equal_Ptr()(c->tuple, tuple)) ++counters_[kRxError];
    c->SetDirection(DirectionOf(tuple, c->tuple));
  } else {
    auto hit = table_.find(tuple);
    if (hit != table_.end()) {
      c = hit->second;
      c->SetDirection(DirectionOf(tuple, hit->first));
    }
  }
  packet.conn = nullptr;

  // 5: a SYN that opens another conversation on the same ends replaces the
  // old connection, which ends as an idle one does.
  if (c && syn && TcpFsm::OpensAnotherConversation(h, *c)) {
    ++counters_[kFlowRecycle];
    c->Expired();
    if (!(c->state & kDone)) ++counters_[kFlowDpiIncomplete];
    c->state = kEndConnection;
    RemoveFromTable(*c);
    c.reset();
  }

  // 6
  if (c) {
    ++counters_[kFlowLookup];
  } else if (syn || (accept_nohandshake_ == 1 && !rst && !fin)) {
    c = CreateConnection(tuple, syn && ack, true);
    if (c) {
      ++counters_[kFlowAlloc];
      if (syn && !ack) ++counters_[kFlowClean];
    }
  } else {
    ++counters_[kFlowMiss];
    ThrowError(kErrorNoConnection);
  }

  // 7
  if (c) conn = static_cast<Conn*>(c.get());
  Conn::l_active_conn = conn.get();
  AttributeMgr::Dispatch(hdr_attr_, h, header_length, 0, 0);

  if (!c) {
    // 14: handled without a connection object.
    ++counters_[kFlowDefault];
    conn->state = kDone;
    conn->app_stack.Push(protocol_id(), true);
    LookupPort(tuple, *conn);
    return kDone;
  }

  // 8
  uint32_t length = packet.Remaining();
  bool retx = false;
  const uint64_t offset = TcpFsm::HandleSegment(h, header_length, length, *c, retx);
  if (retx) ++counters_[kRxRetx];
  if (c->young_link.element && c->conn_state >= TcpFsm::kConnected) table_.Promote(*c);

  // 9
  if (c->conn_state == TcpFsm::kClosed) {
    if (c->PiecesDelivered() == 0) NotifyClosedWithoutPayload(*c, packet, tuple, conn);
    ++counters_[kFlowTerminated];
    c->state = kEndConnection;
    RemoveFromTable(*c);
  }

  // 10
  if (retx && retx_attr_ != 0) AttributeMgr::Dispatch(retx_attr_, nullptr, 0, 0, 0);

  // 11-12
  const uint32_t before = c->state;
  uint32_t result = c->ProcessSegment(packet, tuple, conn, offset, length);
  if (!(before & kDone) && !(result & kDone) && (result & kEndConnection)) ++counters_[kFlowDpiIncomplete];
  if (!(before & kDone) && (result & kDone) && length != 0) {
    const uint64_t n = c->PiecesDelivered();
    if (n > 0) ++counters_[n - 1 < 16 ? static_cast<uint32_t>(n - 1) : uint32_t{kFlowDpiSlow}];
  }

  // 13
  if (hdr_attr_ > 0 || retx_attr_ > 0) {
    c->state = static_cast<uint16_t>(c->state | kKeepAttributes);
    result |= kKeepAttributes;
  }
  return result;
}

Conn* TcpInspector::Open(Tuple& tuple) {
  lyx::intrusive_ptr<TcpDpi> c = CreateConnection(tuple, false, track_user_conns_ == 1);
  if (!c) return nullptr;
  c->flags |= ConnFlags::Tracked;
  Conn* handle = static_cast<Conn*>(c.get());
  handle->AddRef();  // the caller's
  return handle;
}

Conn* TcpInspector::Find(Tuple& tuple) {
  auto hit = table_.find(tuple);
  if (hit == table_.end()) return nullptr;
  hit->second->SetDirection(DirectionOf(tuple, hit->first));
  return static_cast<Conn*>(hit->second.get());
}

void TcpInspector::Close(Conn* handle) {
  lyx::intrusive_ptr<TcpDpi> c(AsTcp(handle));
  if (!c) return;
  if (c->flags & ConnFlags::Tracked) {
    c->ClassifyConn::Close();
    c->flags &= ~uint32_t{ConnFlags::Tracked};
    static_cast<Conn*>(c.get())->Release();  // the reference Open gave
  }
  if (!c->cache_position) {
    c->Closed();
  } else {
    table_.Remove(c->tuple);
  }
}

bool TcpInspector::RegisterCallback(InspectorCallback callback) {
  auto pos = events_.begin();
  while (pos != events_.end() && pos->priority < 0) ++pos;
  auto added = events_.insert(pos, PrioritizedCallback(callback, 0));
  if (added == events_.end()) return false;
  for (auto it = events_.begin(); it != events_.end();) {
    if (it != added && it->callback == callback) {
      it = events_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

void TcpInspector::UnregisterCallback(InspectorCallback callback) {
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->callback == callback) {
      events_.erase(it);
      return;
    }
  }
}

int TcpInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  IpPortRuleString rule;
  if (!text || !rule.Parse(text)) return kInvalid;
  lyx::intrusive_ptr<AppPusher> pusher(new (kLocalPool) AppPusher(protocol_id));
  if (!pusher) {
    ThrowError(kErrorNoMemory);
    return kNotStored;
  }
  if (!rule_store_) return kNotStored;
  uint8_t proto = kTransportTcp;
  if (!rule_store_->AddRule(proto, InspectorCallback(pusher.get()), rule.low_port, rule.high_port, rule.first,
                            rule.last, SyncEventId::None, 0, kExpiryFixed, kPriorityCustom))
    return kNotStored;
  handle = pusher.get();
  return kOk;
}

int TcpInspector::RemoveCustomRule(const char* text, int32_t, Inspector* handle) {
  IpPortRuleString rule;
  if (!text || !rule.Parse(text)) return kInvalid;
  if (!rule_store_) return kOk;
  uint8_t proto = kTransportTcp;
  InspectorCallback callback(handle);
  rule_store_->RemoveRule(proto, callback, rule.low_port, rule.high_port, rule.first, rule.last);
  return kOk;
}

bool TcpInspector::Dump() {
  murb_diag_printf("TCP Cache Info:\n");
  table_.Dump();
  murb_diag_printf("\n");
  for (uint32_t i = 0; i < kCounterCount; ++i)
    murb_diag_printf("%lu %s\n", static_cast<unsigned long>(counters_[i]), kCounterNames[i]);
  murb_diag_printf("\n");
  return true;
}

}  // namespace zorv
