#include "ipv6_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/configuration.h"
#include "framework/ip_layer_helpers.h"
#include "framework/log.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr const char* kDefragKey = "ipv6.defrag";
constexpr const char* kHdrAttr = "ipv6.hdr";
constexpr uint16_t kEtherIpv6 = 0x86DD;
constexpr uint8_t kProtoIpv6InIp = kIpProtoIpv6;
constexpr uint8_t kNhHopByHop = 0;
constexpr uint8_t kNhRouting = 43;
constexpr uint8_t kNhFragment = 44;
constexpr uint8_t kNhEsp = kIpProtoEsp;
constexpr uint8_t kNhAuth = kIpProtoAh;
constexpr uint8_t kNhNone = 59;
constexpr uint8_t kNhDestOptions = 60;
constexpr uint8_t kNhMobility = 135;
constexpr uint32_t kFixedHeader = 40;
constexpr uint32_t kFragmentHeader = 8;
constexpr uint8_t kJumboOption = 0xC2;

// A next header and the position of its name in kProtocols.
struct NamedNumber {
  uint8_t number;
  uint32_t name;
};
constexpr NamedNumber kNamedNumbers[] = {{kTransportTcp, Ipv6Inspector::kTcp},
                                         {kTransportUdp, Ipv6Inspector::kUdp},
                                         {88, Ipv6Inspector::kEigrp},
                                         {kIpProtoOspf, Ipv6Inspector::kOspf}};

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

bool IsOne(const char* value) { return value && murb_strcmp(value, "1") == 0; }

// The length of the extension header `nh` whose length byte is `b`, 0 when
// `nh` is no header the walk steps over.
uint64_t ExtensionLength(uint8_t nh, uint8_t b) {
  switch (nh) {
    case kNhHopByHop:
    case kNhRouting:
    case kNhDestOptions:
    case kNhMobility:
      return (uint64_t{b} + 1) * 8;
    case kNhAuth:
      return (uint64_t{b} + 2) * 4;
    default:
      return 0;
  }
}

// Payload length 0 is a jumbogram only when a hop-by-hop header carries a
// jumbo payload option.  False for a jumbo option that is malformed;
// otherwise `payload` is the jumbo length, or stays 0.
bool JumboPayload(const uint8_t* h, uint64_t r, uint64_t& payload) {
  if (h[6] != kNhHopByHop || r < kFixedHeader + 2) return true;
  const uint64_t limit = kFixedHeader + ExtensionLength(kNhHopByHop, h[kFixedHeader + 1]);
  if (limit > r) return true;  // the walk finds it truncated
  uint64_t i = kFixedHeader + 2;
  while (i < limit) {
    if (h[i] == 0) {  // Pad1
      ++i;
      continue;
    }
    if (i + 2 > limit || i + 2 + h[i + 1] > limit) return true;
    if (h[i] == kJumboOption) {
      if (h[i + 1] != 4) return false;
      const uint32_t jumbo = Be32(h + i + 2);
      if (jumbo <= 65535) return false;
      payload = jumbo;
      return true;
    }
    i += 2 + uint64_t{h[i + 1]};
  }
  return true;
}

// Skips the Teredo origin indication and authentication headers in front
// of the IPv6 header: the offset of that header, or false.
bool SkipTeredoHeaders(const uint8_t* data, uint64_t end, uint64_t& a) {
  if (a > end || end - a < 2) return false;
  while ((data[a] >> 4) != 6) {
    if (data[a] == 0 && data[a + 1] == 0) {
      if (end - a < 8) return false;
      a += 8;
    } else if (data[a] == 0 && data[a + 1] == 1) {
      if (end - a < 13) return false;
      a += 13 + uint64_t{data[a + 2]} + data[a + 3];
    } else {
      return false;
    }
    if (a > end || end - a < 2) return false;
  }
  return true;
}

// A rebuilt packet in place of the packet it completed, and whatever the
// packet held before; both go when the packet is released.
struct HeldRebuilt : PoolAllocated {
  lyx::buffer<char> bytes;
  PktInfo::ReleaseFn previous = nullptr;
  void* previous_context = nullptr;
};

uint32_t ReleaseRebuilt(void* context) {
  HeldRebuilt* held = static_cast<HeldRebuilt*>(context);
  PktInfo::ReleaseFn previous = held->previous;
  void* previous_context = held->previous_context;
  delete held;
  return previous ? previous(previous_context) : 0;
}

}  // namespace

