#include "ocsp_inspector.h"

namespace zorv {

uint32_t OcspInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t OcspInspector::PushOcsp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return PushProtocolIdAlways(parent, packet, tuple, conn);
}

}  // namespace zorv
