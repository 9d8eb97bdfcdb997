#include "tango_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"

namespace zorv {

uint32_t TangoInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t TangoInspector::Apply(TangoVerdict verdict, lyx::intrusive_ptr<Conn>& conn) {
  switch (verdict) {
    case TangoVerdict::Refuse:
      return kNoMatch;
    case TangoVerdict::Keep:
      if (!conn->DirectionBuffer().Sync()) return kNoMatch;
      return kMoreData;
    case TangoVerdict::Tango:
      PushProtocolAlways(conn, protocol_id());
      return kDone;
  }
  return kNoMatch;
}

uint32_t TangoInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  return Apply(JudgeTangoUdp(ReadNewestPacketView(*conn), conn->OtherBuffer()), conn);
}

uint32_t TangoInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  // The tag is read from the first kept byte, so an opening message split
  // over several segments is still seen.
  const FlowBuffer& data = conn->DirectionBuffer();
  return Apply(JudgeTangoTcp(data, data.Begin(), data.Size(), data.PacketCount()), conn);
}

uint32_t TangoInspector::PushTango(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) PushProtocolAlways(conn, protocol_id());
  return kDone;
}

}  // namespace zorv
