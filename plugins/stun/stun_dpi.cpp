#include "stun_dpi.h"

#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "framework/hosted_rule_store.h"
#include "framework/lent_app_stack.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// Relayed payload may itself be TURN: each level of nesting costs a child
// classifier and a stack of calls, so a datagram of nested indications
// is unwrapped only this deep.
constexpr int kMaxRelayDepth = 4;
thread_local int t_relay_depth = 0;

struct RelayLevel {
  RelayLevel() { ++t_relay_depth; }
  ~RelayLevel() { --t_relay_depth; }
};

}  // namespace

StunDpi::StunDpi(int32_t stun_id, KeyValueRuleStore* key_store, IpPortRuleStore* port_store)
    : stun_id_(stun_id), key_store_(key_store), port_store_(port_store) {}

StunDpi::~StunDpi() {
  if (child_) child_->Close();
}

void* StunDpi::GetInterface(uint32_t id) {
  return id == kIfaceStunParent ? static_cast<IStunParent*>(this) : nullptr;
}

bool StunDpi::FindAttribute(FlowBuffer& message, uint16_t type, uint64_t& offset, uint64_t& length) {
  return stun::FindAttribute(stun::LastMessage(message), type, offset, length);
}

uint32_t StunDpi::MappedState() const {
  if (child_state_ == kMoreData) return kKeep;
  if (child_state_ == kNoMatch) return kDone;
  return child_state_;
}

uint32_t StunDpi::KeepWatching(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (parent) parent->RegisterCallback(conn, conn->GetDirection() & 1, static_cast<Inspector*>(this), Inspector::Data);
  return MappedState();
}

uint32_t StunDpi::StopWatching(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (parent) {
    const uint32_t d = conn->GetDirection() & 1;
    parent->RegisterCallback(conn, d, static_cast<Inspector*>(nullptr), Inspector::Stop);
    parent->RegisterCallback(conn, d ^ 1, static_cast<Inspector*>(nullptr), Inspector::Stop);
  }
  return kDone;
}

uint32_t StunDpi::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const stun::Message m = stun::LastMessage(conn->DirectionBuffer());
  if (stun::IsStun(m)) {
    switch (m.Type()) {
      case stun::kSendIndication:
      case stun::kDataIndication:
        return OnDataIndication(parent, packet, conn, m);
      case stun::kChannelBindRequest:
        return OnChannelBind(parent, conn, m);
      default:
        if (MatchAttributes(packet, tuple, conn, m)) return kDone;
        break;
    }
  } else if (!stun::IsClassicStun(m)) {
    if (!stun::IsOldTurnAllocate(m)) return OnChannelData(parent, packet, conn, m);
    if (m.Type() == stun::kOldAllocateRequest) return MatchUsername(parent, packet, tuple, conn, m);
  }
  // A STUN message: the IP and port rules while the relayed payload is not
  // classified.
  if (child_state_ == kMoreData || child_state_ == kNoMatch) {
    const uint32_t result = HandoffToStore(this, port_store_.get(), packet, tuple, conn);
    if (result == kDone || result == kKeep) return result;
  }
  return KeepWatching(parent, conn);
}

uint32_t StunDpi::RunChain(InspectorChain& chain, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (chain.empty()) return kNoMatch;
  return ParentDpi::Handoff(this, chain, packet, tuple, conn);
}

bool StunDpi::MatchAttributes(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                              const stun::Message& m) {
  if (!key_store_) return false;
  InspectorChain chain;
  stun::AttributeWalk walk(m);
  stun::Attribute a;
  while (walk.Next(a)) {
    const char* key = stun::KeyOfAttribute(a.type);
    if (!key || a.length == 0 || !walk.ValueBuffered(a)) continue;
    key_store_->SetupRule(key, FlowString(&m.buffer, a.value, a.length), chain);
  }
  return RunChain(chain, packet, tuple, conn) == kDone;
}

