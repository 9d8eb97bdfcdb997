#include "proxy_inspector.h"

#include "framework/log.h"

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
    {"blockaway.net", 0},       {"*.blockaway.net", 0},
    {"guardster.com", 0},       {"*.guardster.com", 0},
    {"webproxy.stealthy.co", 0},
    {nullptr, 0},
};

namespace {

// The rows of the table as the service rule walkers see them: the Host
// header, and the server name for the flagged rows.
ServiceRow RowOf(const ProxyHost& row) {
  return ServiceRow{StoreHttp | (row.tls ? StoreTls : 0u), kHostKey, row.pattern, kPriorityDefault};
}

}  // namespace

void ProxyInspector::OnBind() {
  stores_ = FetchServiceRuleStores();
  if (!stores_.http && !stores_.tls) return;
  for (const ProxyHost* row = kProxyHosts; row->pattern; ++row) {
    ZORV_LOG_INFO(ZORV_PLACE("ProxyInspector::Initialize"), "Adding host: %s", row->pattern);
    AddServiceRow(RowOf(*row), Pusher(), stores_);
  }
}

void ProxyInspector::OnUnbind() {
  // The stores the broker still has: http or tls may have ended first.
  const ServiceRuleStores bound = StillPublished(stores_);
  for (const ProxyHost* row = kProxyHosts; row->pattern; ++row) RemoveServiceRow(RowOf(*row), Pusher(), bound);
  stores_ = {};
}

uint32_t ProxyInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }

}  // namespace zorv
