#include "openvpn_dpi.h"

#include "framework/lent_app_stack.h"
#include "framework/module_ids.h"
#include "openvpn_packet.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/inspector_chain.h"
#include "zorv/parent_dpi.h"
#include "zorv/rule_types.h"
#include "zorv/runtime.h"
#include "zorv/types.h"

namespace zorv::openvpn {
namespace {

// Shorter records cannot hold the fields every packet has.
constexpr uint64_t kMinTcpRecord = 11;
constexpr uint64_t kMinUdpRecord = 9;

enum class RecordStatus { kRecord, kIncomplete, kBroken };

struct Record {
  Packet packet;
  uint64_t end = 0;  // stream offset after the record
};

// The record at `pos`: on TCP its two-byte length first, and a record
// not wholly buffered yet is incomplete; on UDP the datagram to `end`.
RecordStatus NextRecord(const FlowBuffer& b, bool tcp, uint64_t pos, uint64_t end, bool long_form, Record& out) {
  const uint64_t available = end - pos;
  uint64_t start = pos;
  uint64_t length = available;
  if (tcp) {
    if (available < kTcpLengthSize) return RecordStatus::kIncomplete;
    length = b.GetUInt16(pos);
    if (kTcpLengthSize + length < kMinTcpRecord) return RecordStatus::kBroken;
    if (length > available - kTcpLengthSize) return RecordStatus::kIncomplete;
    start = pos + kTcpLengthSize;
  } else if (available < kMinUdpRecord) {
    return RecordStatus::kBroken;
  }
  if (!ParseOpenvpnPacket(b, start, length, long_form, out.packet)) return RecordStatus::kBroken;
  out.end = start + length;
  return RecordStatus::kRecord;
}

// Where the walk starts: on TCP at the read position (bytes kept for an
// incomplete record begin there), on UDP at the newest datagram.
uint64_t WalkStart(const FlowBuffer& b, bool tcp) {
  const uint64_t from = tcp ? b.read_position : b.LastDeliveredOffset();
  return from < b.Begin() || from > b.End() ? b.Begin() : from;
}

}  // namespace

void TlsClassifyConn::SetupInspection(Tuple&, lyx::intrusive_ptr<Conn>&, InspectorChain& chain) {
  Inspector* tls = InterfaceBroker::Get<Inspector>(kModuleTls, kIfaceTlsInspector);
  if (tls) chain.InsertByPriority(PrioritizedCallback(InspectorCallback(tls), kPriorityDefault));
}

uint32_t OpenvpnDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const uint32_t direction = conn->GetDirection() & 1;
  const uint32_t result = ProcessRecords(conn);
  if (!parent) return result;
  if (result == kDone) {
    parent->RegisterCallback(conn, direction, InspectorCallback(), Inspector::Stop);
    parent->RegisterCallback(conn, direction ^ 1, InspectorCallback(), Inspector::Stop);
  } else {
    parent->RegisterCallback(conn, direction, this, Inspector::Data);
  }
  return result;
}

uint32_t OpenvpnDpi::ProcessRecords(lyx::intrusive_ptr<Conn>& conn) {
  FlowBuffer& b = conn->DirectionBuffer();
  const bool tcp = conn->GetTuple().proto == kTransportTcp;
  const uint64_t end = b.End();
  uint64_t pos = WalkStart(b, tcp);
  uint32_t result = kKeep;
  while (pos < end) {
    Record record;
    switch (NextRecord(b, tcp, pos, end, long_form_, record)) {
      case RecordStatus::kBroken:
        return kDone;
      case RecordStatus::kIncomplete:
        // The rest of the record comes with the next data.
        b.read_position = pos;
        return b.Sync() ? result : kDone;
      case RecordStatus::kRecord:
        break;
    }
    if (record.packet.opcode == kData) return kDone;
    result = record.packet.opcode == kControl
                 ? InspectTls(conn, b, record.packet.payload, record.packet.payload_length)
                 : kKeep;
    if (result == kDone) return kDone;
    pos = record.end;
  }
  return result;
}

uint32_t OpenvpnDpi::InspectTls(lyx::intrusive_ptr<Conn>& conn, const FlowBuffer& b, uint64_t at,
                                uint64_t length) {
  Conn& outer = *conn;
  if (!tls_) {
    tls_ = new (kLocalPool) TlsClassifyConn(outer.GetKey());
    if (!tls_) {
      ThrowError(kErrorNoMemory);
      return kDone;
    }
    tls_->GetTuple() = outer.GetTuple();
    // The same connection: the same policy.
    tls_->flags = (tls_->flags & ~ConnFlags::PolicyMask) | (outer.flags & ConnFlags::PolicyMask);
  }
  if (!payload_.resize(length) || !b.Copy(payload_.data(), at, length)) return kDone;
  tls_->SetDirection(outer.GetDirection());
  PktInfo inner(payload_.data(), static_cast<uint32_t>(length), 0, nullptr);
  {
    LentAppStack lent(outer, *tls_);
    lyx::intrusive_ptr<Conn> inner_conn;
    tls_->Classify(inner, inner_conn);
  }
  if (ssl_id_ != 0 && outer.app_stack.Current() == ssl_id_) outer.app_stack.SetCurrent(openvpn_id_);
  const uint16_t state = tls_->GetState();
  if (state == kMoreData) return kKeep;
  if (state == kNoMatch) return kDone;
  return state;
}

}  // namespace zorv::openvpn
