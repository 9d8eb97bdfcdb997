#include "bits_inspector.h"

namespace zorv {

uint32_t BitsInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  return PushProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv
