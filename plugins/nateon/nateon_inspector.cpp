#include "nateon_inspector.h"

#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr uint16_t kCommandPorts[] = {NateonInspector::kMessengerPort, 0};
constexpr uint16_t kRemotePorts[] = {NateonInspector::kMessengerPort, NateonInspector::kRemoteControlPort, 0};
constexpr PortRuleRow kVoiceRules[] = {{kTransportTcp, 0}, {kTransportUdp, 0}};
// In the order the plug-in registers them.
constexpr const char* kProtocolNames[] = {"NATE", "NATEVID", "NATEON", "NATERMT", "NATEPHN", "NATEFILE", "CYWORLD"};
// The third store of the rule table: the SIP header store.
constexpr ServiceStoreId kSipHeaderStore{kModuleSip, kIfaceKeyValueRules};

}  // namespace

bool InitNateonPlugin() {
  for (const char* name : kProtocolNames)
    if (!RegisterProtocol(name)) return false;
  return true;
}

void NateonInspector::Initialize() {
  int32_t* ids[] = {&nate_id_, &natevid_id_, &nateon_id_, &natermt_id_, &natephn_id_, &natefile_id_, &cyworld_id_};
  for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) *ids[i] = GetProtocolId(kProtocolNames[i]);
  command_rules_.Bind(static_cast<Inspector*>(this), kTransportTcp, kCommandPorts);
  remote_rules_.Bind(InspectorCallback::Bind<&NateonInspector::InspectNatermt>(this), kTransportTcp, kRemotePorts);
  voice_rules_.Bind(InspectorCallback::Bind<&NateonInspector::InspectNatephn>(this), kVoiceRules);
  stores_ = FetchServiceRuleStores(kSipHeaderStore);
  AddServiceRules(this, kNateonServiceRules, stores_);
}

void NateonInspector::ExitThread() {
  command_rules_.Unbind();
  remote_rules_.Unbind();
  voice_rules_.Unbind();
  RemoveServiceRules(this, kNateonServiceRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t NateonInspector::PushNate(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, nate_id_);
  return kDone;
}

uint32_t NateonInspector::PushNateVideo(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  return PushProtocolIds<&NateonInspector::nate_id_, &NateonInspector::natevid_id_>(parent, packet, tuple, conn);
}

uint32_t NateonInspector::PushNateon(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                     lyx::intrusive_ptr<Conn>& conn) {
  // The messenger's name is not pushed twice in a row.
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t NateonInspector::PushCyworld(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, cyworld_id_);
  return kDone;
}

}  // namespace zorv
