// The sites plug-in: names several hundred web sites and advertising,
// analytics and delivery networks by the rules of its two tables
// (site_table.h), loaded into the HTTP header, TLS name, RTMP and WebDAV
// stores.  Every rule's callback is the HttpPusher of its row's protocol,
// one per protocol and thread: table A rules push the site, table B rules
// push the network and then credit the request to the site its Referer
// names.  The plug-in inspects no payload itself.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/web/http_pusher.h"
#include "site_table.h"
#include "zorv/lyx/map.h"

namespace zorv {

class SitesInspector : public DeclaredPlugin<SitesInspector> {
 public:
  // Registers the protocol of every row, table A first.
  static bool OnInitPlugin();
  void OnBind();
  void OnUnbind();

  // Not reached by any rule of its own: kNoMatch.
  InspectFn Inspect;

  // The pusher of a protocol name, made on first use; null when the name
  // is not registered or memory runs out.
  HttpPusher* PusherFor(const char* protocol);
  uint64_t PusherCount() const { return pushers_.size(); }

 private:
  enum class Credit { kPushOnly, kReferer };
  void AddTableRules(const SiteRow* table, Credit credit);
  void RemoveTableRules(const SiteRow* table, Credit credit);

  lyx::map<int32_t, lyx::intrusive_ptr<HttpPusher>> pushers_;
};

}  // namespace zorv
