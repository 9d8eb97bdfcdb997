#include "winupdate_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kAgentKey = "User-Agent";
constexpr const char* kHostKey = "Host";
constexpr char kAutoUpdate[] = "Microsoft AutoUpdate";
constexpr uint64_t kAutoUpdateLength = sizeof(kAutoUpdate) - 1;

}  // namespace

const char kVendorDomain[] = "microsoft.com";
const char kUpdateServiceDomain[] = "windowsupdate.com";
const char kUpdateSubdomain[] = "update.microsoft.com";

const WinUpdateRule kWinUpdateRules[] = {
    {WinUpdateRule::kHttp, kAgentKey, "Windows-Update-Agent", kPriorityDefault, false},
    {WinUpdateRule::kHttp, kHostKey, "*.microsoft.com", kPriorityWeak, true},
    {WinUpdateRule::kHttp, kHostKey, "*.windowsupdate.com", kPriorityDefault, false},
    {WinUpdateRule::kHttp, kHostKey, kUpdateServiceDomain, kPriorityDefault, false},
    {WinUpdateRule::kHttp, kHostKey, "*.update.microsoft.com", kPriorityDefault, false},
    {WinUpdateRule::kHttp, kHostKey, kUpdateSubdomain, kPriorityDefault, false},
    {WinUpdateRule::kTls, nullptr, "*.update.microsoft.com", kPriorityDefault, false},
    {WinUpdateRule::kTls, nullptr, kUpdateSubdomain, kPriorityDefault, false},
    {WinUpdateRule::kHttp, nullptr, nullptr, kPriorityDefault, false},
};

InspectorCallback WinUpdateInspector::Callback(const WinUpdateRule& rule) {
  return rule.vendor_host ? InspectorCallback::Bind<&WinUpdateInspector::OnVendorHost>(this)
                          : InspectorCallback::Bind<&WinUpdateInspector::PushProtocolId>(this);
}

void WinUpdateInspector::Initialize() {
  winupdat_id_ = GetProtocolId("WINUPDAT");
  header_rules_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  for (const WinUpdateRule* r = kWinUpdateRules; r->value; ++r) {
    if (r->store == WinUpdateRule::kHttp && header_rules_)
      header_rules_->AddRule(r->key, r->value, Callback(*r), r->priority, SyncEventId::None, 0, kExpiryFixed);
    if (r->store == WinUpdateRule::kTls && tls_rules_)
      tls_rules_->AddHostRule(r->value, Callback(*r), r->priority, SyncEventId::None, 0, kExpiryFixed);
  }
}

void WinUpdateInspector::ExitThread() {
  // The registry the broker still has: tls may have ended first.
  if (tls_rules_) tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  for (const WinUpdateRule* r = kWinUpdateRules; r->value; ++r) {
    if (r->store == WinUpdateRule::kHttp && header_rules_) header_rules_->RemoveRule(r->key, r->value, Callback(*r));
    if (r->store == WinUpdateRule::kTls && tls_rules_) tls_rules_->RemoveHostRule(r->value, Callback(*r));
  }
  header_rules_.reset();
  tls_rules_ = nullptr;
}

uint32_t WinUpdateInspector::OnVendorHost(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                          lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString agent;
  if (!web || !web->GetHeader(kAgentKey, agent) || !agent.buffer) return kNoMatch;
  if (agent.length < kAutoUpdateLength) return kNoMatch;
  // Find answers the buffer's end when the text is not there, which may lie
  // before the end of a value that is not wholly buffered.
  const uint64_t end = agent.start + agent.length;
  const uint64_t at = agent.buffer->Find(agent.start, kAutoUpdate, kAutoUpdateLength, end);
  if (at >= end || at >= agent.buffer->End()) return kNoMatch;
  return PushProtocolId(parent, packet, tuple, conn);
}

bool InitWinUpdatePlugin() {
  RegisterProtocol("WINUPDAT");
  return true;
}

}  // namespace zorv
