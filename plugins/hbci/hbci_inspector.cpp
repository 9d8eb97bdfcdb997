#include "hbci_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr char kHeaderSegment[] = "HNHBK:1:";
constexpr uint64_t kHeaderSegmentLength = 8;
// The segment version ends with the first '+' in the 8 bytes after the
// segment name; twelve digits of message size and a '+' follow it.
constexpr uint64_t kVersionWindow = 8;
constexpr uint64_t kSizeFieldEnd = 13;
constexpr uint64_t kShortestHeader = 23;

}  // namespace

bool IsHbciHeader(const FlowBuffer& b, uint64_t start) {
  const uint64_t end = b.End();
  if (start > end || end - start < kShortestHeader) return false;
  if (b.Compare(start, kHeaderSegment, kHeaderSegmentLength) != 0) return false;
  const uint64_t window = start + kHeaderSegmentLength;
  const uint64_t plus = b.Find(window, static_cast<uint8_t>('+'), window + kVersionWindow);
  if (plus >= window + kVersionWindow || plus >= end) return false;
  const uint64_t closing = plus + kSizeFieldEnd;
  return closing < end && b.At(closing) == '+';
}

uint32_t HbciInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  if (!IsHbciHeader(b, b.Begin())) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  conn->app_stack.PushUnlessTop(protocol_id());
  return kDone;
}

}  // namespace zorv
