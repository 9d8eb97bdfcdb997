#include "fix_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr char kBeginString[] = "8=FIX";
constexpr uint64_t kBeginStringLength = 5;

}  // namespace

uint32_t FixInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  if (b.End() - start < kBeginStringLength || b.Compare(start, kBeginString, kBeginStringLength) != 0)
    return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
