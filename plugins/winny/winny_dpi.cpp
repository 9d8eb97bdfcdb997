#include "winny_dpi.h"

#include <new>

#include "framework/module_ids.h"
#include "framework/tcp_interfaces.h"
#include "tcp_segment.h"
#include "winny_handshake.h"
#include "winny_inspector.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"

namespace zorv::winny {

WinnyDpi::WinnyDpi(WinnyInspector* owner) : owner_(owner) {}

WinnyDpi::~WinnyDpi() {
  if (!shape_) return;
  shape_->~TrafficShape();
  murb_free_local(shape_);
}

uint32_t WinnyDpi::Recognise(Conn& conn, lyx::intrusive_ptr<Conn>& ref, const Tuple& tuple, bool learn) {
  if (learn) owner_->PostPeer(conn, tuple);
  PushProtocolAlways(ref, owner_->protocol_id());
  return kDone;
}

uint32_t WinnyDpi::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !owner_) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  if (IsHandshake(b, from, b.Available())) return Recognise(*conn, conn, tuple, true);
  if (owner_->aggressiveness() == WinnyInspector::kHandshakeOnly) return kNoMatch;
  return InspectShape(parent, packet, tuple, conn);
}

uint32_t WinnyDpi::InspectShape(ParentDpi* parent, PktInfo& packet, const Tuple& tuple,
                                lyx::intrusive_ptr<Conn>& conn) {
  const uint32_t d = conn->GetDirection() & 1;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t from = b.LastDeliveredOffset();
  const uint64_t available = b.Available();
  if (!shape_) {
    void* block = murb_malloc_local(sizeof(TrafficShape));
    if (!block) {
      ThrowError(kErrorNoMemory);
      return kNoMatch;
    }
    shape_ = new (block) TrafficShape();
    auto* tcp = parent ? static_cast<ITcpParent*>(parent->GetInterface(kIfaceTcpParent)) : nullptr;
    if (tcp) shape_->SetMss(tcp->GetMss(0), tcp->GetMss(1));
  }
  TrafficShape& shape = *shape_;
  shape.CountPacket(available);
  TcpSegmentHeader header;
  uint64_t segment = available;
  if (LocateTcpHeader(packet, conn->app_stack, owner_->eth_id(), owner_->ip_id(), header))
    segment += header.option_bytes;
  shape.AddSegment(d, segment, header.push);
  if (shape.packets() <= TrafficShape::kMssTestPackets && !shape.MssTest(d, segment)) return kNoMatch;
  if (b.Entropy(from, from + segment) > kRandomScore && shape.BurstTest()) return Recognise(*conn, conn, tuple, true);
  if (shape.packets() < TrafficShape::kDecisionPacket) return kMoreData;
  if (shape.SizeStatistics() == TrafficShape::kWinny) return Recognise(*conn, conn, tuple, false);
  return kNoMatch;
}

}  // namespace zorv::winny