const char* const Ipv6Inspector::kCounterNames[kCounterCount] = {
    "ip6_no_conn",        "ip6_corrupt_len",        "ip6_corrupt_hdr",  "ip6_truncated",
    "ip6_frag_enqueue",   "ip6_frag_enqueue_error", "ip6_frag_dequeue", "ip6_find_proto",
    "ip6_find_proto_map", "ip6_fail_proto_map",     "ip6_rx_packets",   "ip6_rx_bytes",
};

bool Ipv6Inspector::OnInitPlugin() {
  Configuration::SetItem(kDefragKey, "0");
  Configuration::RegisterValidator(kDefragKey, &IsBooleanSetting);
  return AttributeMgr::Create(kHdrAttr);
}

Ipv6Inspector::~Ipv6Inspector() {
  default_conn_.reset();
  frags_.Clear();
  demux_.Clear();
}

bool Ipv6Inspector::OnInitThread() {
  AttributeMgr::Register(kHdrAttr, &hdr_attr_);
  lyx::intrusive_ptr<Ipv6Inspector> self(this);
  Configuration::AddListener(kDefragKey, self, &OnOption);  // one already present serves as well
  listening_ = true;
  defrag_ = IsOne(Configuration::GetItem(kDefragKey).c_str());
  Classification* classification = Classification::Instance();
  default_conn_ = classification ? classification->conn() : nullptr;
  return static_cast<bool>(default_conn_);
}

bool Ipv6Inspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModuleIpv6, kIfaceDiag, static_cast<IDiag*>(this));
  InterfaceBroker::RegisterInterface(kModuleIpv6, kIfaceDemux, &demux_);
  return true;
}

void Ipv6Inspector::OnBind() {
  // Fails, silently, when another layer holds 0x86DD already.
  if (auto* eth = InterfaceBroker::Get<EthertypeDemux>(kModuleEth, kIfaceDemux))
    eth->Insert(kEtherIpv6, InspectorCallback(static_cast<Inspector*>(this)));
  Classification::Register(Classification::kIpv6, this, this);
  InspectorCallback in_ip = InspectorCallback::Bind<&Ipv6Inspector::InspectIpv6InIp>(this);
  if (auto* ip = InterfaceBroker::Get<IpProtocolDemux>(kModuleIp, kIfaceDemux)) ip->Insert(kProtoIpv6InIp, in_ip);
  demux_.Insert(kProtoIpv6InIp, in_ip);

  // Without the ip plug-in's rule store no next header is named.
  if (!PublishedIpPortRules()) {
    ZORV_LOG_WARNING(ZORV_PLACE("Ipv6Inspector::Initialize"), "Unable to get IpPortRuleStore");
    return;
  }
  for (const NamedNumber& n : kNamedNumbers) nh_ids_[n.number] = protocol_id(n.name);
}

void Ipv6Inspector::OnUnbind() {
  // Entries another layer holds under the same numbers stay.
  if (auto* eth = InterfaceBroker::Get<EthertypeDemux>(kModuleEth, kIfaceDemux)) eth->Erase(kEtherIpv6, this);
  Classification::Unregister(Classification::kIpv6, this, this);
  if (auto* ip = InterfaceBroker::Get<IpProtocolDemux>(kModuleIp, kIfaceDemux)) ip->Erase(kProtoIpv6InIp, this);
  demux_.Erase(kProtoIpv6InIp);
  InterfaceBroker::UnregisterInterface(kModuleIpv6, kIfaceDemux, &demux_);
  InterfaceBroker::UnregisterInterface(kModuleIpv6, kIfaceDiag, static_cast<IDiag*>(this));
  demux_.Clear();
  AttributeMgr::Unregister(kHdrAttr);
  hdr_attr_ = 0;
  if (listening_) {
    lyx::intrusive_ptr<Ipv6Inspector> self(this);
    Configuration::RemoveListener(kDefragKey, self, &OnOption);
    listening_ = false;
  }
  frags_.Clear();
  default_conn_.reset();
}

void Ipv6Inspector::OnOption(void* object, const char* key, const char*, const char* value) {
  Ipv6Inspector* self = static_cast<Ipv6Inspector*>(object);
  if (self && key && murb_strcmp(key, kDefragKey) == 0) self->ApplyDefrag(IsOne(value));
}

void Ipv6Inspector::ApplyDefrag(bool on) {
  defrag_ = on;
  if (!on) frags_.Clear();
}

uint32_t Ipv6Inspector::Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) {
  if (conn.get() != default_conn_.get()) conn = default_conn_;
  if (!conn) {
    ++counters_[kNoConn];
    return kNoMatch;
  }
  ResetConn(conn.get());
  Conn::l_active_conn = conn.get();
  return Inspect(nullptr, packet, conn->tuple, conn);
}

