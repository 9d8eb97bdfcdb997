// The gomtv plug-in's rule members.
#include "gomtv_inspector.h"

#include "zorv/app_pusher.h"

namespace zorv {

template <uint32_t Index>
uint32_t GomtvInspector::Push(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(Index));
  return kDone;
}
template uint32_t GomtvInspector::Push<GomtvInspector::kNet>(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);
template uint32_t GomtvInspector::Push<GomtvInspector::kCom>(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);
template uint32_t GomtvInspector::Push<GomtvInspector::kRemote>(ParentDpi*, PktInfo&, Tuple&,
                                                                lyx::intrusive_ptr<Conn>&);

}  // namespace zorv
