#include "hopster_inspector.h"

#include "framework/packet_view.h"

namespace zorv {

bool HopsterInspector::IsOpening(const PacketView& view) {
  if (view.size != kOpeningLength) return false;
  const uint8_t mark[] = {static_cast<uint8_t>(kMark >> 16), static_cast<uint8_t>(kMark >> 8),
                          static_cast<uint8_t>(kMark)};
  return view.Equals(kTagOffset, &kTag, 1) && view.Equals(kMarkOffset, mark, sizeof mark);
}

uint32_t HopsterInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView view = ReadPacketView(*conn);
  if (view.direction != 0 || !IsOpening(view)) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