uint8_t Ipv6Inspector::WalkExtensions(const uint8_t* h, uint64_t r, uint64_t& pos) {
  pos = kFixedHeader;
  uint8_t nh = h[6];
  for (;;) {
    if (nh == kNhFragment) return pos + kFragmentHeader <= r ? nh : kTruncatedHeader;
    if (ExtensionLength(nh, 0) == 0) return nh;
    if (pos + 2 > r) return kTruncatedHeader;
    const uint64_t len = ExtensionLength(nh, h[pos + 1]);
    if (pos + len > r) return kTruncatedHeader;
    nh = h[pos];
    pos += len;
  }
}

void Ipv6Inspector::PutOnTop(Conn* conn) {
  AppStack& stack = conn->app_stack;
  AppStack::iterator at = stack.find(protocol_id(kIpv6));
  if (at == stack.end()) {
    stack.Push(protocol_id(kIpv6), true);
    return;
  }
  AppStack::iterator next = at;
  ++next;
  if (next != stack.end()) stack.erase_from(next);
}

uint32_t Ipv6Inspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  ++counters_[kRxPackets];
  counters_[kRxBytes] += packet.Remaining();

  if (!conn) {
    conn = default_conn_;
    if (!conn) {
      ++counters_[kNoConn];
      return kNoMatch;
    }
    ResetConn(conn.get());
    Conn::l_active_conn = conn.get();
  }

  if (!packet.data || packet.Remaining() < kFixedHeader || (packet.data[packet.offset] >> 4) != 6) {
    ++counters_[kCorruptLen];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  const uint8_t* h = packet.data + packet.offset;
  uint64_t r = packet.Remaining();
  uint64_t payload = Be16(h + 4);
  if ((payload == 0 && !JumboPayload(h, r, payload)) || kFixedHeader + payload > r) {
    ++counters_[kCorruptHdr];
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  // Link padding after the packet is never payload.
  r = kFixedHeader + payload;
  packet.end = packet.offset + static_cast<uint32_t>(r);

  uint64_t pos = 0;
  const uint8_t nh = WalkExtensions(h, r, pos);
  if (hdr_attr_ != 0) AttributeMgr::Dispatch(hdr_attr_, h, pos, 0, 0);

  if (nh != kTruncatedHeader) {
    // The addresses and protocol name the packet whether or not a layer
    // above takes it: a fragment by the protocol it carries, a packet
    // without a next header by that number.
    tuple.src = IpAddr::FromIpv6(h + 8);
    tuple.dst = IpAddr::FromIpv6(h + 24);
    tuple.proto = nh == kNhFragment ? h[pos] : nh;
    tuple.v6 = true;
  }
  if (nh == kNhFragment) {
    PutOnTop(conn.get());
    const uint8_t inner = h[pos];
    if (nh_id(inner) != 0) conn->app_stack.Push(nh_ids_[inner], true);
    // A fragment inside a rebuilt packet is only named.
    if (defrag_ && !in_rebuilt_) return InspectFragment(parent, packet, tuple, conn, static_cast<uint32_t>(pos));
    conn->state = kDone;
    return kDone;
  }
  if (nh == kTruncatedHeader) return kNoMatch;

  uint32_t result = kKeep;
  PutOnTop(conn.get());
  lyx::intrusive_ptr<Conn> c0 = conn;
  if (nh != kNhNone) {
    packet.offset += static_cast<uint32_t>(pos);
    const InspectorCallback* entry = demux_.Find(nh);
    if (entry) {
      ++counters_[kFindProto];
      InspectorCallback upper = *entry;  // the entry may go while the layer above runs
      result = upper(nullptr, packet, tuple, conn);
      // The layer above moved to a connection of its own: the lower
      // layers' names go below its own, in the order they had.
      if (conn && conn.get() != c0.get() && !conn->app_stack.Contains(protocol_id(kIpv6)) && !c0->app_stack.empty()) {
        AppStack::iterator it = c0->app_stack.back();
        for (;;) {
          conn->app_stack.PushFront(*it);
          if (it == c0->app_stack.begin()) break;
          --it;
        }
      }
    } else if (nh_id(nh) != 0) {
      ++counters_[kFindProtoMap];
      conn->app_stack.Push(nh_ids_[nh], true);
    } else {
      ++counters_[kFailProtoMap];
    }
  }
  if (hdr_attr_ > 0 && conn) {
    conn->state = static_cast<uint16_t>(conn->GetState() | kKeepAttributes);
    result |= kKeepAttributes;
  }
  return result;
}

uint32_t Ipv6Inspector::InspectFragment(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn, uint32_t pos) {
  frags_.Expire(now());
  const uint8_t* h = packet.data + packet.offset;
  const uint64_t r = packet.Remaining();  // 40 + payload length, the walk saw the fragment header
  if (uint64_t{pos} + kFragmentHeader > r) return kNoMatch;
  const uint64_t e = r - pos - kFragmentHeader;

  Ipv6Reassembly::Rebuilt rebuilt;
  if (!frags_.Add(h, pos, static_cast<uint32_t>(e), rebuilt)) {
    frags_.Drop(Ipv6Reassembly::FragmentKey(h, pos));
    return kDone;
  }
  if (rebuilt.length == 0) {
    if (!parent) return kDone;
    const uint32_t direction = conn->GetDirection();
    parent->RegisterCallback(conn, direction, static_cast<Inspector*>(this), Inspector::Data);
    parent->RegisterCallback(conn, direction ^ 1, static_cast<Inspector*>(this), Inspector::Data);
    return kKeep;
  }

  HeldRebuilt* held = new (kLocalPool) HeldRebuilt();
  if (!held) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  held->bytes = static_cast<lyx::buffer<char>&&>(rebuilt.bytes);
  held->previous = packet.release;
  held->previous_context = packet.release_context;
  packet.data = reinterpret_cast<const uint8_t*>(held->bytes.data()) + rebuilt.start;
  packet.offset = 0;
  packet.end = rebuilt.length;
  packet.release = &ReleaseRebuilt;
  packet.release_context = held;

  in_rebuilt_ = true;
  const uint32_t result = Inspect(parent, packet, tuple, conn);
  in_rebuilt_ = false;
  return result;
}

uint32_t Ipv6Inspector::InspectIpv6InIp(ParentDpi*, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !(conn->flags & ConnFlags::Decapsulate)) return kDone;
  ReinjectPacket(Classification::Instance(), Classification::kIpv6, packet.data + packet.offset, packet.Remaining(),
                 nullptr);
  return kReinjected;
}

