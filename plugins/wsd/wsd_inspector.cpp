#include "wsd_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr char kXmlDeclaration[] = "<?xml";
constexpr uint64_t kXmlDeclarationLength = 5;
constexpr uint64_t kSchemaRootLength = 27;

}  // namespace

const char kWsdSchemaRoot[] = "http://schemas.xmlsoap.org/";
static_assert(sizeof(kWsdSchemaRoot) - 1 == kSchemaRootLength, "the schema root is 27 bytes");

const WsdNamespace kWsdNamespaces[] = {
    {"ws/2004/08/addressing", 21}, {"ws/2005/04/discovery", 20}, {"ws/2006/02/devprof", 18},
    {"ws/2004/08/eventing", 19},   {"ws/2004/09/mex", 14},       {"ws/2004/09/transfer", 19},
    {nullptr, 0},
};

const WsdHeaderRule kWsdHeaderRules[4] = {
    {"User-Agent", "WSDAPI", true, kPriorityWeak},
    {"Server", "wsd/1.0", true, kPriorityWeak},
    {"SOAPAction", "*", false, kPrioritySites},
    {"Content-Type", "application/soap+xml*", false, kPrioritySites},
};

InspectorCallback WsdInspector::HeaderCallback(const WsdHeaderRule& rule) {
  return rule.wsdapi ? InspectorCallback::Bind<&WsdInspector::PushSoapWsdapi>(this)
                     : InspectorCallback::Bind<&WsdInspector::PushSoap>(this);
}

void WsdInspector::Initialize() {
  soap_id_ = GetProtocolId("SOAP");
  wsdscvry_id_ = GetProtocolId("WSDSCVRY");
  wsdapi_id_ = GetProtocolId("WSDAPI");
  port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  if (port_rules_) AddPortRule(port_rules_, kTransportUdp, static_cast<Inspector*>(this), kPort);
  header_rules_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (header_rules_)
    for (const WsdHeaderRule& r : kWsdHeaderRules)
      header_rules_->AddRule(r.key, r.value, HeaderCallback(r), r.priority, SyncEventId::None, 0, kExpiryFixed);
}

void WsdInspector::ExitThread() {
  // The store the broker still has: ip may have ended first.
  if (port_rules_) port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  if (port_rules_) RemovePortRule(port_rules_, kTransportUdp, static_cast<Inspector*>(this), kPort);
  port_rules_ = nullptr;
  if (header_rules_)
    for (const WsdHeaderRule& r : kWsdHeaderRules) header_rules_->RemoveRule(r.key, r.value, HeaderCallback(r));
  header_rules_.reset();
}

uint32_t WsdInspector::PushSoapWsdapi(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  conn->app_stack.Push(soap_id_, true);
  conn->app_stack.Push(wsdapi_id_, true);
  return kDone;
}

uint32_t WsdInspector::PushSoap(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.Push(soap_id_, true);
  return kDone;
}

uint32_t WsdInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->buffers[conn->GetDirection() & 1];
  const uint64_t start = b.read_position;
  const uint64_t end = b.End();
  if (end < start + kXmlDeclarationLength || b.Compare(start, kXmlDeclaration, kXmlDeclarationLength) != 0)
    return kNoMatch;
  const uint64_t root = b.Find(start + kXmlDeclarationLength, kWsdSchemaRoot, kSchemaRootLength, end);
  if (root >= end) return kNoMatch;
  conn->app_stack.PushUnlessTop(soap_id_);
  const uint64_t p = root + kSchemaRootLength;
  if (p >= end) return kNoMatch;
  for (const WsdNamespace* ns = kWsdNamespaces; ns->text; ++ns) {
    if (end - p >= ns->length && b.Compare(p, ns->text, ns->length) == 0) {
      conn->app_stack.PushUnlessTop(wsdscvry_id_);
      return kDone;
    }
  }
  return kNoMatch;
}

bool InitWsdPlugin() {
  RegisterProtocol("SOAP");
  RegisterProtocol("WSDSCVRY");
  RegisterProtocol("WSDAPI");
  return true;
}

}  // namespace zorv
