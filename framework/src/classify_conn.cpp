#include "framework/classify_conn.h"

#include "zorv/broker.h"
#include "zorv/flow_view.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/module_ids.h"

namespace zorv {

ClassifyConn::ClassifyConn() = default;
ClassifyConn::ClassifyConn(uint64_t key) : Conn(key) {}
ClassifyConn::~ClassifyConn() = default;  // members drop the callbacks and the chain

uint32_t ClassifyConn::Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) {
  conn = static_cast<Conn*>(this);
  Tuple t = direction == 0 ? tuple : tuple.Reversed();
  return ProcessSegment(packet, t, conn, DirectionBuffer().End(), packet.Remaining());
}

uint16_t ClassifyConn::ProcessSegment(PktInfo& packet, Tuple& t, lyx::intrusive_ptr<Conn>& conn, uint64_t offset,
                                      uint32_t length) {
  Touch(packet, t, conn);
  if (length > packet.Remaining()) length = packet.Remaining();
  if (!(flags & ConnFlags::BufferingStopped) && (state & 0x3F) && length != 0 && packet.data) {
    // The chain is set up, and its inspectors read what events taught
    // (rules, learnt peers, sessions), at this packet as at the first:
    // from every frame before this one on any worker.
    AwaitEarlierEvents();
    if (buffers[0].PacketCount() == 0 && buffers[1].PacketCount() == 0) SetupInspection(t, conn, chain_);
    FlowBuffer& buffer = DirectionBuffer();
    DeliveryContext context;
    context.offset = offset;
    context.packet = &packet;
    context.tuple = &t;
    FlowDelivery delivery;
    delivery.code = &ClassifyConn::Deliver;
    delivery.object = this;
    delivery.context = &context;
    if (!buffer.Add(packet.data + packet.offset, length, offset, delivery)) {
      Close();
      state = kDone;
    }
    buffer.FlushIfReady();
    if (!(state & 0x3F)) StopBuffering();
  }
  if (!(state & static_cast<uint16_t>(flags >> 16))) {
    state = kDone;
    StopBuffering();
  }
  return state;
}

void ClassifyConn::StopBuffering() {
  buffers[0].Reset();
  buffers[1].Reset();
  flags |= ConnFlags::BufferingStopped;
}

void ClassifyConn::Deliver(void* object, uint64_t offset, const uint8_t* data, uint64_t length, void* context) {
  static_cast<ClassifyConn*>(object)->Handoff(offset, data, length, *static_cast<DeliveryContext*>(context));
}

PktInfo& ClassifyConn::PieceRecord(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context,
                                   PktInfo& scratch) {
  PktInfo& own = *context.packet;
  if (offset == context.offset && data == own.data + own.offset) {
    if (length == own.Remaining()) return own;
    // The buffer hands on a head of the packet only (held bytes follow it):
    // the packet's record, ended where the piece ends, so that no reader
    // sees the packet's bytes that the held ones replace.
    if (length < own.Remaining()) {
      scratch = PktInfo(own.data, own.offset + static_cast<uint32_t>(length), own.offset, nullptr);
      return scratch;
    }
  }
  scratch = PktInfo(data, length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length), 0, nullptr);
  return scratch;
}

void ClassifyConn::Handoff(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context) {
  PktInfo scratch;
  PktInfo& record = PieceRecord(offset, data, length, context, scratch);
  lyx::intrusive_ptr<Conn> self(static_cast<Conn*>(this));
  state = static_cast<uint16_t>(ParentDpi::Handoff(this, chain_, record, *context.tuple, self));
  scratch.Release();
}

void ClassifyConn::SetupInspection(Tuple& t, lyx::intrusive_ptr<Conn>&, InspectorChain& chain) {
  SetupFromStore(InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules), t, chain);
}

void ClassifyConn::SetupFromStore(IpPortRuleStore* store, Tuple& t, InspectorChain& chain) {
  if (!store) return;
  // The initiator's end first, whichever direction the first payload took.
  IpAddr* addr[2] = {&t.src, &t.dst};
  uint16_t port[2] = {t.sport, t.dport};
  uint8_t d = direction & 1;
  store->SetupInspection(*addr[d], *addr[1 - d], port[d], port[1 - d], t.proto, chain);
}

void ClassifyConn::Touch(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  last_activity = now();
  l_active_conn = this;
}

void ClassifyConn::Close() {
  lyx::intrusive_ptr<Conn> self(static_cast<Conn*>(this));
  while (!chain_.empty()) {
    InspectorCallback child = chain_.begin()->callback;  // keeps the child alive while it is told
    chain_.erase(chain_.begin());
    if (Inspector* inspector = child.object()) inspector->OnEvent(self, Inspector::Stop);
  }
}

void* ClassifyConn::GetInterface(uint32_t id) {
  return id == kIfaceClassifyConn ? static_cast<void*>(this) : nullptr;
}

uint32_t ClassifyConn::DispatchCallback(PktInfo& packet, Tuple& t, lyx::intrusive_ptr<Conn>& conn) {
  uint8_t d = direction & 1;
  InspectorCallback callback = pending_[d];
  const FlowReader reader = pending_reader_[d];
  pending_[d].reset();
  pending_event_[d] = 0;
  if (callback.empty()) return kNoMatch;
  // The callback reads through the view of the inspector that asked for it.
  FlowViewScope view(this, reader);
  return callback(this, packet, t, conn);
}

bool ClassifyConn::HasCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&, uint32_t& result) {
  if (pending_event_[0] == 0 && pending_event_[1] == 0) result = kDone;
  return pending_event_[direction & 1] != 0;
}

void ClassifyConn::AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t dir, InspectorCallback callback,
                               uint32_t event) {
  if (dir > 1) return;
  if (event != 0 && !callback.empty()) {
    pending_[dir] = callback;
    pending_event_[dir] = event;
    // Asked for by the inspector whose view is entered (an inspector of
    // the chain, or a waiting callback asking again): its view goes on.
    pending_reader_[dir] = DirectionBuffer().Viewing() ? FlowBuffer::l_view_reader : ReaderOf(callback);
  } else {
    pending_[dir].reset();
    pending_event_[dir] = 0;
  }
}

}  // namespace zorv
