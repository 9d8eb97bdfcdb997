#include "nfs_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint64_t kRecordMarkLength = 4;
// Transaction id, message type, RPC version and program.
constexpr uint64_t kCallHeaderLength = 16;
constexpr uint32_t kCall = 0;
constexpr uint32_t kRpcVersionFirst = 2;
constexpr uint32_t kRpcVersionLast = 3;

}  // namespace

uint32_t NfsInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  if (d == 1) return kNoMatch;
  uint64_t off = 0;
  if (tuple.proto == kTransportTcp) {
    off = kRecordMarkLength;
  } else if (tuple.proto != kTransportUdp) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  FlowBuffer& b = conn->buffers[d];
  const uint64_t begin = b.Begin();
  if (b.Size() < off + kCallHeaderLength) {
    if (tuple.proto == kTransportTcp && begin == 0) {
      b.Sync();
      return kMoreData;
    }
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  const uint32_t type = b.GetUInt32(begin + off + 4);
  const uint32_t rpc_version = b.GetUInt32(begin + off + 8);
  const uint32_t program = b.GetUInt32(begin + off + 12);
  if (type == kCall && rpc_version >= kRpcVersionFirst && rpc_version <= kRpcVersionLast &&
      (program == kNfsProgram || program == kMountProgram)) {
    conn->app_stack.PushUnlessTop(protocol_id());
    return kDone;
  }
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

}  // namespace zorv
