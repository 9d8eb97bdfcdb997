#include "ssdp_inspector.h"

#include "zorv/conn.h"
#include "zorv/key_value_header.h"

namespace zorv {

namespace {

constexpr const char* kMethods[] = {"NOTIFY", "M-SEARCH"};
constexpr const char* kVersionName = "HTTP";
// The search target header every answer to M-SEARCH carries.
constexpr const char* kSearchTarget = "ST";

}  // namespace

SsdpInspector::SsdpInspector() {
  for (const char* m : kMethods)
    methods_.push_back(WebMethod{m, static_cast<uint16_t>(murb_strlen(m)), false});
}

// A datagram is whole as it came; a TCP stream may bring the rest of its
// first message later, up to kMaxMessage bytes.
uint32_t SsdpInspector::Wait(Conn& conn, FlowBuffer& b, uint8_t proto) {
  if (proto != kTransportTcp || b.End() - b.read_position > kMaxMessage || !b.Sync()) return Refuse(conn);
  return kMoreData;
}

uint32_t SsdpInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->buffers[conn->GetDirection() & 1];
  uint64_t position = b.read_position;
  StartLine line(&methods_, kVersionName);
  if (!line.Parse(b, position, true)) return Wait(*conn, b, tuple.proto);
  if (line.kind != StartLine::kRequest && line.kind != StartLine::kStatus) return Refuse(*conn);
  KeyValueHeader header(':');
  // A datagram is the whole message: its last header line may end it.
  const uint64_t limit = tuple.proto == kTransportUdp ? b.End() : FlowBuffer::kNoLimit;
  if (!header.Parse(b, position, limit)) {
    if (header.State() == KeyValueHeader::kMalformed) return Refuse(*conn);
    return Wait(*conn, b, tuple.proto);
  }
  if (line.kind == StartLine::kStatus && !header.FindEntry(kSearchTarget)) return Refuse(*conn);
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

}  // namespace zorv
