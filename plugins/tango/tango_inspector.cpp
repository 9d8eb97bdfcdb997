#include "tango_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint16_t kAnyPort[] = {0};
constexpr uint16_t kTcpPorts[] = {TangoInspector::kTcpPort};

}  // namespace

bool InitTangoPlugin() {
  RegisterProtocol("TANGO");
  return true;
}

void TangoInspector::Initialize() {
  tango_id_ = GetProtocolId("TANGO");
  udp_rules_.Bind(InspectorCallback::Bind<&TangoInspector::InspectUdp>(this), kTransportUdp, kAnyPort);
  tcp_rules_.Bind(InspectorCallback::Bind<&TangoInspector::InspectTcp>(this), kTransportTcp, kTcpPorts);
  stores_ = FetchServiceRuleStores({kModuleXmpp, kIfaceKeyValueRules});
  AddServiceRules(this, kTangoRules, stores_);
}

void TangoInspector::ExitThread() {
  // Fetched again: the ip plug-in's thread instance may have ended first.
  udp_rules_.Unbind();
  tcp_rules_.Unbind();
  RemoveServiceRules(this, kTangoRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t TangoInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t TangoInspector::Apply(TangoVerdict verdict, lyx::intrusive_ptr<Conn>& conn) {
  switch (verdict) {
    case TangoVerdict::Refuse:
      return kNoMatch;
    case TangoVerdict::Keep:
      if (!conn->DirectionBuffer().Sync()) return kNoMatch;
      return kMoreData;
    case TangoVerdict::Tango:
      PushProtocolAlways(conn, tango_id_);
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
  if (conn) PushProtocolAlways(conn, tango_id_);
  return kDone;
}

}  // namespace zorv