uint32_t StunDpi::MatchUsername(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn,
                                const stun::Message& m) {
  uint64_t offset = 0;
  uint64_t length = 0;
  if (key_store_ && stun::FindAttribute(m, stun::kUsername, offset, length) && length != 0) {
    InspectorChain chain;
    key_store_->SetupRule(stun::KeyOfAttribute(stun::kUsername),
                          FlowString(&m.buffer, m.start + offset, length), chain);
    if (RunChain(chain, packet, tuple, conn) == kDone) return StopWatching(parent, conn);
  }
  return KeepWatching(parent, conn);
}

uint32_t StunDpi::OnChannelBind(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const stun::Message& m) {
  uint64_t offset = 0;
  uint64_t length = 0;
  if (channel_ == 0 && stun::FindAttribute(m, stun::kChannelNumber, offset, length) && length == 4) {
    const uint16_t number = m.buffer.GetUInt16(m.start + offset);
    channel_ = number >= stun::kFirstChannel && number <= stun::kLastChannel ? number : 0;
  }
  return KeepWatching(parent, conn);
}

uint32_t StunDpi::OnDataIndication(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn,
                                   const stun::Message& m) {
  uint64_t offset = 0;
  uint64_t length = 0;
  if (stun::FindAttribute(m, stun::kData, offset, length) && length != 0)
    return HandoffInnerAt(parent, packet, conn, offset, length);
  return KeepWatching(parent, conn);
}

uint32_t StunDpi::OnChannelData(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn,
                                const stun::Message& m) {
  const uint64_t size = m.Size();
  if (size <= stun::kChannelHeaderSize || channel_ == 0) return HandoffInner(parent, packet, conn, 0);
  const uint16_t number = m.buffer.GetUInt16(m.start);
  const uint16_t length = m.buffer.GetUInt16(m.start + 2);
  if (number == channel_ && length != 0 && size - stun::kChannelHeaderSize >= length)
    return HandoffInnerAt(parent, packet, conn, stun::kChannelHeaderSize, length);
  return KeepWatching(parent, conn);
}

uint32_t StunDpi::HandoffInnerAt(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn, uint64_t skip,
                                 uint64_t length) {
  const uint32_t layer = packet.offset;
  // The value lies inside the datagram: the walk and the channel header
  // checked it against the buffered message, which is this packet's layer.
  if (skip > packet.Remaining()) return KeepWatching(parent, conn);
  packet.offset += static_cast<uint32_t>(skip);
  const uint32_t result = HandoffInner(parent, packet, conn, length);
  packet.offset = layer;
  return result;
}

uint32_t StunDpi::HandoffInner(ParentDpi* parent, PktInfo& packet, lyx::intrusive_ptr<Conn>& conn, uint64_t length) {
  Conn& outer = *conn;
  if (t_relay_depth >= kMaxRelayDepth) return StopWatching(parent, conn);
  if (!child_) {
    child_ = new (kLocalPool) ClassifyConn(outer.GetKey());
    if (!child_) {
      ThrowError(kErrorNoMemory);
      return StopWatching(parent, conn);
    }
    child_->GetTuple() = outer.GetTuple();
    // The same connection: the same policy.
    child_->flags = (child_->flags & ~ConnFlags::PolicyMask) | (outer.flags & ConnFlags::PolicyMask);
  }
  child_->SetDirection(outer.GetDirection());
  const uint32_t left = packet.Remaining();
  const uint32_t take = length != 0 && length < left ? static_cast<uint32_t>(length) : left;
  PktInfo inner(packet.data ? packet.data + packet.offset : nullptr, take, 0, nullptr);
  {
    LentAppStack lent(outer, *child_);
    RelayLevel level;
    lyx::intrusive_ptr<Conn> inner_conn;
    child_->Classify(inner, inner_conn);
  }
  child_state_ = child_->GetState();
  if (child_state_ == kNoMatch || child_state_ == kDone) return StopWatching(parent, conn);
  return KeepWatching(parent, conn);
}

}  // namespace zorv
