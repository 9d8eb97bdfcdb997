// The http plug-in's main class: recognises HTTP on TCP and UDP by its
// first start line, parses each connection with an HttpDpi, and offers the
// other plug-ins its header rule store (kModuleHttp, kIfaceKeyValueRules),
// its custom rules (kModuleHttp, kIfaceCustomClassify, "customrule.HTTP",
// including "url" rules) and a way to add request methods (kModuleHttp,
// IExtendWebMethod::kInterface).
#pragma once

#include <cstdint>

#include "http_dpi.h"
#include "http_ids.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"
#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "framework/tls/register_tls_event.h"
#include "framework/web/extend_web_method.h"
#include "framework/web/web_inspector.h"

namespace zorv {
namespace http {

// The custom "url" rules of one host: paths (exact, or a prefix ending in
// '*') sorted longest first, exact before prefix, each with the protocol
// it names.  Hooked into the header rule store by a rule on the host.
class CustomUrlMatcher : public Inspector {
 public:
  struct Path {
    int32_t protocol_id = 0;
    int32_t key = 0;  // 2 x bytes compared, + 1 for an exact path
    lyx::string path;
  };

  explicit CustomUrlMatcher(const lyx::string& host) : host_(host) {}
  bool AddPath(const lyx::string& path, int32_t protocol_id);
  bool RemovePath(const lyx::string& path, int32_t protocol_id);
  // Pushes the protocol of the first path the request's URI matches.
  InspectFn Inspect;

  bool empty() const { return paths_.empty(); }
  const lyx::list<Path>& paths() const { return paths_; }
  const lyx::string& host() const { return host_; }

 private:
  lyx::list<Path> paths_;
  lyx::string host_;
};

// "http://host/path", "host/path" or "host": false unless both parts are
// found (a text without '/' gets the path "/", or "/*" when it ends in '*').
bool SplitUrl(const char* text, lyx::string& host, lyx::string& path);

class HttpInspector : public DeclaredPlugin<HttpInspector, WebInspector<HttpDpi>>, public IExtendWebMethod {
 public:
  static constexpr const char* kMaxPersistKey = "http.maxpersist";
  static constexpr const char* kCustomRuleKey = "customrule.HTTP";
  static constexpr const char* kUrlAttribute = "http.request.url";

  static constexpr const char* kProtocols[] = {"HTTP", "HTTPTNNL"};
  enum : uint32_t { kHttp, kTunnel };
  static constexpr uint32_t kModule = kModuleHttp;
  static constexpr const char* kModuleName = "HTTP";
  // The header rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kHttpRulesEvent};
  // What the first call refuses at once: a first line can only open with a
  // blank (skipped), a method of the list or "HTTP/" of a status line, and
  // every method the list takes begins with a capital (AddMethod).  The
  // refusal also gives up the name HTTP where the port table gave it (80
  // and 8080): those ports' own rows carry no test, so their connections
  // are always called.
  static constexpr FirstDataTest kAnyPortFirstTest =
      FirstDataTest::Sizes(0).FirstBytes('\t', '\n', '\r', ' ').AlsoFirstBytes('A', 'Z');
  // Port 0 is any port: every TCP and UDP connection's first line is looked
  // at.  On UDP, HTTP-formatted messages mostly belong to a protocol of
  // their own port (SSDP on 1900), so the any-port rule comes after the
  // port rules of the usual priority.
  static constexpr PortRule<HttpInspector> kPortRules[] = {
      {kTransportTcp, 80},
      {kTransportTcp, 8080},
      {kTransportTcp, 0, {}, kPriorityDefault, &kAnyPortFirstTest},
      {kTransportUdp, 80, {}, kPrioritySites},
      {kTransportUdp, 8080, {}, kPrioritySites},
      {kTransportUdp, 0, {}, kPrioritySites, &kAnyPortFirstTest},
  };

  HttpInspector();
  ~HttpInspector() override;

  // The configuration's default and validators, the web attributes and
  // the URL attribute.
  static bool OnInitPlugin();
  // The max-persist listener, the rule store and the web parser's name.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The bind runs under the plug-in's memory sub-tag.
  void Initialize();
  // The ALPN rule and the attributes.
  void OnBind();
  void OnUnbind();

  uint16_t GetMemTag() const override { return 7; }

  // ICustomClassify: "url" rules go to the URL matchers, the rest to the
  // generic header rules.
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;
  // IExtendWebMethod: false, and nothing added, for a name that does not
  // begin with a capital (the any-port rules' first-data test).
  bool AddMethod(const char* name) override;

  bool AddUrlRule(const lyx::string& host, const lyx::string& path, int32_t protocol_id);
  bool RemoveUrlRule(const lyx::string& host, const lyx::string& path, int32_t protocol_id);

  // The web attributes and the URL attribute of the calling thread.
  void RegisterAttributes();
  void UnregisterAttributes();

  void DispatchRequestUrl(Conn& conn, const WebMessage& message) const;
  bool MetadataWanted(Conn& conn) const;

  // The "http/*" ALPN rule of the TLS connections: names HTTP as the
  // protocol inside TLS and lets the other rules run (kNoMatch).
  InspectFn OnAlpn;

  static bool ValidateMaxPersist(const char* key, const char* old_value, const char* new_value);

  uint32_t max_transactions() const { return max_transactions_; }
  int32_t tunnel_id() const { return protocol_id(kTunnel); }
  uint64_t url_matcher_count() const { return url_matchers_.size(); }

 private:
  static void OnSetting(void* object, const char* key, const char* previous, const char* value);

  uint32_t max_transactions_ = 1;
  int32_t url_attr_ = 0;
  lyx::map<lyx::string, lyx::intrusive_ptr<CustomUrlMatcher>> url_matchers_;
  tls::IRegisterTlsEvent* tls_rules_ = nullptr;
  bool listening_ = false;
};

}  // namespace http
}  // namespace zorv
