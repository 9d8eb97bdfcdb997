#include "ebuddy_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/runtime.h"

namespace zorv {

bool EbuddyInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsEbuddyDatagramSize(b.End() - b.Begin());
}

void EbuddyInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<EbuddyUdpDpi> dpi(new (kLocalPool) EbuddyUdpDpi(ebuddy_id()));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), kPriorityDefault));
}

uint32_t EbuddyInspector::PushEbuddy(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, ebuddy_id());
  return kDone;
}

uint32_t EbuddyInspector::PushXms(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, xms_id());
  return kDone;
}

}  // namespace zorv
