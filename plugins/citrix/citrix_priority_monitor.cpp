#include "citrix_priority_monitor.h"

#include "citrix_inspector.h"
#include "framework/packet_view.h"
#include "framework/plugin.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"

namespace zorv::citrix {

namespace {

constexpr uint8_t kStartMessage[] = {0x04, 0x00, 0x00};
constexpr uint8_t kLengthHighMask = 0x3F;
constexpr uint32_t kPriorityShift = 6;
constexpr uint64_t kLengthHighUnit = 256;

bool WantsMetadata(const Conn& conn) { return (conn.flags & ConnFlags::Metadata) != 0; }

void DispatchPriority(uint8_t priority) {
  CitrixInspector* owner = ThreadInstance<CitrixInspector>();
  if (owner && owner->priority_id() != 0) AttributeMgr::Dispatch(owner->priority_id(), &priority, 1, 0, 0);
}

}  // namespace

IcaFrameHeader ReadIcaFrameHeader(uint8_t first, uint8_t second) {
  IcaFrameHeader h;
  h.length = (second & kLengthHighMask) * kLengthHighUnit + first;
  h.priority = static_cast<uint8_t>(second >> kPriorityShift);
  return h;
}

void CitrixPriorityMonitor::Watch(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint32_t direction,
                                  bool start) {
  if (!parent) return;
  InspectorCallback next = start ? InspectorCallback::Bind<&CitrixPriorityMonitor::WaitForStart>(this)
                                 : InspectorCallback::Bind<&CitrixPriorityMonitor::ScanFrames>(this);
  parent->AddCallback(conn, direction, static_cast<InspectorCallback&&>(next), Inspector::Data);
}

uint32_t CitrixPriorityMonitor::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !WantsMetadata(*conn)) return kDone;
  Watch(parent, conn, 0, true);
  return kKeepAttributes;
}

uint32_t CitrixPriorityMonitor::WaitForStart(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !WantsMetadata(*conn)) return kDone;
  const PacketView v = ReadPacketView(*conn);
  const uint32_t d = v.direction;
  if (v.size == sizeof kStartMessage && v.Equals(0, kStartMessage, sizeof kStartMessage)) {
    next_[d] = v.data->End();
    Watch(parent, conn, d, false);
    next_[d ^ 1] = conn->OtherBuffer().End();
    Watch(parent, conn, d ^ 1, false);
    return kKeepAttributes;
  }
  Watch(parent, conn, d, true);
  return kKeepAttributes;
}

uint32_t CitrixPriorityMonitor::ScanFrames(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !WantsMetadata(*conn)) return kDone;
  const PacketView v = ReadPacketView(*conn);
  const uint32_t d = v.direction;
  const FlowBuffer& b = *v.data;
  const uint64_t r = v.start;
  const uint64_t end = b.End();
  uint64_t& next = next_[d];
  // A header before the new data (other than one whose first byte was
  // carried) was never seen: the frame boundary is lost.
  if (next + 1 < r) return kDone;
  if (end == next + 1 && r <= next) {
    // The packet ends with the next header's first byte and holds no more
    // of it: keep that byte for the packet that brings the second.
    carried_[d] = b.At(next);
  } else if (end >= next + kHeaderLength) {
    // Each header takes two bytes of the new data, a carried one only its
    // second.
    const bool carrying = r > 0 && next == r - 1;
    uint64_t headers = carrying ? 1 + (v.size - 1) / kHeaderLength : v.size / kHeaderLength;
    for (; headers > 0; --headers) {
      uint8_t first;
      uint8_t second;
      uint64_t at;
      if (r > 0 && next == r - 1) {
        first = carried_[d];
        second = b.At(r);
        at = r - 1;
      } else {
        first = b.At(next);
        second = b.At(next + 1);
        at = next;
      }
      const IcaFrameHeader h = ReadIcaFrameHeader(first, second);
      next = at + kHeaderLength + h.length;
      DispatchPriority(h.priority);
      if (end <= next) break;
      if (end - next == 1) {
        carried_[d] = b.At(end - 1);
        break;
      }
    }
  }
  Watch(parent, conn, d, false);
  return kKeepAttributes;
}

}  // namespace zorv::citrix
