#include "gtp_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "framework/learnt_address.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "gtp_ids.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// Flags byte: protocol type (GTP rather than GTP'), and of version 1 the
// extension header, sequence number and N-PDU number flags; of version 2
// the TEID flag.
constexpr uint8_t kProtocolType = 0x10;
constexpr uint8_t kOptionalPart = 0x07;
constexpr uint8_t kExtensionHeader = 0x04;
constexpr uint8_t kTeidPresent = 0x08;
// Learnt peers kept before the first look for rules that have expired.
constexpr uint64_t kLearntCheck = 64;

bool IsTpdu(uint8_t type) { return type == 254 || type == 255; }

}  // namespace

// One datagram as the parsers see it: its place in the direction's buffer
// and its first four bytes.
struct GtpInspector::Message {
  FlowBuffer* buffer = nullptr;
  uint64_t start = 0;
  uint64_t size = 0;
  uint32_t version = 0;
  uint8_t flags = 0;
  uint8_t type = 0;
  uint16_t length = 0;

  uint8_t At(uint64_t pos) const { return buffer->At(start + pos); }
  FlowString Window(uint64_t pos, uint64_t count) const { return FlowString(buffer, start + pos, count); }

  // Skips the extension-header chain that follows the optional part: while
  // the next-type byte before `pos` is not 0, the header at `pos` covers 4
  // times its first byte.  A header of length 0 (it would never end) or a
  // chain that reaches the end is malformed: false.
  bool SkipExtensions(uint64_t* pos) const {
    while (At(*pos - 1) != 0) {
      const uint8_t units = At(*pos);
      if (units == 0) return false;
      *pos += 4u * units;
      if (*pos >= size) return false;
    }
    return true;
  }
};

