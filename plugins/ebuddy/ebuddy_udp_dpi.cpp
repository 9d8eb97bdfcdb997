// UDP flows by the sizes of their datagrams.
#include "ebuddy_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {
// 20 + 16k for k = 0 to 3, then five larger sizes.
constexpr uint64_t kSizes[] = {20, 36, 52, 68, 100, 228, 308, 356, 388};
}  // namespace

bool IsEbuddyDatagramSize(uint64_t size) {
  for (uint64_t s : kSizes)
    if (s == size) return true;
  return false;
}

uint32_t EbuddyUdpDpi::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t size = b.End() - b.Begin();
  // The count of datagrams that repeat the size before them; it is not
  // reset when the size changes.
  if (size == previous_size_)
    ++repeats_;
  else
    previous_size_ = size;
  if (repeats_ > kMaxRepeats || !IsEbuddyDatagramSize(size)) return kNoMatch;
  if (b.PacketCount() + conn->OtherBuffer().PacketCount() < kPacketsNeeded) return kMoreData;
  PushProtocolAlways(conn, id_);
  return kDone;
}

}  // namespace zorv
