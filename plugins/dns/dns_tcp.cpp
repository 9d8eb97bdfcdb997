// DNS over TCP (RFC 1035 4.2.2, RFC 7766): every message has a two-byte
// length prefix.  Several messages in one segment are each handled, and a
// message spread over segments is kept (Sync) until it is whole; the
// prefix bounds it to 64 KiB.  Both directions are followed until the
// stream stops looking like DNS or the connection ends.
#include "dns_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr uint64_t kLengthPrefix = 2;

}  // namespace

bool DnsInspector::ReadTcpMessages(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, bool& refused) {
  FlowBuffer& b = conn->DirectionBuffer();
  uint64_t pos = b.read_position;
  if (pos < b.Begin() || pos > b.End()) pos = b.LastDeliveredOffset();
  bool first = !conn->app_stack.Contains(dns_id());
  while (b.End() - pos >= kLengthPrefix + dns::kHeaderSize) {
    const uint16_t length = b.GetUInt16(pos);
    if (length < dns::kHeaderSize || !dns::HeaderPlausible(b.At(pos + 4), b.At(pos + 5), true)) {
      refused = first;
      return false;
    }
    if (first) {
      PushOnce(conn, dns_id());
      first = false;
    }
    if (b.End() - pos - kLengthPrefix < length) break;  // the rest comes later
    HandleMessage(packet, tuple, conn, FlowString(&b, pos + kLengthPrefix, length));
    pos += kLengthPrefix + length;
  }
  b.read_position = pos;
  return pos == b.End() || b.Sync();
}

uint32_t DnsInspector::InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  bool refused = false;
  if (!ReadTcpMessages(packet, tuple, conn, refused)) return refused ? Refuse(conn) : kDone;
  if (!conn->app_stack.Contains(dns_id())) return kMoreData;  // not even one header yet
  if (parent) {
    const InspectorCallback next = InspectorCallback::Bind<&DnsInspector::InspectTcp>(this);
    parent->AddCallback(conn, 0, next, Inspector::Data);
    parent->AddCallback(conn, 1, next, Inspector::Data);
  }
  uint32_t result = kKeep;
  if (MetadataWanted(conn) && (query_attrs_.Wanted() || response_attrs_.Wanted())) result |= kKeepAttributes;
  return result;
}

}  // namespace zorv
