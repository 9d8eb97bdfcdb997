// The kugou plug-in's checks of datagrams, POST bodies and redirects, and
// the servers they teach.
#include "kugou_inspector.h"

#include <cstdio>
#include <cstring>

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/flow_string.h"
#include "zorv/key_value_rule_store.h"
#include "framework/learnt_address.h"
#include "zorv/lyx/string.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv::kugou {

namespace {

constexpr uint64_t kMaxHostText = 45;

IWebParent* WebParent(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

// The address as text: dotted for IPv4, eight zero-padded groups else.
uint64_t FormatAddress(const IpAddr& a, char (&out)[40]) {
  int n;
  if (a.IsV4() && a.V4() != 0) {
    const uint32_t v = a.V4();
    n = std::snprintf(out, sizeof(out), "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  } else {
    n = std::snprintf(out, sizeof(out), "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x",
                      static_cast<unsigned>(a.hi >> 48), static_cast<unsigned>((a.hi >> 32) & 0xFFFF),
                      static_cast<unsigned>((a.hi >> 16) & 0xFFFF), static_cast<unsigned>(a.hi & 0xFFFF),
                      static_cast<unsigned>(a.lo >> 48), static_cast<unsigned>((a.lo >> 32) & 0xFFFF),
                      static_cast<unsigned>((a.lo >> 16) & 0xFFFF), static_cast<unsigned>(a.lo & 0xFFFF));
  }
  return n > 0 && static_cast<size_t>(n) < sizeof(out) ? static_cast<uint64_t>(n) : 0;
}

}  // namespace

uint32_t KugouInspector::CheckDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, const Tuple& tuple,
                                       bool* learn) {
  *learn = false;
  if (n == 0 || !b.FindSegment(from)) return kNoMatch;
  switch (b.At(from)) {
    case 'd':
      if (n < 4 || KugouCrc16(b, from + 3, n - 3) != b.GetUInt16LE(from + 1)) return kNoMatch;
      *learn = true;
      return kDone;
    case 'e': {
      if (n < 6) return kNoMatch;
      const uint32_t crc = KugouCrc32(b, from, n);
      if (crc == 0xFFFFFFFFu || crc != b.GetUInt32LE(from + 1)) return kNoMatch;
      *learn = true;
      return kDone;
    }
    case 'i': {
      if (n < 8 || tuple.v6 || !tuple.dst.IsV4()) return kNoMatch;
      return tuple.dst.V4() == b.GetUInt32(from + 2) && tuple.dport == b.GetUInt16LE(from + 6) ? kDone : kNoMatch;
    }
    default:
      return kNoMatch;
  }
}

uint32_t KugouInspector::PushKugou(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

uint32_t KugouInspector::InspectDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  if (from >= b.End()) return kNoMatch;
  bool learn = false;
  if (CheckDatagram(b, from, b.End() - from, tuple, &learn) != kDone) return kNoMatch;
  if (learn) PostServerEndpoint(tuple.dst, tuple.dport);
  return PushKugou(parent, packet, tuple, conn);
}

uint32_t KugouInspector::InspectPostBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebParent(parent);
  if (!web || !conn || conn->GetDirection() != 0) return kNoMatch;
  FlowString type;
  FlowString length;
  if (!web->GetHeader("Content-Type", type) || !type.buffer || type.length < 3 ||
      type.buffer->Compare(type.start, "*/*", 3) != 0)
    return kNoMatch;
  uint32_t c = 0;
  if (!web->GetHeader("Content-Length", length) || !length.buffer ||
      !ParseFlowUnsigned<uint32_t>(*length.buffer, 10, length.start, length.start + length.length, &c, 0xFFFFFFFFu) ||
      c < 6)
    return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t body = b.read_position;
  if (b.GetUInt16LE(body) != 1 || static_cast<uint32_t>(b.GetUInt32LE(body + 2) + 10u) != c) return kNoMatch;
  char text[40] = {};
  const uint64_t n = FormatAddress(tuple.dst, text);
  if (n && IsLearnableAddress(tuple.dst)) PostServerHost(text, n);
  return PushKugou(parent, packet, tuple, conn);
}

uint32_t KugouInspector::InspectRedirect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  PushProtocolUnlessTop(conn, protocol_id());
  IWebParent* web = WebParent(parent);
  if (!web) return kDone;
  if (conn->GetDirection() == 0) {
    if (!(conn->flags & ConnFlags::Follow)) return kDone;
    parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1,
                        InspectorCallback::Bind<&KugouInspector::InspectRedirect>(this), Inspector::Data);
    return kKeepFollow;
  }
  FlowString location;
  if (!web->GetHeader("Location", location) || !location.buffer || location.length < 8 ||
      location.buffer->Compare(location.start, "http://", 7) != 0)
    return kDone;
  const uint64_t end = location.start + location.length;
  const uint64_t slash = location.buffer->Find(location.start + 7, static_cast<uint8_t>('/'), end);
  if (slash >= end) return kDone;
  const uint64_t n = slash - location.start - 7;
  if (n == 0 || n > kMaxHostText) return kDone;
  char text[kMaxHostText + 1] = {};
  if (!location.buffer->Copy(text, location.start + 7, n)) return kDone;
  // An address literal only: a name, or an address with a port, is not
  // learnt.
  if (IsLearnableAddressText(text, n)) PostServerHost(text, n);
  return kDone;
}

void KugouInspector::PostServerEndpoint(const IpAddr& address, uint16_t port) {
  if (!IsLearnableAddress(address) || port == 0) return;
  Endpoint e;
  e.address = address;
  e.port = port;
  e.transport = kTransportUdp;
  PostSyncEvent(kEndpointEvent, &e, sizeof(e));
}

void KugouInspector::PostServerHost(const char* text, uint64_t length) {
  if (length == 0) return;
  PostSyncEvent(kHostEvent, text, static_cast<uint32_t>(length));
}

void KugouInspector::AddServerEndpointRule(const void* payload, uint32_t size) {
  IpPortRuleStore* ports = PublishedIpPortRules();
  if (!ports || !payload || size != sizeof(Endpoint)) return;
  Endpoint e;
  std::memcpy(&e, payload, sizeof(e));
  if (e.transport != kTransportUdp || !IsLearnableAddress(e.address)) return;
  AddLearntRule(ports, e.transport, InspectorCallback::Bind<&KugouInspector::PushKugou>(this), e.address, e.port,
                kEndpointEvent, kLearntSeconds, kExpiryRenewOnUse);
}

void KugouInspector::AddServerHostRule(const void* payload, uint32_t size) {
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  const char* text = static_cast<const char*>(payload);
  // Checked again where it arrives; the IPv6 form of a POST target is
  // eight groups, which the literal parser takes too.
  if (!http || !text || size == 0 || size > kMaxHostText || !IsLearnableAddressText(text, size)) return;
  const lyx::string host(text, size);
  if (host.size() != size) return;
  http->AddRule("Host", host, InspectorCallback::Bind<&KugouInspector::PushKugou>(this), kPriorityDefault, kHostEvent,
                kLearntSeconds, kExpiryRenewOnUse);
}

}  // namespace zorv::kugou
