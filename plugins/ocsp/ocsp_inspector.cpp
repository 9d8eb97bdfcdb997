#include "ocsp_inspector.h"

namespace zorv {

uint32_t OcspInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv
