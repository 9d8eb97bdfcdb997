#include "radius_inspector.h"

#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "zorv/murb_c.h"
#include "framework/packet_view.h"
#include "zorv/parent_dpi.h"

namespace zorv::radius {

namespace {

constexpr uint8_t kAccessRequest = 1;
constexpr uint8_t kAccessAccept = 2;
constexpr uint8_t kAccessReject = 3;
constexpr uint8_t kAccountingRequest = 4;
constexpr uint8_t kAccountingResponse = 5;
constexpr uint8_t kAccessChallenge = 11;
constexpr uint8_t kVendorSpecific = 26;
// Answers may carry an identifier a little before the request's, or after
// it by up to the requests sent since.
constexpr int32_t kIdentifierSlack = 3;

const char* const kHeaderNames[] = {"radius.code", "radius.identifier", "radius.authenticator"};

// Calls fn(name, family, type) for the 768 type names, type by type.
template <typename Fn>
void ForEachTypeName(Fn fn) {
  lyx::string name;
  for (uint32_t t = 0; t < kTypesPerFamily; ++t)
    for (uint32_t f = 0; f < kFamilyCount; ++f) {
      MakeRadiusAttributeName(name, static_cast<uint8_t>(t), kRadiusNameTables[f]);
      fn(name.c_str(), f, t);
    }
}

// The protocol an answer code pairs with a request code to, 0 for none.
int32_t PairedProtocol(uint8_t request, uint8_t answer, int32_t radius_id, int32_t radiusac_id) {
  if (request == kAccessRequest &&
      (answer == kAccessAccept || answer == kAccessReject || answer == kAccessChallenge))
    return radius_id;
  if (request == kAccountingRequest && (answer == kAccountingResponse || answer == kAccessChallenge))
    return radiusac_id;
  return 0;
}

// The datagram in hand when it is a whole RADIUS message: at least the
// header, and its length field equal to the bytes received.
bool WholeMessage(const PacketView& p) {
  return p.size >= RadiusInspector::kHeaderSize && p.GetUInt16(2) == p.size;
}

}  // namespace

bool RadiusInspector::OnInitPlugin() {
  bool ok = true;
  ForEachTypeName([&ok](const char* name, uint32_t, uint32_t) {
    if (ok) ok = AttributeMgr::Create(name);
  });
  for (const char* name : kHeaderNames)
    if (ok) ok = AttributeMgr::Create(name);
  return ok;
}

RadiusInspector::~RadiusInspector() { pending_.Clear(); }

void RadiusInspector::OnBind() {
  AttributeMgr::Register(kHeaderNames[0], &code_attr_);
  AttributeMgr::Register(kHeaderNames[1], &identifier_attr_);
  AttributeMgr::Register(kHeaderNames[2], &authenticator_attr_);
  ForEachTypeName([this](const char* name, uint32_t, uint32_t) {
    AttributeMgr::Register(name, &RadiusInspector::OnSubscription, this);
  });
}

void RadiusInspector::OnUnbind() {
  for (const char* name : kHeaderNames) AttributeMgr::Unregister(name);
  ForEachTypeName([](const char* name, uint32_t, uint32_t) { AttributeMgr::Unregister(name); });
  for (auto& family : type_attrs_)
    for (uint32_t& id : family) id = 0;
  wanted_types_ = 0;
  any_type_wanted_ = false;
  pending_.Clear();
}

void RadiusInspector::OnSubscription(const char* name, int32_t, int32_t new_id, void* context) {
  auto* self = static_cast<RadiusInspector*>(context);
  RadiusFamily family;
  uint8_t type;
  if (!self || !FindRadiusAttributeName(name, &family, &type)) return;
  uint32_t& slot = self->type_attrs_[family][type];
  const uint32_t now = new_id > 0 ? static_cast<uint32_t>(new_id) : 0;
  if ((slot != 0) != (now != 0)) self->wanted_types_ += now != 0 ? 1 : -1;
  slot = now;
  self->any_type_wanted_ = self->wanted_types_ > 0;
}

bool RadiusInspector::AttributesWanted(const Conn& conn) const {
  if (!(conn.flags & ConnFlags::Metadata)) return false;
  return any_type_wanted_ || code_attr_ > 0 || identifier_attr_ > 0 || authenticator_attr_ > 0;
}

void RadiusInspector::Forget(uint64_t key) {
  pending_.Erase(key);
}

uint32_t RadiusInspector::GiveUp(Conn& conn) {
  Forget(conn.GetKey());
  if (!conn.app_stack.ResetCurrent(protocol_id(kRadius)))
    conn.app_stack.ResetCurrent(protocol_id(kRadiusAccounting));
  return kNoMatch;
}

void RadiusInspector::FollowBothDirections(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (!parent) return;
  const uint32_t d = conn->GetDirection() & 1;
  parent->RegisterCallback(conn, d, InspectorCallback::Bind<&RadiusInspector::InspectMore>(this), Inspector::Data);
  parent->RegisterCallback(conn, d ^ 1, InspectorCallback::Bind<&RadiusInspector::InspectMore>(this),
                           Inspector::Data);
}

uint32_t RadiusInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  lyx::intrusive_ptr<Conn> hold = conn;
  const PacketView p = ReadPacketView(*hold);
  if (!WholeMessage(p)) return GiveUp(*hold);
  const uint8_t code = p.At(0);
  const int32_t identifier = p.At(1);
  const uint64_t key = hold->GetKey();

