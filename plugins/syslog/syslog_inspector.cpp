#include "syslog_inspector.h"

#include "zorv/flow_helpers.h"
#include "framework/packet_view.h"
#include "zorv/types.h"

namespace zorv {

uint32_t SyslogInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  // Messages go to the collector's port; its answers are not syslog.
  const PacketView v = ReadPacketView(*conn);
  if (v.direction == 1 || tuple.dport != kPort) return kNoMatch;
  const FlowBuffer& b = *v.data;
  const uint64_t end = b.End();
  const uint64_t open = b.Find(v.start, static_cast<uint8_t>('<'));
  if (open >= end) return kNoMatch;
  // At least one digit: the search for '>' starts after it.
  const uint64_t close = b.Find(open + 2, static_cast<uint8_t>('>'));
  if (close >= end) return kNoMatch;
  for (uint64_t i = open + 1; i < close; ++i) {
    if (!b.FindSegment(i) || !IsDecimalDigit(b.At(i))) return kNoMatch;
  }
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
