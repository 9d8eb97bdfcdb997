// What a payload heuristic reads of the packet in hand: the unread data of
// its direction (read position to End), the direction (0: that of the
// connection's first packet) and the packet counts of both directions, the
// current packet included.
#pragma once

#include <cstdint>

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

struct PacketView {
  const FlowBuffer* data = nullptr;
  uint64_t start = 0;  // stream offset of the unread data
  uint64_t size = 0;
  uint32_t direction = 0;
  uint64_t mine = 0;    // packets of this direction
  uint64_t theirs = 0;  // packets of the other direction

  // Byte i of the unread data; 0 beyond it or when it is not buffered.
  uint8_t At(uint64_t i) const { return data && i < size ? data->At(start + i) : 0; }
  // The n bytes at i lie inside the unread data, are buffered and equal.
  bool Equals(uint64_t i, const void* bytes, uint64_t n) const {
    return data && i <= size && n <= size - i && data->Compare(start + i, bytes, n) == 0;
  }
  // Big-endian numbers at i; 0 unless they lie inside the unread data.
  uint16_t GetUInt16(uint64_t i) const { return data && i <= size && size - i >= 2 ? data->GetUInt16(start + i) : 0; }
  uint32_t GetUInt32(uint64_t i) const { return data && i <= size && size - i >= 4 ? data->GetUInt32(start + i) : 0; }
  // Little-endian numbers at i; 0 unless they lie inside the unread data.
  uint16_t GetUInt16LE(uint64_t i) const {
    return data && i <= size && size - i >= 2 ? data->GetUInt16LE(start + i) : 0;
  }
  uint32_t GetUInt32LE(uint64_t i) const {
    return data && i <= size && size - i >= 4 ? data->GetUInt32LE(start + i) : 0;
  }
};

// The view of the packet being handled on the connection.
inline PacketView ReadPacketView(Conn& conn) {
  PacketView p;
  const FlowBuffer& b = conn.DirectionBuffer();
  p.data = &b;
  p.start = b.UnreadBegin();
  p.size = b.End() - p.start;
  p.direction = conn.GetDirection() & 1;
  p.mine = b.PacketCount();
  p.theirs = conn.OtherBuffer().PacketCount();
  return p;
}

// The view of the newest packet alone.  After a callback has kept bytes
// (FlowBuffer::Sync) the read position stays at the first kept byte; this
// view starts at the newest delivery instead, so a datagram is seen on its
// own whatever was kept before it.
inline PacketView ReadNewestPacketView(Conn& conn) {
  PacketView p = ReadPacketView(conn);
  const uint64_t newest = p.data->LastDeliveredOffset();
  if (newest > p.start && newest <= p.data->End()) {
    p.start = newest;
    p.size = p.data->End() - newest;
  }
  return p;
}

}  // namespace zorv
