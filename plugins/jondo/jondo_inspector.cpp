#include "jondo_inspector.h"

#include "framework/packet_view.h"
#include "mix_packets.h"
#include "zorv/conn.h"

namespace zorv {

namespace {

constexpr uint32_t kServerSide = 1;

}  // namespace

uint32_t JondoInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView p = ReadNewestPacketView(*conn);
  if (IsFramedMixPacket(p)) return AppendProtocolId(parent, packet, tuple, conn);
  if (p.direction == kServerSide && IsCascadeDescription(p)) return AppendProtocolId(parent, packet, tuple, conn);
  return kNoMatch;
}

}  // namespace zorv
