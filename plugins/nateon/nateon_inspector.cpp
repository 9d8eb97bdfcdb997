#include "nateon_inspector.h"

#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "zorv/rule_helpers.h"

namespace zorv {
namespace {

constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
// In the order the plug-in registers them.
constexpr const char* kProtocolNames[] = {"NATE", "NATEVID", "NATEON", "NATERMT", "NATEPHN", "NATEFILE", "CYWORLD"};
// The third store of the rule table: the SIP header store.
constexpr ServiceStoreId kSipHeaderStore{kModuleSip, kIfaceKeyValueRules};

IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

}  // namespace

bool InitNateonPlugin() {
  for (const char* name : kProtocolNames)
    if (!RegisterProtocol(name)) return false;
  return true;
}

void NateonInspector::SetPortRules(bool add) {
  IpPortRuleStore* ports = PortRules();
  if (!ports) return;
  struct PortRow {
    uint8_t proto;
    uint16_t port;  // 0: any port
    InspectorCallback callback;
  };
  const InspectorCallback commands(static_cast<Inspector*>(this));
  const InspectorCallback remote = InspectorCallback::Bind<&NateonInspector::InspectNatermt>(this);
  const InspectorCallback voice = InspectorCallback::Bind<&NateonInspector::InspectNatephn>(this);
  const PortRow rows[] = {
      {kTcp, kMessengerPort, commands}, {kTcp, 0, commands},     {kTcp, kMessengerPort, remote},
      {kTcp, kRemoteControlPort, remote}, {kTcp, 0, remote},     {kTcp, 0, voice},
      {kUdp, 0, voice},
  };
  for (const PortRow& row : rows) {
    if (add)
      AddPortRule(ports, row.proto, row.callback, row.port);
    else
      RemovePortRule(ports, row.proto, row.callback, row.port);
  }
}

void NateonInspector::Initialize() {
  int32_t* ids[] = {&nate_id_, &natevid_id_, &nateon_id_, &natermt_id_, &natephn_id_, &natefile_id_, &cyworld_id_};
  for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) *ids[i] = GetProtocolId(kProtocolNames[i]);
  SetPortRules(true);
  stores_ = FetchServiceRuleStores(kSipHeaderStore);
  AddServiceRules(this, kNateonServiceRules, stores_);
}

void NateonInspector::ExitThread() {
  SetPortRules(false);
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
