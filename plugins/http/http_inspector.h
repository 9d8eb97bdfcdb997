// The http plug-in's main class: recognises HTTP on TCP and UDP by its
// first start line, parses each connection with an HttpDpi, and offers the
// other plug-ins its header rule store (261, 8), its custom rules
// (261, 12, "customrule.HTTP", including "url" rules) and a way to add
// request methods (261, 16).
#pragma once

#include <cstdint>

#include "http_dpi.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/map.h"
#include "zorv/lyx/string.h"
#include "framework/plugin.h"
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
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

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

class HttpInspector : public WebInspector<HttpDpi>, public PluginImpl<HttpInspector>, public IExtendWebMethod {
 public:
  static constexpr const char* kMaxPersistKey = "http.maxpersist";
  static constexpr const char* kCustomRuleKey = "customrule.HTTP";
  static constexpr const char* kUrlAttribute = "http.request.url";

  HttpInspector();
  ~HttpInspector() override;

  bool InitThread();
  bool RegisterInterfaces();
  void Initialize();
  void ExitThread();

  uint16_t GetMemTag() const override { return 7; }

  // ICustomClassify: "url" rules go to the URL matchers, the rest to the
  // generic header rules.
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;
  // IExtendWebMethod.
  bool AddMethod(const char* name) override { return AddMethodCopy(name); }

  bool AddUrlRule(const lyx::string& host, const lyx::string& path, int32_t protocol_id);
  bool RemoveUrlRule(const lyx::string& host, const lyx::string& path, int32_t protocol_id);

  // The web attributes and the URL attribute of the calling thread.
  void RegisterAttributes();
  void UnregisterAttributes();

  void DispatchRequestUrl(Conn& conn, const WebMessage& message) const;
  bool MetadataWanted(Conn& conn) const;

  // The "http/*" ALPN rule of the TLS connections: names HTTP as the
  // protocol inside TLS and lets the other rules run (0x40).
  uint32_t OnAlpn(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  static bool ValidateMaxPersist(const char* key, const char* old_value, const char* new_value);

  uint32_t max_transactions() const { return max_transactions_; }
  int32_t tunnel_id() const { return tunnel_id_; }
  uint64_t url_matcher_count() const { return url_matchers_.size(); }

 private:
  static void OnSetting(void* object, const char* key, const char* previous, const char* value);

  uint32_t max_transactions_ = 1;
  int32_t url_attr_ = 0;
  int32_t tunnel_id_ = 0;
  lyx::map<lyx::string, lyx::intrusive_ptr<CustomUrlMatcher>> url_matchers_;
  IpPortRuleStore* port_rules_ = nullptr;
  tls::IRegisterTlsEvent* tls_rules_ = nullptr;
  bool listening_ = false;
};

bool InitHttpPlugin();

}  // namespace http
}  // namespace zorv
