#include "fring_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

uint32_t FringInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t FringInspector::Apply(FringVerdict verdict, lyx::intrusive_ptr<Conn>& conn) {
  switch (verdict) {
    case FringVerdict::Refuse:
      return kNoMatch;
    case FringVerdict::Wait:
      return kMoreData;
    case FringVerdict::Keep:
      return conn->DirectionBuffer().Sync() ? kMoreData : kNoMatch;
    case FringVerdict::Fring:
      PushProtocolAlways(conn, protocol_id(kFring));
      return kDone;
    case FringVerdict::FringMedia:
      PushTwoProtocols(conn, protocol_id(kFring), protocol_id(kFringAv));
      return kDone;
  }
  return kNoMatch;
}

uint32_t FringInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn ? Apply(JudgeFringTcp(ReadPacketView(*conn)), conn) : kNoMatch;
}

uint32_t FringInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  return Apply(JudgeFringUdp(ReadNewestPacketView(*conn), conn->DirectionBuffer(), conn->OtherBuffer()), conn);
}

uint32_t FringInspector::InspectTemplateUrl(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString url;
  if (!conn || !web || !web->GetHeader("GET", url)) return kNoMatch;
  return Apply(JudgeTemplateUrl(url), conn);
}

uint32_t FringInspector::PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) PushProtocolAlways(conn, protocol_id(kFring));
  return kDone;
}

}  // namespace zorv
