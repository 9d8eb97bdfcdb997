#include "evernote_inspector.h"

namespace zorv {

uint32_t EvernoteInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) Accept(*conn);
  return kDone;
}

}  // namespace zorv