bool Ipv6Inspector::KnownNextHeader(uint8_t nh) const {
  if (nh == kNhFragment || nh == kNhEsp || nh == kNhNone) return true;
  return demux_.Find(nh) != nullptr || nh_id(nh) != 0;
}

uint32_t Ipv6Inspector::InspectTeredo(ParentDpi* parent, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !packet.data) return kNoMatch;
  const uint64_t end = packet.end;
  uint64_t a = packet.offset;
  if (!SkipTeredoHeaders(packet.data, end, a)) return kNoMatch;
  const uint8_t* h = packet.data + a;
  const uint64_t r = end - a;
  if (r < kFixedHeader || Be16(h + 4) + uint64_t{kFixedHeader} != r) return kNoMatch;
  uint64_t pos = 0;
  const uint8_t nh = WalkExtensions(h, r, pos);
  if (nh == kTruncatedHeader || !KnownNextHeader(nh)) return kNoMatch;

  conn->app_stack.Push(protocol_id(kTeredo), true);
  if (!(conn->flags & ConnFlags::Decapsulate)) return kDone;
  ReinjectPacket(Classification::Instance(), Classification::kIpv6, h, static_cast<uint32_t>(r), nullptr);
  if (parent) {
    const uint32_t direction = conn->GetDirection();
    InspectorCallback next = InspectorCallback::Bind<&Ipv6Inspector::OnTeredoData>(this);
    parent->AddCallback(conn, direction, next, Inspector::Data);
    parent->AddCallback(conn, direction ^ 1, next, Inspector::Data);
  }
  return kReinjected;
}

uint32_t Ipv6Inspector::OnTeredoData(ParentDpi* parent, PktInfo& packet, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !(conn->flags & ConnFlags::Decapsulate) || !packet.data) return kDone;
  const uint64_t end = packet.end;
  uint64_t a = packet.offset;
  if (!SkipTeredoHeaders(packet.data, end, a)) return kDone;
  ReinjectPacket(Classification::Instance(), Classification::kIpv6, packet.data + a, static_cast<uint32_t>(end - a),
                 nullptr);
  if (parent)
    parent->AddCallback(conn, conn->GetDirection(), InspectorCallback::Bind<&Ipv6Inspector::OnTeredoData>(this),
                        Inspector::Data);
  return kReinjected;
}

bool Ipv6Inspector::Dump() {
  murb_diag_printf("IPv6 Diag:\n");
  for (uint32_t i = 0; i < kCounterCount; ++i)
    murb_diag_printf("%lu %s\n", static_cast<unsigned long>(counters_[i]), kCounterNames[i]);
  murb_diag_printf("\n");
  return true;
}

}  // namespace zorv
