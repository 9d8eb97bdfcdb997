#include "ip_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/configuration.h"
#include "framework/hosted_rule_store.h"
#include "framework/ip_layer_helpers.h"
#include "framework/log.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "ip_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr const char* kFutureFlowKey = "ip.futureflow";
constexpr const char* kDefragKey = "ip.defrag";
constexpr const char* kHdrAttr = "ip.hdr";
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint8_t kProtoIpInIp = 4;
constexpr uint32_t kMinHeader = 20;

// The protocol numbers that are named when no layer registered them, and
// their names' indexes in kProtocols.
struct NamedNumber {
  uint8_t number;
  uint32_t name;
};
using I = IpInspector;
constexpr NamedNumber kNamedNumbers[] = {
    {0, I::kIp},    {2, I::kIgmp},    {4, I::kIpip},  {6, I::kTcp},      {8, I::kEgp},
    {12, I::kPup},  {17, I::kUdp},    {22, I::kIdp},  {33, I::kDccp},    {41, I::kIpv6},
    {46, I::kRsvp}, {47, I::kGre},    {50, I::kEsp},  {51, I::kAh},      {88, I::kEigrp},
    {89, I::kOspf}, {94, I::kBeetph}, {103, I::kPim}, {108, I::kIpcomp}, {132, I::kSctp},
};

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t FreeLocalBlock(void* block) {
  murb_free_local(block);
  return 0;
}

// A rebuilt datagram that replaced a packet which had a release function
// of its own: both go when the packet is done.
struct HeldDatagram {
  uint8_t* datagram;
  PktInfo::ReleaseFn previous;
  void* previous_context;
};

uint32_t ReleaseHeldDatagram(void* context) {
  HeldDatagram* held = static_cast<HeldDatagram*>(context);
  PktInfo::ReleaseFn previous = held->previous;
  void* previous_context = held->previous_context;
  murb_free_local(held->datagram);
  murb_free_local(held);
  return previous ? previous(previous_context) : 0;
}

bool IsOne(const char* value) { return value && murb_strcmp(value, "1") == 0; }

}  // namespace

const char* const IpInspector::kCounterNames[kCounterCount] = {
    "ip_no_conn",        "ip_corrupt_len", "ip_corrupt_hdr",    "ip_truncated",
    "ip_frag_enqueue",   "ip_frag_enqueue_error", "ip_frag_dequeue", "ip_find_proto",
    "ip_find_proto_map", "ip_fail_proto_map", "ip_rx_packets",   "ip_rx_bytes",
};

bool IpInspector::OnInitPlugin() {
  Configuration::SetItem(kFutureFlowKey, "1");
  Configuration::SetItem(kDefragKey, "0");
  Configuration::RegisterValidator(kFutureFlowKey, &IsBooleanSetting);
  Configuration::RegisterValidator(kDefragKey, &IsBooleanSetting);
  if (!HostedIpPortStore::RegisterEvent(kIpRulesEvent)) return false;
  return AttributeMgr::Create(kHdrAttr);
}

IpInspector::~IpInspector() {
  default_conn_.reset();
  frags_.Clear();
  demux_.Clear();
}

bool IpInspector::OnInitThread() {
  if (!rules_.Start()) return false;
  IpPortRuleStore* store = rules_.get();

  // A listener already present is as good as a new one.
  lyx::intrusive_ptr<IpInspector> self(this);
  Configuration::AddListener(kFutureFlowKey, self, &OnOption);
  Configuration::AddListener(kDefragKey, self, &OnOption);
  listening_ = true;
  future_flow_ = IsOne(Configuration::GetItem(kFutureFlowKey).c_str());
  store->SetFutureFlow(future_flow_);
  defrag_ = IsOne(Configuration::GetItem(kDefragKey).c_str());

  AttributeMgr::Register(kHdrAttr, &hdr_attr_);

  Classification* classification = Classification::Instance();
  default_conn_ = classification ? classification->conn() : nullptr;
  return static_cast<bool>(default_conn_);
}

bool IpInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDiag, static_cast<IDiag*>(this));
  rules_.Publish();
  InterfaceBroker::RegisterInterface(kModuleIp, kIfaceDemux, &demux_);
  return true;
}

