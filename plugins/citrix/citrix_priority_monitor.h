// The ICA frame walk of one recognised ICA connection: after the client's
// 3-byte start message (04 00 00), every ICA frame of both directions
// opens with a 2-byte header {length low 8 bits; length high 6 bits and
// the 2-bit priority}, and each frame's priority is dispatched as
// "citrix.priority" (one byte, 0 to 3).  It only reads: the connection's
// names are never touched.  A header that falls behind the data ends the
// walk of that direction.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"

namespace zorv {

class ParentDpi;

namespace citrix {

class CitrixPriorityMonitor : public Inspector {
 public:
  static constexpr uint64_t kHeaderLength = 2;

  // Called once by the classifier: kKeepAttributes with the start message
  // awaited in direction 0, kDone when the connection wants no metadata.
  InspectFn Inspect;
  InspectFn WaitForStart;
  InspectFn ScanFrames;

 private:
  void Watch(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint32_t direction, bool start);

  uint64_t next_[2] = {};   // stream offset of each direction's next header
  uint8_t carried_[2] = {};  // a header's first byte that ended a packet
};

// The frame header's fields.
struct IcaFrameHeader {
  uint64_t length = 0;
  uint8_t priority = 0;
};
IcaFrameHeader ReadIcaFrameHeader(uint8_t first, uint8_t second);

}  // namespace citrix
}  // namespace zorv
