// Test support: the view a payload heuristic gets of one packet, made from
// the packet's bytes appended to a stand-alone buffer.
#pragma once

#include <cstdint>
#include <string>

#include "zorv/flow_buffer.h"
#include "framework/packet_view.h"

namespace zorv::testing {

// `data` appended to `b` (after what it holds already) and viewed as the
// packet in hand: its direction and the packet counts of both directions.
inline PacketView ViewOf(FlowBuffer& b, const std::string& data, uint32_t direction, uint64_t mine,
                         uint64_t theirs = 0) {
  PacketView p;
  p.data = &b;
  p.start = b.End();
  if (!data.empty()) b.Append(data.data(), data.size());
  p.size = b.End() - p.start;
  p.direction = direction;
  p.mine = mine;
  p.theirs = theirs;
  return p;
}

}  // namespace zorv::testing
