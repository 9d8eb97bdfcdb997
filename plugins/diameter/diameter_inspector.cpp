#include "diameter_inspector.h"

#include "diameter_avps.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "framework/packet_view.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv {

namespace {

constexpr uint8_t kRequestFlag = 0x80;
constexpr uint8_t kReservedFlags = 0x1F;
constexpr uint8_t kVendorFlag = 0x80;
constexpr uint64_t kAvpHeader = 8;
constexpr uint64_t kVendorAvpHeader = 12;

const char* const kHeaderNames[] = {"diameter.command-flags", "diameter.command-code", "diameter.application-id",
                                    "diameter.hop-by-hop-id", "diameter.end-to-end-id"};

// Where the unread data of the direction starts.
uint64_t ReadStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
}

// A message header a walker may follow: version 1, a length that covers
// the header and is a multiple of 4.
bool PlausibleHeader(const FlowBuffer& b, uint64_t pos) {
  const uint32_t length = b.GetUInt24(pos + 1);
  return b.At(pos) == 1 && length >= DiameterInspector::kHeaderSize && length % 4 == 0;
}

void FollowBothDirections(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, Inspector* walker) {
  if (!parent) return;
  parent->RegisterCallback(conn, 0, walker, Inspector::Data);
  parent->RegisterCallback(conn, 1, walker, Inspector::Data);
}

}  // namespace

bool DiameterInspector::OnInitPlugin() {
  for (const DiameterAvpName& row : kDiameterAvpNames)
    if (!AttributeMgr::Create(row.name)) return false;
  for (const char* name : kHeaderNames)
    if (!AttributeMgr::Create(name)) return false;
  return true;
}

void DiameterInspector::OnBind() {
  for (const DiameterAvpName& row : kDiameterAvpNames)
    AttributeMgr::Register(row.name, &DiameterInspector::OnSubscription, const_cast<uint32_t*>(&row.code));
  int32_t* fields[] = {&command_flags_attr_, &command_code_attr_, &application_id_attr_, &hop_by_hop_id_attr_,
                       &end_to_end_id_attr_};
  for (uint32_t i = 0; i < 5; ++i) AttributeMgr::Register(kHeaderNames[i], fields[i]);
}

void DiameterInspector::OnUnbind() {
  for (const DiameterAvpName& row : kDiameterAvpNames) AttributeMgr::Unregister(row.name);
  avp_attrs_.clear();
  for (const char* name : kHeaderNames) AttributeMgr::Unregister(name);
}

void DiameterInspector::OnSubscription(const char*, int32_t, int32_t new_id, void* context) {
  DiameterInspector* self = ThreadInstance<DiameterInspector>();
  if (!self || !context) return;
  const uint32_t code = *static_cast<const uint32_t*>(context);
  if (new_id > 0) {
    self->avp_attrs_.insert(code, new_id);  // an entry already there stays
  } else if (auto* n = self->avp_attrs_.find(code)) {
    self->avp_attrs_.erase(n);
  }
}

bool DiameterInspector::AttributesWanted(const Conn& conn) const {
  if (!(conn.flags & ConnFlags::Metadata)) return false;
  return !avp_attrs_.empty() || command_flags_attr_ > 0 || command_code_attr_ > 0 || application_id_attr_ > 0 ||
         hop_by_hop_id_attr_ > 0 || end_to_end_id_attr_ > 0;
}

int32_t DiameterInspector::AvpAttribute(uint32_t code) const {
  const auto* n = avp_attrs_.find(code);
  return n ? n->value.second : 0;
}

void DiameterInspector::DispatchHeader(FlowBuffer& b, uint64_t pos) const {
  AttributeMgr::Dispatch(command_flags_attr_, FlowString(&b, pos + 4, 1), 0, 0);
  AttributeMgr::Dispatch(command_code_attr_, FlowString(&b, pos + 5, 3), 0, 0);
  AttributeMgr::Dispatch(application_id_attr_, FlowString(&b, pos + 8, 4), 0, 0);
  AttributeMgr::Dispatch(hop_by_hop_id_attr_, FlowString(&b, pos + 12, 4), 0, 0);
  AttributeMgr::Dispatch(end_to_end_id_attr_, FlowString(&b, pos + 16, 4), 0, 0);
}

