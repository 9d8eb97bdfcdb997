// The control connection after its greeting: the call set-up message that
// names the media endpoint, "^pc_setup_call_m" followed by a separator,
// the address, the separator and the port, alone or inside a "^cc_id_m"
// message.
#include "net2phone_inspector.h"

#include "framework/address_text.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "framework/learnt_address.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

constexpr char kSetup[] = "^pc_setup_call_m";
constexpr uint64_t kSetupLength = sizeof kSetup - 1;
constexpr char kCallId[] = "^cc_id_m";
constexpr uint64_t kCallIdLength = sizeof kCallId - 1;
// The longest address text: an IPv6 address with an embedded IPv4 part.
constexpr uint64_t kMaxAddressText = 45;

}  // namespace

bool ParseNet2phoneEndpoint(const FlowBuffer& b, uint64_t from, uint64_t to, uint8_t separator, IpAddr* address,
                            uint16_t* port) {
  if (from >= to) return false;
  const uint64_t limit = to - from > kMaxAddressText + 1 ? from + kMaxAddressText + 1 : to;
  const uint64_t d = b.Find(from, separator, limit);
  if (d >= limit || d == from) return false;
  char text[kMaxAddressText + 1];
  const uint64_t n = d - from;
  if (!b.Copy(text, from, n)) return false;
  text[n] = '\0';
  bool colon = false;
  for (uint64_t i = 0; i < n; ++i) colon = colon || text[i] == ':';
  IpAddr parsed;
  if (!(colon ? ParseIpv6Address(parsed, text, n) : ParseIpv4Address(parsed, text))) return false;
  if (d + 1 >= to) return false;
  uint64_t e = b.Find(d + 1, separator, to);
  if (e > to) e = to;
  uint16_t value = 0;
  if (!ParseFlowUInt16(b, 10, d + 1, e, &value, 0xFFFF)) return false;
  if (!IsLearnableAddress(parsed) || !IsLearnableEndpoint(parsed, value)) return false;
  if (address) *address = parsed;
  if (port) *port = value;
  return true;
}

uint32_t Net2phoneInspector::WatchCallSetup(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !(conn->flags & ConnFlags::Follow)) return kDone;
  if (conn->buffers[0].PacketCount() + conn->buffers[1].PacketCount() > kMaxWatchedPackets) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t pos = b.read_position;
  const uint64_t end = b.End();
  uint64_t c = end;
  bool direct = false;
  if (b.Compare(pos, kSetup, kSetupLength) == 0) {
    direct = true;
    c = pos + kSetupLength + 1;
  } else if (b.Compare(pos, kCallId, kCallIdLength) == 0) {
    const uint64_t f = b.Find(pos + kCallIdLength + 1, kSetup, kSetupLength, end);
    if (f < end) c = f + kSetupLength + 1;
  }
  if (c >= end) {
    if (direct) return kDone;
    if (parent)
      parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&Net2phoneInspector::WatchCallSetup>(this),
                          Inspector::Data);
    return parent ? uint32_t{kKeepFollow} : uint32_t{kDone};
  }
  const uint8_t separator = b.At(c - 1);
  Endpoint media;
  if (ParseNet2phoneEndpoint(b, c, end, separator, &media.address, &media.port)) {
    media.transport = kTransportUdp;
    PostSyncEvent(kMediaEvent, &media, sizeof media);
  }
  return kDone;
}

}  // namespace zorv
