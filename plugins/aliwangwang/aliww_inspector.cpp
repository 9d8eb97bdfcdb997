#include "aliww_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/runtime.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

bool AliwwInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  return b.End() - start >= kConversationMinimum && b.At(start) == kConversationTag;
}

void AliwwInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<AliwwUdpDpi> dpi(new (kLocalPool) AliwwUdpDpi(aliww_id()));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), kPriorityDefault));
}

uint32_t AliwwInspector::InspectPacket(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t start = b.Begin();
  if (!IsAliwwPacket(b, start, b.End() - start, tuple.proto == kTransportTcp)) return kNoMatch;
  if (b.PacketCount() + conn->OtherBuffer().PacketCount() == 1) return kMoreData;
  PushProtocolAlways(conn, aliww_id());
  return kDone;
}

uint32_t AliwwInspector::InspectUserAgent(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString host;
  if (web && web->GetHeader("Host", host) && host.buffer) {
    const AliwwSite site = SiteOfHost(*host.buffer, host.start, host.length);
    if (site == AliwwSite::kTaobao) PushProtocolAlways(conn, taobao_id());
    if (site == AliwwSite::kAlibaba) PushProtocolAlways(conn, alibaba_id());
  }
  PushProtocolAlways(conn, aliww_id());
  return kDone;
}

uint32_t AliwwInspector::PushAlibaba(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, alibaba_id());
  PushProtocolAlways(conn, aliww_id());
  return kDone;
}

uint32_t AliwwInspector::PushTaobao(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, taobao_id());
  PushProtocolAlways(conn, aliww_id());
  return kDone;
}

}  // namespace zorv