uint32_t DiameterInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                    lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  lyx::intrusive_ptr<Conn> hold = conn;
  const PacketView p = ReadPacketView(*hold);
  const uint32_t length = p.GetUInt32(0) & 0xFFFFFF;
  const uint8_t flags = p.At(4);
  const bool request = p.size >= kHeaderSize && p.At(0) == 1 && (flags & kReservedFlags) == 0 &&
                       (flags & kRequestFlag) != 0 && length % 4 == 0 && length == p.size;
  if (!request) {
    hold->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  hold->app_stack.Push(protocol_id(), true);
  if (!AttributesWanted(*hold)) return kDone;
  lyx::intrusive_ptr<DiameterDpi> walker(new (kLocalPool) DiameterDpi());
  if (!walker) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  return walker->Inspect(parent, packet, tuple, hold);
}

bool DispatchDiameterMessage(const DiameterInspector& inspector, FlowBuffer& b, bool first, uint64_t limit) {
  uint64_t pos = ReadStart(b);
  const uint64_t m0 = pos;
  const uint64_t end = limit < b.End() ? limit : b.End();
  if (first) {
    if (end < pos || end - pos < DiameterInspector::kHeaderSize) return true;
    inspector.DispatchHeader(b, pos);
    pos += DiameterInspector::kHeaderSize;
  }
  while (pos <= end && end - pos >= kAvpHeader) {
    const uint32_t code = b.GetUInt32(pos);
    const uint8_t flags = b.At(pos + 4);
    const uint64_t alen = b.GetUInt24(pos + 5);
    const uint64_t header = (flags & kVendorFlag) ? kVendorAvpHeader : kAvpHeader;
    if (alen < header) return false;
    if (alen > end - pos) {  // not whole yet
      b.read_position = pos;
      return true;
    }
    if (const int32_t id = inspector.AvpAttribute(code))
      AttributeMgr::Dispatch(id, FlowString(&b, pos + header, alen - header), 0, 0);
    pos += alen;
    const uint64_t misalign = (pos - m0) % 4;
    if (misalign) pos += 4 - misalign;
  }
  if (pos > end) return false;  // the last AVP's padding is missing
  b.read_position = pos;
  return true;
}

uint32_t DiameterDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  DiameterInspector* inspector = ThreadInstance<DiameterInspector>();
  if (!conn || !inspector || !inspector->AttributesWanted(*conn)) return kDone;
  lyx::intrusive_ptr<Conn> hold = conn;
  const uint32_t d = hold->GetDirection() & 1;
  FlowBuffer& b = hold->DirectionBuffer();
  const uint64_t c0 = ReadStart(b);
  const uint64_t buffered = b.End() - c0;
  const bool first = remaining_[d] == 0;
  if (first) {
    if (buffered < DiameterInspector::kHeaderSize) {  // the next header is not whole yet
      b.read_position = c0;
      if (!b.Sync()) return kDone;
      FollowBothDirections(parent, hold, this);
      return kKeepAttributes;
    }
    if (!PlausibleHeader(b, c0)) return kDone;
    remaining_[d] = b.GetUInt24(c0 + 1);
  }
  if (!DispatchDiameterMessage(*inspector, b, first, c0 + remaining_[d])) return kDone;
  // More bytes than the message had left (the start of another message in
  // the same segment): the message is walked, then the walker stops.
  if (buffered > remaining_[d]) return kDone;
  const uint64_t consumed = b.read_position - c0;
  remaining_[d] -= consumed;
  if (b.read_position < b.End() && !b.Sync()) return kDone;
  FollowBothDirections(parent, hold, this);
  return kKeepAttributes;
}

}  // namespace zorv
