#include "niconico_inspector.h"

#include "zorv/app_pusher.h"

namespace zorv {

uint32_t NiconicoInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t NiconicoInspector::PushNiconico(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(kNiconico));
  return kDone;
}

uint32_t NiconicoInspector::PushNicolive(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, protocol_id(kNicolive));
  return kDone;
}

}  // namespace zorv
