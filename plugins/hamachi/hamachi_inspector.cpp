#include "hamachi_inspector.h"

#include "framework/learnt_address.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "framework/sync_serializers.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "zorv/sync_events.h"

namespace zorv {
namespace {

constexpr uint64_t kMinHello = 12;
constexpr uint64_t kHelloLengthExtra = 4;
constexpr uint8_t kHelloVersion = 1;
constexpr uint8_t kFirstHelloType = 25;
constexpr uint8_t kLastHelloType = 37;
constexpr uint8_t kHelloMark = 20;

constexpr uint64_t kShortExchange = 4;
constexpr uint64_t kZeroDatagram = 76;
constexpr uint64_t kHandshakeOpener = 52;
constexpr uint64_t kMinHandshakeAnswer = 34;
constexpr uint32_t kHandshakeType = 1;
constexpr uint64_t kLearntDatagram = 4;

}  // namespace

bool NextAddress(const IpAddr& a, IpAddr& out) {
  if (a.IsV4()) {
    if (a.V4() == 0xFFFFFFFFu) return false;
    out = IpAddr(0, a.V4() + 1u);
    return true;
  }
  if (a.lo == ~0ull) return false;
  out = IpAddr(a.hi, a.lo + 1);
  return true;
}

bool HamachiInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kHamachiClientEvent, &AddressesSize, &SerializeAddresses,
                                                         &AddressesSize, &DeserializeAddresses);
}

uint32_t HamachiInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t HamachiInspector::CheckTcpHello(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size < kMinHello || v.GetUInt16(2) + kHelloLengthExtra != v.size || v.GetUInt32(4) != 0 ||
      v.At(8) != kHelloVersion || v.At(9) < kFirstHelloType || v.At(9) > kLastHelloType || v.At(10) != kHelloMark)
    return kNoMatch;
  // The side that opened the connection: the sender of a packet of
  // direction 0, else its receiver.
  const IpAddr& client = v.direction == 0 ? tuple.src : tuple.dst;
  if (IsLearnableAddress(client)) PostSyncEvent(kHamachiClientEvent, &client, sizeof client);
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t HamachiInspector::CheckTlsPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.mine + v.theirs == 1) return v.size == kShortExchange && v.direction == 0 ? kMoreData : kNoMatch;
  if (v.size == kShortExchange) return v.direction == 1 ? AppendProtocolId(parent, packet, tuple, conn) : kNoMatch;
  if (v.size < kShortExchange) return kNoMatch;
  return v.GetUInt32(0) + kShortExchange == v.size ? AppendProtocolId(parent, packet, tuple, conn) : kNoMatch;
}

uint32_t HamachiInspector::CheckUdpZero(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size != kZeroDatagram || v.GetUInt32(0) != 0 || v.GetUInt32(4) != 0) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

uint32_t HamachiInspector::CheckUdpHandshake(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                             lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.mine == 1) return v.size == kHandshakeOpener && v.GetUInt16(4) == 0 ? kMoreData : kNoMatch;
  if (v.mine == 2 && v.size >= kMinHandshakeAnswer && v.GetUInt32(4) == kHandshakeType &&
      v.GetUInt16(18) + kMinHandshakeAnswer == v.size)
    return AppendProtocolId(parent, packet, tuple, conn);
  return kNoMatch;
}

uint32_t HamachiInspector::CheckLearntFlow(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                           lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  return ReadNewestPacketView(*conn).size == kLearntDatagram ? AppendProtocolId(parent, packet, tuple, conn)
                                                             : kNoMatch;
}

void HamachiInspector::AddRelayRule(const void* payload, uint32_t size) {
  IpAddr first;
  if (!payload || size != sizeof first) return;
  murb_memcpy(&first, payload, sizeof first);
  IpAddr last;
  if (!IsLearnableAddress(first) || !NextAddress(first, last)) return;
  IpPortRuleStore* store = PublishedIpPortRules();
  if (!store) return;
  uint8_t udp = kTransportUdp;
  uint16_t any_port = 0;
  store->AddRule(udp, InspectorCallback::Bind<&HamachiInspector::CheckLearntFlow>(this), any_port, any_port, first,
                 last, kHamachiClientEvent, kHamachiClientSeconds, kExpiryRenewOnUse, kPriorityDefault);
}

}  // namespace zorv
