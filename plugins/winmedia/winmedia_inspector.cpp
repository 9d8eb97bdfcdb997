#include "winmedia_inspector.h"

#include "zorv/app_pusher.h"

namespace zorv::winmedia {

uint32_t WinmediaInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t WinmediaInspector::PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id(kWinmedia));
  return kDone;
}

uint32_t WinmediaInspector::PushSilverlight(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id(kSilverlight));
  return kDone;
}

}  // namespace zorv::winmedia