bool GtpInspector::OnInitPlugin() {
  for (const GtpTable& table : kGtpTables)
    for (const GtpRow& row : table.rows)
      if (row.name) AttributeMgr::Create(row.name);
  return DistributedSyncEvent::RegisterSyncSerialization(kGtpEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

void GtpInspector::OnBind() {
  store_ = PublishedIpPortRules();
  for (const GtpTable& table : kGtpTables)
    for (const GtpRow& row : table.rows)
      if (row.name) AttributeMgr::Register(row.name, &GtpInspector::OnAttributeChange, this);
  attributes_registered_ = true;
}

void GtpInspector::OnUnbind() {
  if (attributes_registered_) {
    for (const GtpTable& table : kGtpTables)
      for (const GtpRow& row : table.rows)
        if (row.name) AttributeMgr::Unregister(row.name);
    attributes_registered_ = false;
  }
  for (int32_t* ids : attribute_ids_)
    for (int i = 0; i < 256; ++i) ids[i] = 0;
  active_attributes_ = 0;
  if (store_) {
    InspectorCallback self(this);
    for (auto it = learnt_.begin(); it != learnt_.end(); ++it) {
      uint8_t proto = kTransportUdp;
      uint16_t port = it->first.second;
      IpAddr first = it->first.first;
      IpAddr last = first;
      store_->RemoveRule(proto, self, port, port, first, last);
    }
  }
  learnt_.clear();
  store_.reset();
}

void GtpInspector::OnAttributeChange(const char* name, int32_t old_id, int32_t new_id, void* context) {
  auto* self = static_cast<GtpInspector*>(context);
  if (!self || !name) return;
  for (uint32_t t = 0; t < kGtpTableCount; ++t) {
    for (const GtpRow& row : kGtpTables[t].rows) {
      if (!row.name || murb_strcmp(row.name, name) != 0) continue;
      if (old_id != 0 && new_id == 0) --self->active_attributes_;
      if (old_id == 0 && new_id != 0) ++self->active_attributes_;
      self->attribute_ids_[t][row.type] = new_id;
      return;
    }
  }
}

void GtpInspector::OnSyncEvent(const void* payload, uint32_t size) {
  if (!payload || !store_) return;
  const auto* bytes = static_cast<const uint8_t*>(payload);
  for (uint32_t at = 0; size - at >= sizeof(Endpoint); at += sizeof(Endpoint)) {
    Endpoint peer;
    murb_memcpy(&peer, bytes + at, sizeof peer);
    if (!AddLearntRule(store_.get(), kTransportUdp, InspectorCallback(this), peer.address, peer.port, kGtpEvent,
                       kLearntLifetime, kExpiryRenewOnUse, kPriorityDefault))
      continue;
    PeerKey key(peer.address, peer.port);
    if (learnt_.find(key)) continue;
    if (learnt_.size() >= learnt_limit_) ForgetExpiredPeers();
    learnt_.insert(key, 0);
  }
}

// The store drops learnt rules at their deadline; their entries here go
// once the list has doubled since the last look.
void GtpInspector::ForgetExpiredPeers() {
  InspectorCallback self(this);
  for (auto it = learnt_.begin(); it != learnt_.end();) {
    auto next = it;
    ++next;
    IpPortSpec spec(kTransportUdp, it->first.second, it->first.second, it->first.first, it->first.first);
    if (store_->DeadlineOf(spec, self) == 0) learnt_.erase(it);
    it = next;
  }
  learnt_limit_ = learnt_.size() * 2 > kLearntCheck ? learnt_.size() * 2 : kLearntCheck;
}

uint32_t GtpInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  lyx::intrusive_ptr<Conn> hold = conn;
  const FlowBuffer& b = hold->DirectionBuffer();
  const uint32_t version = b.At(b.LastDeliveredOffset()) >> 5;
  if (version > 2) return kNoMatch;
  const uint32_t result = Parse(version, parent, packet, tuple, hold);
  if (hold->GetDirection() == 0 && tuple.sport != kControlPort && protocol_id(kControl) != 0 &&
      hold->app_stack.Top() == protocol_id(kControl)) {
    Endpoint peer;
    peer.address = tuple.src;
    peer.port = tuple.sport;
    PostSyncEvent(kGtpEvent, &peer, sizeof peer);  // lost silently without shared memory
  }
  if (parent) parent->RegisterCallback(hold, hold->GetDirection() ^ 1u, InspectorCallback(this), Inspector::Data);
  return result;
}

uint32_t GtpInspector::ParseV0(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Parse(0, parent, packet, tuple, conn);
}
uint32_t GtpInspector::ParseV1(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Parse(1, parent, packet, tuple, conn);
}
uint32_t GtpInspector::ParseV2(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return Parse(2, parent, packet, tuple, conn);
}

uint32_t GtpInspector::Fallback(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) const {
  const int32_t parent_id = parent ? parent->GetProtocolId() : 0;
  return conn->app_stack.Top() == parent_id ? kNoMatch : kDone;
}

uint32_t GtpInspector::Parse(uint32_t version, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                             lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  Message m;
  m.buffer = &conn->DirectionBuffer();
  m.start = m.buffer->LastDeliveredOffset();
  m.size = m.buffer->Available();
  m.version = version;
  uint8_t head[4];
  if (m.size < 5 || !m.buffer->Copy(head, m.start, sizeof head)) return Fallback(parent, conn);
  m.flags = head[0];
  m.type = head[1];
  m.length = static_cast<uint16_t>(head[2] << 8 | head[3]);
  if (m.type == 0 || (m.flags & 0xE0) != version << 5) return Fallback(parent, conn);

  uint32_t result = 0;
  const bool gtp = (m.flags & kProtocolType) != 0;
  if (version == 0 && gtp) {
    if (m.size != 20u + m.length) return Fallback(parent, conn);
    result = IsTpdu(m.type) ? Tpdu(m, parent, packet, conn) : Signalling(m, parent, conn);
  } else if (version == 1 && gtp) {
    if (m.size != 8u + m.length) return Fallback(parent, conn);
    result = IsTpdu(m.type) ? Tpdu(m, parent, packet, conn) : Signalling(m, parent, conn);
  } else if (version == 2 && tuple.sport != kChargingPort && tuple.dport != kChargingPort) {
    if (m.size != 4u + m.length) return Fallback(parent, conn);
    result = IsTpdu(m.type) ? Tpdu(m, parent, packet, conn) : Signalling(m, parent, conn);
  } else if (m.size == 6u + m.length) {
    result = Charging(m, parent, conn);
  }

  if (result != kNoMatch && result != kDone && parent) {
    InspectorCallback again = version == 0   ? InspectorCallback::Bind<&GtpInspector::ParseV0>(this)
                              : version == 1 ? InspectorCallback::Bind<&GtpInspector::ParseV1>(this)
                                             : InspectorCallback::Bind<&GtpInspector::ParseV2>(this);
    parent->RegisterCallback(conn, conn->GetDirection(), again, Inspector::Data);
  }
  return result;
}

bool GtpInspector::StartHandler(int32_t own, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) const {
  AppStack& stack = conn->app_stack;
  const int32_t parent_id = parent ? parent->GetProtocolId() : 0;
  if (!(conn->flags & ConnFlags::Subclassify)) {
    const int32_t top = stack.Top();
    if (top != own && top != parent_id) return false;
  }
  auto at = stack.find(parent_id);
  if (at != stack.end())
    for (++at; at != stack.end();) at = stack.erase(at);
  stack.Push(own, true);
  return true;
}

// The bytes from `pos` to the end of the datagram as one run that lives as
// long as the outer packet: the packet record when it is the datagram, else
// a segment that points into the packet; null when there is none.
static const uint8_t* InnerBytes(const GtpInspector::Message& m, const PktInfo& packet, uint64_t pos) {
  if (packet.data && packet.Remaining() == m.size) return packet.data + packet.offset + pos;
  const FlowSegment* s = m.buffer->FindSegment(m.start + pos);
  const uint8_t* p = nullptr;
  uint64_t n = 0;
  if (!s || (s->flags & FlowSegment::kOwnsCopy) || !m.buffer->GetSpan(m.start + pos, &p, &n)) return nullptr;
  return n >= m.size - pos ? p : nullptr;
}

// The end of a handler: kKeepSubclass with sub-classification; nothing left
// is kDone.
static uint32_t Finish(uint32_t result, const Conn& conn) {
  if (conn.flags & ConnFlags::Subclassify) result |= kKeepSubclass;
  return result ? result : kDone;
}

static bool Reporting(int32_t active_attributes, const Conn& conn) {
  return active_attributes != 0 && (conn.flags & ConnFlags::Metadata);
}

uint32_t GtpInspector::Signalling(const Message& m, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (!StartHandler(protocol_id(kControl), parent, conn)) return kDone;
  uint32_t result = 0;
  if (Reporting(active_attributes_, *conn)) {
    static constexpr uint32_t kHeader[] = {20, 8, 4};
    const GtpTableIndex table = static_cast<GtpTableIndex>(kGtpV0Messages + m.version);
    const int32_t id = attribute_ids_[table][m.type];
    if (kGtpTables[table].rows[m.type].name && id != 0)
      AttributeMgr::Dispatch(id, m.Window(0, kHeader[m.version] + uint64_t{m.length}), 0, 0);
    uint64_t pos = 20;
    if (m.version == 1) {
      pos = 8;
      if (m.flags & kOptionalPart) {
        if (m.size < 12) return Fallback(parent, conn);
        pos = 12;
        if ((m.flags & kExtensionHeader) && !m.SkipExtensions(&pos)) return Fallback(parent, conn);
      }
    } else if (m.version == 2) {
      pos = (m.flags & kTeidPresent) ? 12 : 8;
    }
    WalkElements(m, pos);
    result = kKeepAttributes;
  }
  return Finish(result, *conn);
}

void GtpInspector::WalkElements(const Message& m, uint64_t pos) {
  const GtpTableIndex table = static_cast<GtpTableIndex>(kGtpV0Elements + m.version);
  const int32_t* ids = attribute_ids_[table];
  if (m.version == 2) {
    // Type, 16-bit length, spare and instance, then the value.
    while (pos + 4 <= m.size) {
      const uint64_t total = uint64_t{m.buffer->GetUInt16(m.start + pos + 1)} + 4;
      if (total > m.size - pos) return;
      const uint8_t type = m.At(pos);
      if (ids[type] != 0) AttributeMgr::Dispatch(ids[type], m.Window(pos, total), 0, 0);
      pos += total;
    }
    return;
  }
  while (pos < m.size) {
    const uint8_t type = m.At(pos);
    const GtpRow& row = kGtpTables[table].rows[type];
    if (!row.name) return;
    uint64_t value = 0;
    uint64_t count = 0;
    if (row.fixed_length != 0) {
      if (type >= 128) return;
      value = pos + 1;
      count = row.fixed_length - 1u;
    } else {
      if (type < 128) return;
      if (m.size - pos < 3) return;
      value = pos + 3;
      count = m.buffer->GetUInt16(m.start + pos + 1);
    }
    if (count != 0) {
      if (value > m.size || count > m.size - value) return;
      if (ids[type] != 0) AttributeMgr::Dispatch(ids[type], m.Window(value, count), 0, 0);
    }
    pos = value + count;
  }
}

uint32_t GtpInspector::Tpdu(const Message& m, ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) {
  if (!StartHandler(protocol_id(kUser), parent, conn)) return kDone;
  uint32_t result = 0;
  if (Reporting(active_attributes_, *conn)) {
    const GtpTableIndex table = m.version == 0 ? kGtpV0Messages : kGtpV1Messages;
    AttributeMgr::Dispatch(attribute_ids_[table][m.type], m.Window(0, m.version == 0 ? 20 : 8), 0, 0);
    result = kKeepAttributes;
  }
  uint64_t pos = m.version == 0 ? 20 : 8;
  if (m.version != 0 && (m.flags & kOptionalPart)) {
    if (m.size < 12) return Fallback(parent, conn);
    pos = 12;
    if (!m.SkipExtensions(&pos)) return Fallback(parent, conn);
  }
  if (conn->flags & ConnFlags::Decapsulate) {
    const uint8_t nibble = pos < m.size ? m.At(pos) >> 4 : 0;
    int32_t type = 0;
    if (nibble == 4) type = Classification::kIpv4;
    if (nibble == 6) type = Classification::kIpv6;
    const uint8_t* data = type != 0 ? InnerBytes(m, packet, pos) : nullptr;
    if (data) ReinjectPacket(Classification::Instance(), type, data, static_cast<uint32_t>(m.size - pos), nullptr);
    result |= kReinjected;
  }
  return Finish(result, *conn);
}

uint32_t GtpInspector::Charging(const Message& m, ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (!StartHandler(protocol_id(kCharging), parent, conn)) return kDone;
  if (m.version != 0) return kDone;
  return Finish(Reporting(active_attributes_, *conn) ? uint32_t{kKeepAttributes} : 0u, *conn);
}

}  // namespace zorv
