#include "gre_inspector.h"

#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/entry_age.h"
#include "framework/protocol_demux.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr uint16_t kChecksumPresent = 0x8000;
constexpr uint16_t kRoutingPresent = 0x4000;
constexpr uint16_t kKeyPresent = 0x2000;
constexpr uint16_t kSequencePresent = 0x1000;
constexpr uint16_t kAckPresent = 0x0080;
constexpr uint16_t kVersionMask = 0x0007;
constexpr uint16_t kTypeIpv4 = 0x0800;
constexpr uint16_t kTypeIpv6 = 0x86DD;
constexpr uint16_t kTypePpp = 0x880B;
constexpr uint8_t kPppCompressed = 0xFD;

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

IpProtocolDemux* Demux(uint32_t module) { return InterfaceBroker::Get<IpProtocolDemux>(module, kIfaceDemux); }

// The GRE payload's offset from the header, or -1 when the optional fields
// or the routing entries do not fit in `length` bytes.  Every source-route
// entry is 4 bytes followed by its length byte's worth of routing data; the
// list ends with an entry of length 0.
int64_t PayloadOffset(const uint8_t* h, uint32_t length) {
  const uint16_t flags = ReadBe16(h);
  uint64_t at = 4;
  if (flags & (kChecksumPresent | kRoutingPresent)) at += 4;
  if (flags & kKeyPresent) at += 4;
  if (flags & kSequencePresent) at += 4;
  if (flags & kAckPresent) at += 4;
  if (at > length) return -1;
  if (flags & kRoutingPresent) {
    for (;;) {
      if (at + 4 > length) return -1;
      const uint8_t entry_length = h[at + 3];
      at += 4;
      if (entry_length == 0) break;
      at += entry_length;
    }
  }
  return static_cast<int64_t>(at);
}

uint64_t AgeOf(uint64_t last_seen) { return AgeMs(last_seen, now()); }

}  // namespace

GreInspector::~GreInspector() { hosts_.clear(); }

bool GreInspector::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(IRegisterHost::kModule, IRegisterHost::kInterface, static_cast<IRegisterHost*>(this));
  return true;
}

void GreInspector::OnBind() {
  for (uint32_t module : {uint32_t{kModuleIp}, uint32_t{kModuleIpv6}})
    if (IpProtocolDemux* demux = Demux(module))
      demux->Insert(kIpProtoGre, InspectorCallback(static_cast<Inspector*>(this)));
}

void GreInspector::OnUnbind() {
  // Entries another layer holds under kIpProtoGre stay.
  for (uint32_t module : {uint32_t{kModuleIp}, uint32_t{kModuleIpv6}})
    if (IpProtocolDemux* demux = Demux(module)) demux->Erase(kIpProtoGre, this);
  InterfaceBroker::UnregisterInterface(IRegisterHost::kModule, IRegisterHost::kInterface, static_cast<IRegisterHost*>(this));
  // The callbacks hold other plug-ins' inspectors: they go with the thread.
  hosts_.clear();
}

uint32_t GreInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !packet.data || packet.Remaining() < 4) return kNoMatch;
  // What the callbacks below may move is read now.
  const uint8_t* h = packet.data + packet.offset;
  const uint32_t length = packet.Remaining();
  if ((h[1] & kVersionMask) > 1) return kNoMatch;
  const int64_t at = PayloadOffset(h, length);
  if (at < 0) return kNoMatch;
  const uint16_t type = ReadBe16(h + 2);
  const uint8_t* payload = h + at;
  const uint32_t payload_length = length - static_cast<uint32_t>(at);
  const bool decapsulate = (conn->flags & ConnFlags::Decapsulate) != 0;

  conn->app_stack.Push(protocol_id(kGre), true);
  uint32_t result = kNoMatch;
  if (type == kTypePpp) {
    InspectPpp(*conn, payload, payload_length);
    result = kDone;
  }

  // The hosts are registered on any worker: a GRE packet belongs to no
  // connection whose set-up would wait for them.
  AwaitEarlierEvents();
  const bool reverse = conn->GetDirection() == 1;
  const IpAddr first = reverse ? tuple.dst : tuple.src;
  const IpAddr second = reverse ? tuple.src : tuple.dst;
  if (DispatchHost(first, parent, packet, tuple, conn) != kDone) DispatchHost(second, parent, packet, tuple, conn);

  if (result == kDone) return kDone;
  if (!decapsulate) return kDone;
  const int32_t inner = type == kTypeIpv4 ? Classification::kIpv4 : type == kTypeIpv6 ? Classification::kIpv6 : 0;
  if (inner != 0 && payload_length > 0)
    ReinjectPacket(Classification::Instance(), inner, payload, payload_length, nullptr);
  return kReinjected;
}

void GreInspector::InspectPpp(Conn& conn, const uint8_t* payload, uint32_t length) {
  conn.app_stack.Push(protocol_id(kPpp), true);
  if (length >= 1 && payload[0] == kPppCompressed) {
    conn.app_stack.Push(protocol_id(kPppComp), false);
    return;
  }
  if (length < 4) return;
  int32_t id = 0;
  switch (ReadBe16(payload + 2)) {
    case 0x00FD: id = protocol_id(kPppComp); break;
    case 0x8021: id = protocol_id(kIpcp); break;
    case 0x8057: id = protocol_id(kIpv6cp); break;
    case 0x80FD: id = protocol_id(kCcp); break;
    case 0xC021: id = protocol_id(kLcp); break;
    case 0xC023: id = protocol_id(kPap); break;
    case 0xC223: id = protocol_id(kChap); break;
    default: break;
  }
  if (id != 0) conn.app_stack.Push(id, false);
}

uint32_t GreInspector::DispatchHost(const IpAddr& address, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                    lyx::intrusive_ptr<Conn>& conn) {
  PurgeHosts();
  HostMap::iterator it = hosts_.find(address);
  if (it == hosts_.end()) return 0;
  // A look-up moves its host to the recent end without renewing it, so an
  // idle host may lie behind a live one where the purge does not reach: it
  // is gone all the same, on every worker whatever its own look-ups were.
  if (AgeOf(it->second.last_seen) > kHostIdleMs) {
    hosts_.erase(it);
    return 0;
  }
  // A copy: the callback may unregister its address while it runs.
  InspectorCallback callback = it->second.callback;
  return callback(parent, packet, tuple, conn);
}

void GreInspector::PurgeHosts() {
  while (!hosts_.empty() && AgeOf(hosts_.begin()->second.last_seen) > kHostIdleMs) hosts_.erase(hosts_.begin());
}

void GreInspector::MakeRoomForHost() {
  while (hosts_.size() >= kMaxHosts) {
    hosts_.erase(hosts_.begin());
    CountTableEviction("gre registered hosts");
  }
}

bool GreInspector::Register(const IpAddr& address, InspectorCallback callback) {
  PurgeHosts();
  HostMap::iterator it = hosts_.find(address);
  if (it == hosts_.end()) {
    MakeRoomForHost();
    it = hosts_.insert(lyx::pair<IpAddr, GreHostEntry>(address, GreHostEntry()));
  }
  if (it == hosts_.end()) return false;
  it->second.last_seen = now();
  it->second.callback = callback;
  return true;
}

bool GreInspector::Unregister(const IpAddr& address, lyx::intrusive_ptr<Inspector>) {
  HostMap::iterator it = hosts_.find(address);
  if (it == hosts_.end()) return false;
  hosts_.erase(it);
  return true;
}

}  // namespace zorv
