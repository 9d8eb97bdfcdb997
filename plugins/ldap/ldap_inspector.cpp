#include "ldap_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {


IpPortRuleStore* PortRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules); }

void SetRules(Inspector* self, bool add) {
  IpPortRuleStore* rules = PortRules();
  for (uint8_t proto : {kTransportTcp, kTransportUdp})
    for (uint16_t port : {LdapInspector::kPort, uint16_t{0}}) {
      if (add)
        AddPortRule(rules, proto, self, port);
      else
        RemovePortRule(rules, proto, self, port);
    }
}

}  // namespace

bool InitLdapPlugin() {
  RegisterProtocol("LDAP");
  RegisterProtocol("CLDAP");
  return true;
}

void LdapInspector::Initialize() {
  ldap_id_ = GetProtocolId("LDAP");
  cldap_id_ = GetProtocolId("CLDAP");
  udp_id_ = GetProtocolId("UDP");
  SetRules(this, true);
}

void LdapInspector::ExitThread() { SetRules(this, false); }

uint32_t LdapInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const int code = ldap::CheckMessage(b, b.Begin());
  if (code == ldap::kOk) {
    const bool udp = (parent && parent->GetProtocolId() == udp_id_) || tuple.proto == kTransportUdp;
    PushProtocolUnlessTop(conn, udp ? cldap_id_ : ldap_id_);
    return kDone;
  }
  if (code == ldap::kNeedMore && b.Size() < kMaxWait && b.Sync()) return kMoreData;
  conn->app_stack.ResetCurrent(ldap_id_);
  return kNoMatch;
}

}  // namespace zorv
