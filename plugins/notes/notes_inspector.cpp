#include "notes_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint64_t kLengthField = 2;

}  // namespace

uint32_t LotusNotesInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  // The length is read at the first buffered byte, the start of the
  // stream on a connection's first data.
  const uint64_t start = b.Begin();
  const uint64_t available = b.End() - start;
  if (available < kLengthField || b.GetUInt16LE(start) + kLengthField != available) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
