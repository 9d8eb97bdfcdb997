#include "bits_inspector.h"

#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kAgentKey = "User-Agent";
constexpr const char* kAgentValue = "Microsoft BITS/*";

}  // namespace

void BitsInspector::Initialize() {
  msbits_id_ = GetProtocolId("MSBITS");
  rules_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  if (rules_)
    rules_->AddRule(kAgentKey, kAgentValue, InspectorCallback(this), kPriorityWeak, SyncEventId::None, 0,
                    kExpiryFixed);
}

void BitsInspector::ExitThread() {
  if (rules_) rules_->RemoveRule(kAgentKey, kAgentValue, InspectorCallback(this));
  rules_.reset();
}

bool InitBitsPlugin() {
  RegisterProtocol("MSBITS");
  return true;
}

}  // namespace zorv
