// The gomtv plug-in's registration and rules.
#include "gomtv_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {


using Maker = InspectorCallback (*)(GomtvInspector*);
template <int32_t GomtvInspector::*Id>
InspectorCallback PushOf(GomtvInspector* self) {
  return InspectorCallback::Bind<&GomtvInspector::Push<Id>>(self);
}
constexpr Maker kNet = &PushOf<&GomtvInspector::net_id_>;
constexpr Maker kCom = &PushOf<&GomtvInspector::com_id_>;
constexpr Maker kRemote = &PushOf<&GomtvInspector::remote_id_>;

struct HttpRule {
  const char* key;
  const char* value;
  Priority priority;
  Maker callback;
};

// gomtv.net is the TV site; gomplayer.com, gretech.com, gomtv.com,
// gomlab.co.kr, gomplayer.jp, gomaudio.com, gomtv.jp, gomplayer.cn and
// gomlab.com the player's, the provider's and its national sites;
// remote.gomlab.com the remote control's API host.
const HttpRule kHttpRules[] = {
    {"Host", "gomtv.net", kPriorityDefault, kNet},
    {"Host", "*.gomtv.net", kPriorityDefault, kNet},
    {"GET", "/GSLm.gom?*", kPriorityDefault, kNet},
    {"User-Agent", "ios_GSLm,*", kPriorityWeak, kNet},
    {"User-Agent", "GSL_Mobile/*", kPriorityWeak, kNet},
    {"Host", "gomplayer.com", kPriorityDefault, kCom},
    {"Host", "*.gomplayer.com", kPriorityDefault, kCom},
    {"Host", "gretech.com", kPriorityDefault, kCom},
    {"Host", "*.gretech.com", kPriorityDefault, kCom},
    {"Host", "gomtv.com", kPriorityDefault, kCom},
    {"Host", "*.gomtv.com", kPriorityDefault, kCom},
    {"Host", "gomlab.co.kr", kPriorityDefault, kCom},
    {"Host", "*.gomlab.co.kr", kPriorityDefault, kCom},
    {"Host", "gomplayer.jp", kPriorityDefault, kCom},
    {"Host", "*.gomplayer.jp", kPriorityDefault, kCom},
    {"Host", "gomaudio.com", kPriorityDefault, kCom},
    {"Host", "*.gomaudio.com", kPriorityDefault, kCom},
    {"Host", "gomtv.jp", kPriorityDefault, kCom},
    {"Host", "*.gomtv.jp", kPriorityDefault, kCom},
    {"Host", "gomplayer.cn", kPriorityDefault, kCom},
    {"Host", "*.gomplayer.cn", kPriorityDefault, kCom},
    {"Host", "gomlab.com", kPriorityDefault, kCom},
    {"Host", "*.gomlab.com", kPriorityDefault, kCom},
    {"GET", "/adnoti_i.gom?*", kPriorityDefault, kCom},
    {"GET", "/play.gom?*", kPriorityDefault, kCom},
    {"User-Agent", "GOM/*", kPriorityWeak, kCom},
    {"User-Agent", "GOMTV/*", kPriorityWeak, kCom},
    {"User-Agent", "GomAudio*", kPriorityWeak, kCom},
    {"User-Agent", "GomPlayer*", kPriorityWeak, kCom},
    {"Host", "*.remote.gomlab.com", kPriorityDefault, kRemote},
    {"Host", "remote.gomlab.com", kPriorityDefault, kRemote},
    {"User-Agent", "GomTray/*", kPriorityWeak, kRemote},
    {"User-Agent", "GrLauncher*", kPriorityWeak, kRemote},
    {"User-Agent", "GomRemote/*", kPriorityWeak, kRemote},
};

struct TlsRule {
  const char* pattern;
  Maker callback;
};
const TlsRule kTlsRules[] = {
    {"*.gomtv.net", kNet},    {"*.gomplayer.com", kCom}, {"*.gomaudio.com", kCom},
    {"*.gomlab.co.kr", kCom}, {"*.gomlab.com", kCom},    {"*.gomtv.com", kCom},
};

struct PortRule {
  uint8_t proto;
  uint16_t port;
  bool datagram;
};
const PortRule kPortRules[] = {
    {kTransportTcp, 8888, false}, {kTransportTcp, 0, false}, {kTransportUdp, 8888, true}, {kTransportUdp, 53599, true}, {kTransportUdp, 0, true},
};

}  // namespace

bool InitGomtvPlugin() {
  RegisterProtocol("GOMTVNET");
  RegisterProtocol("GOMTVCOM");
  RegisterProtocol("GOMREMOT");
  return true;
}

template <int32_t GomtvInspector::*Id>
uint32_t GomtvInspector::Push(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, this->*Id);
  return kDone;
}
template uint32_t GomtvInspector::Push<&GomtvInspector::net_id_>(ParentDpi*, PktInfo&, Tuple&,
                                                                 lyx::intrusive_ptr<Conn>&);
template uint32_t GomtvInspector::Push<&GomtvInspector::com_id_>(ParentDpi*, PktInfo&, Tuple&,
                                                                 lyx::intrusive_ptr<Conn>&);
template uint32_t GomtvInspector::Push<&GomtvInspector::remote_id_>(ParentDpi*, PktInfo&, Tuple&,
                                                                    lyx::intrusive_ptr<Conn>&);

void GomtvInspector::SetRules(bool add) {
  IpPortRuleStore* ports = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  KeyValueRuleStore* http = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  auto* tls = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  for (const PortRule& r : kPortRules) {
    const InspectorCallback cb =
        r.datagram ? InspectorCallback::Bind<&GomtvInspector::InspectDatagram>(this) : InspectorCallback(this);
    if (add)
      AddPortRule(ports, r.proto, cb, r.port);
    else
      RemovePortRule(ports, r.proto, cb, r.port);
  }
  if (http)
    for (const HttpRule& r : kHttpRules) {
      if (add)
        http->AddRule(r.key, r.value, r.callback(this), r.priority, SyncEventId::None, 0, kExpiryFixed);
      else
        http->RemoveRule(r.key, r.value, r.callback(this));
    }
  if (tls)
    for (const TlsRule& r : kTlsRules) {
      if (add)
        tls->AddHostRule(r.pattern, r.callback(this), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
      else
        tls->RemoveHostRule(r.pattern, r.callback(this));
    }
}

void GomtvInspector::Initialize() {
  net_id_ = GetProtocolId("GOMTVNET");
  com_id_ = GetProtocolId("GOMTVCOM");
  remote_id_ = GetProtocolId("GOMREMOT");
  SetRules(true);
}

void GomtvInspector::ExitThread() { SetRules(false); }

}  // namespace zorv