void IpInspector::OnBind() {
  for (const NamedNumber& n : kNamedNumbers) proto_ids_[n.number] = protocol_id(n.name);

  if (auto* eth = InterfaceBroker::Get<EthertypeDemux>(kModuleEth, kIfaceDemux)) eth->Insert(kEtherIpv4, InspectorCallback(static_cast<Inspector*>(this)));
  Classification::Register(Classification::kIpv4, this, this);
  InspectorCallback ip_in_ip = InspectorCallback::Bind<&IpInspector::InspectIpInIp>(this);
  if (auto* ipv6 = InterfaceBroker::Get<IpProtocolDemux>(kModuleIpv6, kIfaceDemux)) ipv6->Insert(kProtoIpInIp, ip_in_ip);
  demux_.Insert(kProtoIpInIp, ip_in_ip);
}

void IpInspector::OnUnbind() {
  // Entries another layer holds under the same numbers stay.
  if (auto* eth = InterfaceBroker::Get<EthertypeDemux>(kModuleEth, kIfaceDemux)) eth->Erase(kEtherIpv4, this);
  if (auto* ipv6 = InterfaceBroker::Get<IpProtocolDemux>(kModuleIpv6, kIfaceDemux)) ipv6->Erase(kProtoIpInIp, this);
  rules_.Withdraw();
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDemux, &demux_);
  InterfaceBroker::UnregisterInterface(kModuleIp, kIfaceDiag, static_cast<IDiag*>(this));
  Classification::Unregister(Classification::kIpv4, this, this);
  frags_.Clear();
  demux_.Erase(kProtoIpInIp);
  AttributeMgr::Unregister(kHdrAttr);
  hdr_attr_ = 0;
  if (listening_) {
    lyx::intrusive_ptr<IpInspector> self(this);
    Configuration::RemoveListener(kFutureFlowKey, self, &OnOption);
    Configuration::RemoveListener(kDefragKey, self, &OnOption);
    listening_ = false;
  }
  default_conn_.reset();
  demux_.Clear();
}

void IpInspector::OnOption(void* object, const char* key, const char*, const char* value) {
  IpInspector* self = static_cast<IpInspector*>(object);
  if (!self || !key) return;
  if (murb_strcmp(key, kFutureFlowKey) == 0) {
    self->future_flow_ = IsOne(value);
    if (self->rules_) self->rules_.get()->SetFutureFlow(self->future_flow_);
  } else if (murb_strcmp(key, kDefragKey) == 0) {
    self->ApplyDefrag(IsOne(value));
  }
}

void IpInspector::ApplyDefrag(bool on) {
  defrag_ = on;
  if (!on) frags_.Clear();
}

uint32_t IpInspector::Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) {
  if (conn.get() != default_conn_.get()) conn = default_conn_;
  if (!conn) {
    ++counters_[kNoConn];
    return kDone;
  }
  ResetConn(conn.get());
  Conn::l_active_conn = conn.get();
  return Inspect(nullptr, packet, conn->tuple, conn);
}

bool IpInspector::TakeDatagram(PktInfo& packet, uint8_t* datagram) {
  if (packet.release) {
    HeldDatagram* held = static_cast<HeldDatagram*>(murb_malloc_local(sizeof(HeldDatagram)));
    if (!held) {
      ThrowError(kErrorNoMemory);
      murb_free_local(datagram);
      return false;
    }
    *held = {datagram, packet.release, packet.release_context};
    packet.release = &ReleaseHeldDatagram;
    packet.release_context = held;
  } else {
    packet.release = &FreeLocalBlock;
    packet.release_context = datagram;
  }
  packet.data = datagram;
  packet.offset = 0;
  packet.end = ReadBe16(datagram + 2);
  return true;
}

