#include "nateon_inspector.h"

namespace zorv {

uint32_t NateonInspector::PushNate(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, nate_id());
  return kDone;
}

uint32_t NateonInspector::PushNateVideo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, nate_id(), natevid_id());
  return kDone;
}

uint32_t NateonInspector::PushNateon(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  // The messenger's name is not pushed twice in a row.
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t NateonInspector::PushCyworld(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, cyworld_id());
  return kDone;
}

}  // namespace zorv