  PendingRequest* entry = pending_.Find(key);
  if (!entry) {
    if (code != kAccessRequest && code != kAccountingRequest) return GiveUp(*hold);
    pending_.Learn(key, PendingRequest{key, code, static_cast<uint8_t>(identifier)});
    if (AttributesWanted(*hold)) DispatchAttributes(hold->DirectionBuffer(), p.start, p.start + p.size);
    return kMoreData;
  }

  const PendingRequest request = *entry;
  // Requests go in direction 0 (the connection's first packet was one).
  const uint64_t requests = hold->buffers[0].PacketCount();
  const int64_t low = int64_t{request.identifier} - kIdentifierSlack;
  const int64_t high = int64_t{request.identifier} + kIdentifierSlack + static_cast<int64_t>(requests);
  const bool in_window = identifier >= low && identifier <= high;

  if (p.direction == 0) {
    if (in_window) return kMoreData;  // a retransmission or the next request
    return GiveUp(*hold);
  }
  if (!in_window) return GiveUp(*hold);
  const int32_t protocol = PairedProtocol(request.code, code, protocol_id(kRadius), protocol_id(kRadiusAccounting));
  if (protocol == 0) return GiveUp(*hold);

  hold->app_stack.Push(protocol, true);
  Forget(key);
  if (!AttributesWanted(*hold)) return kDone;
  DispatchAttributes(hold->DirectionBuffer(), p.start, p.start + p.size);
  FollowBothDirections(parent, hold);
  return kKeepAttributes;
}

uint32_t RadiusInspector::InspectMore(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  lyx::intrusive_ptr<Conn> hold = conn;
  const PacketView p = ReadPacketView(*hold);
  if (!WholeMessage(p) || !AttributesWanted(*hold)) return kDone;
  DispatchAttributes(hold->DirectionBuffer(), p.start, p.start + p.size);
  FollowBothDirections(parent, hold);
  return kKeepAttributes;
}

void RadiusInspector::OnEvent(lyx::intrusive_ptr<Conn>& conn, int) {
  if (conn) Forget(conn->GetKey());
}

// Every length is checked against the message before the bytes it covers
// are read: a length below the 2 header bytes, or one that runs past the
// message (or past its vendor-specific attribute), ends the walk.
void RadiusInspector::DispatchAttributes(FlowBuffer& buffer, uint64_t start, uint64_t end) const {
  FlowBuffer* b = &buffer;
  AttributeMgr::Dispatch(code_attr_, FlowString(b, start, 1), 0, 0);
  AttributeMgr::Dispatch(identifier_attr_, FlowString(b, start + 1, 1), 0, 0);
  AttributeMgr::Dispatch(authenticator_attr_, FlowString(b, start + 4, 16), 0, 0);
  for (uint64_t pos = start + kHeaderSize; pos + 2 < end;) {
    const uint8_t type = buffer.At(pos);
    const uint64_t len = buffer.At(pos + 1);
    if (!buffer.FindSegment(pos + 1) || len < 2 || len > end - pos) return;
    AttributeMgr::Dispatch(static_cast<int32_t>(type_attrs_[kStandardFamily][type]),
                           FlowString(b, pos + 2, len - 2), 0, 0);
    if (type == kVendorSpecific && len >= 8) {
      const uint32_t vendor = buffer.GetUInt32(pos + 2);
      const uint32_t* table = vendor == kVendorTgpp    ? type_attrs_[kTgppFamily]
                              : vendor == kVendorTgpp2 ? type_attrs_[kTgpp2Family]
                                                       : nullptr;
      const uint64_t vsa_end = pos + len;
      for (uint64_t spos = pos + 6; table && spos + 2 < vsa_end;) {
        const uint8_t stype = buffer.At(spos);
        const uint64_t slen = buffer.At(spos + 1);
        // A broken sub-attribute leaves the rest of the message unread.
        if (!buffer.FindSegment(spos + 1) || slen < 2 || slen > vsa_end - spos) return;
        AttributeMgr::Dispatch(static_cast<int32_t>(table[stype]), FlowString(b, spos + 2, slen - 2), 0, 0);
        spos += slen;
      }
    }
    pos += len;
  }
}

}  // namespace zorv::radius
