// The fixed SSL 3.0 session resumption of the Ultrasurf client: a
// 102-byte ClientHello offering a 32-byte session id and eleven suites, a
// 138-byte server flight resuming it with suite 0x0004, then the client's
// ChangeCipherSpec and 48-byte Finished record (59 bytes), alone or with
// an application-data record header after them (docs/ultrasurf.md).
#pragma once

#include <cstdint>

#include "framework/packet_view.h"

namespace zorv::ultrasurf {

enum class ResumptionStep { kContinue, kReject, kVerdict };

// The step for the packet in hand: `count` is its direction's packet
// count (0 before any packet).
ResumptionStep JudgeResumption(uint32_t direction, uint64_t count, const PacketView& p);

}  // namespace zorv::ultrasurf
