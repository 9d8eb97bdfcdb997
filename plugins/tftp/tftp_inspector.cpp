#include "tftp_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"

namespace zorv::tftp {

namespace {

const char* const kAttributes[] = {"tftp.filename", "tftp.opcode", "tftp.mode", "tftp.blocknumber", "tftp.data"};
// Modes in the order they are tried, with their lengths.
struct Mode {
  const char* text;
  uint64_t length;
};
constexpr Mode kModes[] = {{"netascii", 8}, {"octet", 5}, {"mail", 4}};
constexpr char kBlockSizeOption[] = "blksize";  // with its 0 byte: 8 bytes

}  // namespace

bool TftpInspector::OnInitPlugin() {
  for (const char* name : kAttributes)
    if (!AttributeMgr::Create(name)) return false;
  return DistributedSyncEvent::RegisterSyncSerialization(kTransferEvent, &TransferWireSize, &SerializeTransfer,
                                                         &TransferHostSize, &DeserializeTransfer);
}

void TftpInspector::OnBind() {
  AttributeMgr::Register("tftp.filename", &filename_attr_);
  AttributeMgr::Register("tftp.mode", &mode_attr_);
  AttributeMgr::Register("tftp.opcode", &opcode_attr_);
  AttributeMgr::Register("tftp.blocknumber", &blocknumber_attr_);
  AttributeMgr::Register("tftp.data", &data_attr_);
}

void TftpInspector::OnUnbind() {
  for (const char* name : kAttributes) AttributeMgr::Unregister(name);
  filename_attr_ = mode_attr_ = opcode_attr_ = blocknumber_attr_ = data_attr_ = 0;
  while (!flows_.empty()) flows_.pop_back();
}

uint32_t TftpInspector::Reject(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

bool TftpInspector::HasMode(const FlowBuffer& b, uint64_t from, const char* mode, uint64_t n) {
  const uint64_t z = b.Find(from + 2, static_cast<uint8_t>(0));
  return z < b.End() && z + n + 1 < b.End() && b.CaseCompare(z + 1, mode, n) == 0;
}

void TftpInspector::DispatchRequest(FlowBuffer& b, uint64_t from, uint64_t length) {
  if (length < 9) return;
  const uint64_t end = b.End();
  const uint64_t f = b.Find(from + 2, static_cast<uint8_t>(0));
  if (f > end - 6) return;
  const uint64_t m = b.Find(f + 1, static_cast<uint8_t>(0));
  if (m >= end || m - f < 4) return;
  AttributeMgr::Dispatch(opcode_attr_, FlowString(&b, from, 2), 0, 0);
  AttributeMgr::Dispatch(filename_attr_, FlowString(&b, from + 2, f - from - 2), 0, 0);
  AttributeMgr::Dispatch(mode_attr_, FlowString(&b, f + 1, m - f - 1), 0, 0);
}

bool TftpInspector::ParseBlockSize(const FlowBuffer& b, uint64_t length, uint64_t from, uint16_t& size) {
  if (length <= 16) return false;
  const uint64_t end = b.End();
  // Every 0-terminated string after the file name is tried as the name.
  uint64_t d = b.Find(from + 2, static_cast<uint8_t>(0));
  while (true) {
    if (d >= end - 4) return false;
    if (b.CaseCompare(d + 1, kBlockSizeOption, sizeof kBlockSizeOption) == 0) break;
    d = b.Find(d + 1, static_cast<uint8_t>(0));
  }
  const uint64_t v = d + 1 + sizeof kBlockSizeOption;
  if (v >= end) return false;
  const uint64_t w = b.Find(v, static_cast<uint8_t>(0));
  if (w >= end) return false;
  uint16_t value = 0;
  if (!ParseFlowUInt16(b, 10, v, w, &value, 65535) || value == 0) return false;
  size = value;
  return true;
}

uint32_t TftpInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const uint64_t length = b.End() - p;
  if (length < 9) return Reject(conn);
  // Opcode 0, 1 or 2 (RRQ, WRQ), and the request ends with the 0 of a field.
  if (b.At(p) != 0 || b.At(p + 1) > 2 || b.At(b.End() - 1) != 0) return Reject(conn);
  bool has_mode = false;
  for (const Mode& mode : kModes)
    if (!has_mode) has_mode = HasMode(b, p, mode.text, mode.length);
  if (!has_mode) return Reject(conn);
  PushProtocolUnlessTop(conn, protocol_id());
  TftpTransferEvent event;
  event.block_size = kDefaultBlockSize;
  if (conn->flags & ConnFlags::Metadata) {
    DispatchRequest(b, p, length);
    uint16_t size = 0;
    if (ParseBlockSize(b, length, p, size)) event.block_size = size;
  }
  // The server answers the request's sender from a port of its own.
  event.endpoint.address = tuple.src;
  event.endpoint.port = tuple.sport;
  event.endpoint.transport = 0;
  if (IsLearnableEndpoint(event.endpoint.address, event.endpoint.port))
    PostSyncEvent(kTransferEvent, &event, sizeof event);
  return kDone;
}

lyx::intrusive_ptr<InspectFutureFlow> TftpInspector::FlowFor(uint16_t block_size) {
  for (uint64_t i = 0; i < flows_.size(); ++i)
    if (flows_[i]->block_size() == block_size) return flows_[i];
  lyx::intrusive_ptr<InspectFutureFlow> flow(new (kLocalPool) InspectFutureFlow(block_size));
  if (!flow) {
    ThrowError(kErrorNoMemory);
    return flow;
  }
  if (flows_.size() < kMaxKeptFlows) flows_.push_back(flow);
  return flow;
}

void TftpInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload || size != sizeof(TftpTransferEvent)) return;
  TftpTransferEvent event;
  murb_memcpy(&event, payload, sizeof event);
  if (!IsLearnableEndpoint(event.endpoint.address, event.endpoint.port)) return;
  lyx::intrusive_ptr<InspectFutureFlow> flow = FlowFor(event.block_size);
  if (!flow) return;
  // The store holds the flow through the rule's callback.
  AddLearntRule(rules, kTransportUdp, InspectorCallback(flow.get()), event.endpoint.address, event.endpoint.port,
                kTransferEvent, kTransferSeconds, kExpirySingleUse);
}

}  // namespace zorv::tftp
