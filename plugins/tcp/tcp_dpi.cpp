#include "tcp_dpi.h"

#include "tcp_inspector.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/memtag_guard.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {

TcpDpi::TcpDpi() { last_activity = now(); }

uint16_t TcpDpi::ProcessSegment(PktInfo& packet, Tuple& t, lyx::intrusive_ptr<Conn>& conn, uint64_t offset,
                                uint32_t length) {
  conn = static_cast<Conn*>(this);
  return ClassifyConn::ProcessSegment(packet, t, conn, offset, length);
}

void TcpDpi::Handoff(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context) {
  lyx::intrusive_ptr<TcpInspector> inspector(ThreadInstance<TcpInspector>());
  PktInfo scratch;
  PktInfo& record = PieceRecord(offset, data, length, context, scratch);
  const int32_t data_attr = inspector ? inspector->data_attr() : 0;
  if (data_attr != 0)
    AttributeMgr::Dispatch(data_attr, record.data + record.offset, record.Remaining(),
                           (state & kEndConnection) ? 0 : 1, 0);
  {
    MemTagGuard tag(MemTagGuard::kSubTag, 4);
    lyx::intrusive_ptr<Conn> self(static_cast<Conn*>(this));
    uint32_t result = ParentDpi::Handoff(this, chain(), record, *context.tuple, self);
    if (data_attr > 0) result |= kKeepAttributes;
    state = static_cast<uint16_t>(result);
  }
  if ((state & kEndConnection) && inspector) inspector->RemoveFromTable(*this);
  scratch.Release();
}

void TcpDpi::SetupInspection(Tuple& t, lyx::intrusive_ptr<Conn>&, InspectorChain& c) {
  TcpInspector* inspector = ThreadInstance<TcpInspector>();
  SetupFromStore(inspector ? inspector->rule_store() : nullptr, t, c);
}

void TcpDpi::Touch(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  if (cache_position)
    if (TcpInspector* inspector = ThreadInstance<TcpInspector>()) inspector->table().Touch(*this);
  last_activity = now();
  l_active_conn = this;
}

void* TcpDpi::GetInterface(uint32_t id) {
  if (id == kIfaceTcpParent) return static_cast<ITcpParent*>(this);
  return ClassifyConn::GetInterface(id);
}

int32_t TcpDpi::GetProtocolId() {
  TcpInspector* inspector = ThreadInstance<TcpInspector>();
  return inspector ? inspector->protocol_id() : 0;
}

void TcpDpi::Expired() {
  Conn::Expired();
  Close();
}

uint16_t TcpDpi::GetMss(uint8_t d) {
  uint16_t mss = dirs[d & 1].mss;
  return mss ? mss : 1460;
}

}  // namespace zorv
