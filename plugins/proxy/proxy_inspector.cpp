#include "proxy_inspector.h"

#include "zorv/broker.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kHostKey = "Host";

}  // namespace

const ProxyHost kProxyHosts[] = {
    {"hidemyass.com", 1},       {"*.hidemyass.com", 1},
    {"kproxy.com", 0},          {"*.kproxy.com", 0},
    {"proxysite.com", 0},       {"*.proxysite.com", 0},
    {"hide.me", 0},             {"*.hide.me", 0},
    {"croxyproxy.com", 0},      {"*.croxyproxy.com", 0},
    {"4everproxy.com", 0},      {"*.4everproxy.com", 0},
    {"proxyium.com", 0},        {"*.proxyium.com", 0},
    {"filterbypass.me", 0},     {"*.filterbypass.me", 0},
    {"megaproxy.com", 0},       {"*.megaproxy.com", 0},
    {"anonymouse.org", 0},      {"*.anonymouse.org", 0},
    {"zend2.com", 0},           {"*.zend2.com", 0},
    {"proxfree.com", 0},        {"*.proxfree.com", 0},
    {"hidester.com", 0},        {"*.hidester.com", 0},
    {"whoer.net", 0},           {"*.whoer.net", 0},
    {"vpnbook.com", 0},         {"*.vpnbook.com", 0},
    {"unblock-websites.com", 0}, {"*.unblock-websites.com", 0},
    {"newipnow.com", 0},        {"*.newipnow.com", 0},
    {"sitenable.com", 0},       {"*.sitenable.com", 0},
    {"boomproxy.com", 0},       {"*.boomproxy.com", 0},
    {"proxyfor.eu", 0},         {"*.proxyfor.eu", 0},
    {"hidemy.name", 0},         {"*.hidemy.name", 0},
    {"ninjacloak.com", 0},      {"*.ninjacloak.com", 0},
    {"anonymizer.com", 0},      {"*.anonymizer.com", 0},
    {"proxy.org", 0},           {"*.proxy.org", 0},
    {"webproxy.to", 0},         {"*.webproxy.to", 0},
    {"genmirror.com", 0},       {"*.genmirror.com", 0},
    {"vtunnel.com", 0},         {"*.vtunnel.com", 0},
    {"proxify.com", 0},         {"*.proxify.com", 0},
    {"guardster.com", 0},       {"*.guardster.com", 0},
    {"webproxy.stealthy.co", 0},
    {nullptr, 0},
};

void ProxyInspector::Initialize() {
  privax_id_ = GetProtocolId("PRIVAX");
  rules_ = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules);
  tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  if (!rules_ && !tls_rules_) return;
  for (const ProxyHost* row = kProxyHosts; row->pattern; ++row) {
    ZORV_LOG_INFO(ZORV_PLACE("ProxyInspector::Initialize"), "Adding host: %s", row->pattern);
    if (rules_) rules_->AddRule(kHostKey, row->pattern, Pusher(), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    if (row->tls && tls_rules_)
      tls_rules_->AddHostRule(row->pattern, Pusher(), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  }
}

void ProxyInspector::ExitThread() {
  // The registry the broker still has: tls may have ended first.
  if (tls_rules_) tls_rules_ = InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
  for (const ProxyHost* row = kProxyHosts; row->pattern; ++row) {
    if (rules_) rules_->RemoveRule(kHostKey, row->pattern, Pusher());
    if (row->tls && tls_rules_) tls_rules_->RemoveHostRule(row->pattern, Pusher());
  }
  rules_.reset();
  tls_rules_ = nullptr;
}

bool InitProxyPlugin() {
  RegisterProtocol("PRIVAX");
  return true;
}

}  // namespace zorv
