#include "red_inspector.h"

#include "framework/packet_view.h"
#include "zorv/conn.h"
#include "zorv/runtime.h"

namespace zorv::red {
namespace {

constexpr uint64_t kMinPacket = 20;
// The one size the data checks do not apply to.
constexpr uint64_t kFullFrame = 1084;
constexpr uint64_t kMinDataPacket = 92;
constexpr uint8_t kControlMark = 2;
constexpr uint8_t kAfterA = 3;
constexpr uint8_t kOtherwise = 6;

bool IsTunnelValue(uint16_t v) { return v >= kFirstTunnelValue && v <= kLastTunnelValue; }

}  // namespace

uint32_t RedSpi::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (tuple.sport == kControlPort || tuple.dport == kControlPort) {
    if (v.At(6) != kControlMark) return kNoMatch;
  } else if (v.size != kFullFrame) {
    if (v.At(7) != 0 || v.GetUInt32(0) == 0 || v.size < kMinDataPacket) return kNoMatch;
  }
  const uint16_t value = v.GetUInt16(4);
  if (!IsTunnelValue(value)) return kNoMatch;
  if (tunnel_value_ == 0) {
    tunnel_value_ = value;
    return kMoreData;
  }
  if (value != tunnel_value_) return kNoMatch;
  PushProtocolAlways(conn, protocol_id_);
  return kDone;
}

bool RedInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const PacketView v = ReadNewestPacketView(*conn);
  return v.size >= kMinPacket && IsTunnelValue(v.GetUInt16(4));
}

void RedInspector::CreateInspectors(InspectorChain& chain) {
  RedSpi* spi = new (kLocalPool) RedSpi(protocol_id());
  if (!spi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.InsertByPriority(PrioritizedCallback(InspectorCallback(spi), 0));
}

uint32_t RedInspector::CheckTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint8_t first = v.At(0);
  if (v.size < kMinPacket || first == 0) return kNoMatch;
  if (first > (v.At(1) == 'A' ? kAfterA : kOtherwise)) return kNoMatch;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

}  // namespace zorv::red