uint32_t IpInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  ++counters_[kRxPackets];
  counters_[kRxBytes] += packet.Remaining();

  if (!conn) {
    conn = default_conn_;
    if (!conn) {
      ++counters_[kNoConn];
      return kDone;
    }
    ResetConn(conn.get());
    Conn::l_active_conn = conn.get();
  }

  if (!packet.data || packet.Remaining() < kMinHeader) {
    ++counters_[kCorruptLen];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  const uint8_t* h = packet.data + packet.offset;
  const uint32_t l = 4u * (h[0] & 0x0F);
  if (l < kMinHeader || (h[0] >> 4) != 4) {
    ++counters_[kCorruptHdr];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  const uint32_t n = ReadBe16(h + 2);
  if (n < l || n > packet.Remaining()) {
    ++counters_[kTruncated];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  packet.end = packet.offset + n;  // link padding is never payload

  AttributeMgr::Dispatch(hdr_attr_, h, l, 0, 0);

  const uint16_t flags_offset = ReadBe16(h + 6);
  const bool fragment = (flags_offset & 0x2000) != 0 || (flags_offset & 0x1FFF) != 0;

  // Queues past their time go before this packet is looked at: a fragment
  // that comes after its queue's 60 s starts a queue of its own, whether
  // or not another packet came on this worker in between (with several
  // workers the other packets of the capture are elsewhere).
  if (defrag_) frags_.Expire();
  if (fragment && defrag_) {
    uint8_t* copy = static_cast<uint8_t*>(murb_malloc_local(n));
    if (!copy) {
      ++counters_[kFragEnqueueError];
    } else {
      ++counters_[kFragEnqueue];
      murb_memcpy(copy, h, n);
      uint8_t* datagram = frags_.Add(copy, &FreeLocalBlock, copy);
      if (datagram && TakeDatagram(packet, datagram)) {
        ++counters_[kFragDequeue];
        return Inspect(parent, packet, tuple, conn);
      }
    }
  }

  const uint8_t proto = h[9];
  packet.offset += l;
  tuple.src = IpAddr::FromIpv4(h + 12);
  tuple.dst = IpAddr::FromIpv4(h + 16);
  tuple.proto = proto;
  tuple.v6 = false;

  uint32_t result = kDone;
  const InspectorCallback* entry = fragment ? nullptr : demux_.Find(proto);
  if (entry) {
    ++counters_[kFindProto];
    InspectorCallback upper = *entry;  // the entry may go while the layer above runs
    result = upper(nullptr, packet, tuple, conn);
  } else if (proto_ids_[proto] != 0) {
    ++counters_[kFindProtoMap];
    conn->app_stack.Push(proto_ids_[proto], true);
    conn->state = kDone;
  } else {
    ++counters_[kFailProtoMap];
  }

  if (!conn) return result;
  PushBottomUnlessListed(conn.get(), ip_id());
  if (hdr_attr_ > 0) {
    conn->state = static_cast<uint16_t>(conn->GetState() | kKeepAttributes);
    result |= kKeepAttributes;
  }
  return result;
}

uint32_t IpInspector::InspectIpInIp(ParentDpi*, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !(conn->flags & ConnFlags::Decapsulate)) return kDone;
  ReinjectPacket(Classification::Instance(), Classification::kIpv4, packet.data + packet.offset, packet.Remaining(),
                 nullptr);
  return kReinjected;
}

bool IpInspector::Dump() {
  murb_diag_printf("IPv4 Diag:\n");
  for (uint32_t i = 0; i < kCounterCount; ++i)
    murb_diag_printf("%lu %s\n", static_cast<unsigned long>(counters_[i]), kCounterNames[i]);
  if (defrag_) {
    const Ipv4Reassembly::Stats& s = frags_.stats();
    murb_diag_printf("%lu frags_in\n", static_cast<unsigned long>(s.frags_in));
    murb_diag_printf("%lu frags_out\n", static_cast<unsigned long>(s.frags_out));
    murb_diag_printf("%lu frags_expired\n", static_cast<unsigned long>(s.frags_expired));
    murb_diag_printf("%lu frags_reassembled\n", static_cast<unsigned long>(s.frags_reassembled));
    murb_diag_printf("%u frag_qmin\n", s.frag_qmin);
    murb_diag_printf("%u frag_qmax\n", s.frag_qmax);
    murb_diag_printf("%u frag_memory_errors\n", s.frag_memory_errors);
    murb_diag_printf("%lu frag_overlaps\n", static_cast<unsigned long>(s.frag_overlaps));
    murb_diag_printf("%lu frag_queues_evicted\n", static_cast<unsigned long>(frags_.queues_evicted()));
  } else {
    murb_diag_printf("ip defrag disabled\n");
  }
  murb_diag_printf("\n");
  return true;
}

}  // namespace zorv
