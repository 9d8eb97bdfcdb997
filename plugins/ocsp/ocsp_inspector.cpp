#include "ocsp_inspector.h"

#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kContentType = "Content-Type";
constexpr const char* kTypes[] = {"application/ocsp-request", "application/ocsp-response"};

}  // namespace

void OcspInspector::Initialize() {
  ocsp_id_ = GetProtocolId("OCSP");
  rules_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (!rules_) return;
  for (const char* type : kTypes)
    rules_->AddRule(kContentType, type, Pusher(), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
}

void OcspInspector::ExitThread() {
  if (rules_)
    for (const char* type : kTypes) rules_->RemoveRule(kContentType, type, Pusher());
  rules_.reset();
}

bool InitOcspPlugin() {
  RegisterProtocol("OCSP");
  return true;
}

}  // namespace zorv
