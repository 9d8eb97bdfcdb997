// The sites plug-in on the test thread: the tables' shape, the rules it
// binds in the HTTP, TLS, RTMP and WebDAV stores of the test's own, what
// a request reaches through them, and their removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sites_inspector.h"
#include "stack_names.h"
#include "testkit/fake_web_parent.h"
#include "testkit/recording_tls_names.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

constexpr uint32_t kRtmpModule = 273;
constexpr uint32_t kWebdavModule = 278;

std::vector<const SiteRow*> Rows(const SiteRow* table) {
  std::vector<const SiteRow*> rows;
  for (const SiteRow* r = table; r->module; ++r) rows.push_back(r);
  return rows;
}

bool IsHostRule(const SiteRow& r) {
  return std::string(r.module) == "TLS" || (std::string(r.module) == "HTTP" && std::string(r.key) == "Host");
}

// "exact", "*." or "*x": the three shapes a host pattern may take.
std::string HostForm(const std::string& v) {
  const size_t stars = std::count(v.begin(), v.end(), '*');
  if (stars == 0) return "exact";
  if (stars == 1 && v.rfind("*.", 0) == 0) return "*.";
  if (stars == 1 && v[0] == '*') return "*x";
  return "other";
}

TEST(SiteTables, HostPatternsHaveOneOfThreeShapesAndNoValueRepeatsWithinAProtocol) {
  for (const SiteRow* table : {kSiteTableA, kSiteTableB}) {
    std::set<std::string> seen;
    for (const SiteRow* r : Rows(table)) {
      const std::string v = r->value;
      if (IsHostRule(*r) && !r->weak) {
        EXPECT_NE(HostForm(v), "other") << v;
        EXPECT_EQ(v.find_first_of(" /:"), std::string::npos) << v;
        for (char c : v) EXPECT_FALSE(c >= 'A' && c <= 'Z') << v;
      }
      EXPECT_LE(std::string(r->protocol).size(), 8u);
      EXPECT_TRUE(seen.insert(std::string(r->module) + "|" + r->key + "|" + v + "|" + r->protocol).second)
          << r->protocol << " " << v;
    }
  }
}

TEST(SiteTables, NoHostNamesTwoProtocols) {
  std::map<std::string, std::string> owner;
  for (const SiteRow* table : {kSiteTableA, kSiteTableB})
    for (const SiteRow* r : Rows(table)) {
      if (!IsHostRule(*r)) continue;
      auto [it, fresh] = owner.emplace(std::string(r->module) + "|" + r->value, r->protocol);
      EXPECT_TRUE(fresh || it->second == r->protocol) << r->value << ": " << it->second << " and " << r->protocol;
    }
}

TEST(SiteTables, TheRowsWithoutAHostAndTheWeakRows) {
  std::map<std::string, int> user_agents, weak;
  int content_types = 0, targets = 0, table_b_weak = 0;
  for (const SiteRow* r : Rows(kSiteTableA)) {
    const std::string key = r->key;
    if (std::string(r->module) == "HTTP" && key == "User-Agent") ++user_agents[r->protocol];
    content_types += key == "Content-Type";
    targets += key == "GET";
    if (r->weak) ++weak[r->protocol];
  }
  for (const SiteRow* r : Rows(kSiteTableB)) table_b_weak += r->weak;
  int agents = 0;
  for (const auto& [p, n] : user_agents) agents += n;
  EXPECT_EQ(agents, 37);
  EXPECT_EQ(user_agents["BSKYB"], 11);
  EXPECT_EQ(content_types, 5);
  EXPECT_EQ(targets, 4);
  EXPECT_EQ(weak, (std::map<std::string, int>{{"ACCWEATH", 3}, {"BSKYB", 12}, {"IPLAYER", 15}, {"ROKU", 1},
                                              {"SHRPOINT", 2}, {"VKONTAKT", 1}, {"WEIBO", 8}}));
  EXPECT_EQ(table_b_weak, 0);
}

// A normal Referer row names a page: "http://", a host with a dot, then
// the page's path; the host-free values are the weak rows' own.
TEST(SiteTables, NormalRefererRowsNameAPageByItsAddress) {
  int normal = 0;
  for (const SiteRow* r : Rows(kSiteTableA)) {
    if (std::string(r->module) != "HTTP" || std::string(r->key) != "Referer" || r->weak) continue;
    ++normal;
    const std::string v = r->value;
    ASSERT_EQ(v.rfind("http://", 0), 0u) << v;
    const size_t slash = v.find('/', 7);
    ASSERT_NE(slash, std::string::npos) << v;
    const std::string host = v.substr(7, slash - 7);
    EXPECT_NE(host.find('.'), std::string::npos) << v;
    EXPECT_EQ(host.find('*'), std::string::npos) << v;
  }
  EXPECT_GT(normal, 0);
}

// The plug-in bound against stores of the test's own, registered under the
// module names the tables name.
class SitesTest : public ::testing::Test {
 protected:
  SitesTest() {
    static const bool ready = RegisterProtocol("HTTP") && RegisterProtocol("TCP") && SitesInspector::InitPlugin() &&
                              InterfaceBroker::RegisterModule(kModuleHttp, "HTTP") &&
                              InterfaceBroker::RegisterModule(kModuleTls, "TLS") &&
                              InterfaceBroker::RegisterModule(kRtmpModule, "RTMP") &&
                              InterfaceBroker::RegisterModule(kWebdavModule, "WEBDAV");
    EXPECT_TRUE(ready);
  }
  ~SitesTest() override {
    Unbind();
    for (auto& [module, store] : stores_) InterfaceBroker::UnregisterInterface(module, kIfaceKeyValueRules, store.get());
    if (tls_published_) InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, &tls_);
  }

  void Publish(std::vector<uint32_t> modules) {
    for (uint32_t m : modules) {
      stores_[m] = new (kLocalPool) KeyValueRuleStore(SyncEventId::None);
      EXPECT_TRUE(InterfaceBroker::RegisterInterface(m, kIfaceKeyValueRules, stores_[m].get()));
    }
    tls_published_ = InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, &tls_);
    EXPECT_TRUE(tls_published_);
  }
  void Bind() {
    ASSERT_TRUE(PluginEntries<SitesInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<SitesInspector>::BindInstance());
    bound_ = true;
  }
  void Unbind() {
    if (bound_) PluginEntries<SitesInspector>::DestroyInstance();
    bound_ = false;
  }
  uint64_t Rules(uint32_t module) { return stores_.count(module) ? stores_[module]->RuleCount() : 0; }

  // The connection's list after the rules the request's headers reach ran
  // on it as the web parser runs them (one chain, in its order).
  std::string Named(const std::vector<std::pair<std::string, std::string>>& headers) {
    FakeWebParent parent;
    parent.protocol_id = GetProtocolId("HTTP");
    std::string text;
    for (const auto& h : headers) text += h.second;
    EXPECT_TRUE(parent.buffer.Append(text.data(), text.size()));
    InspectorChain chain;
    uint64_t at = 0;
    for (const auto& [name, value] : headers) {
      parent.headers.push_back({name, parent.Window(at, value.size())});
      stores_[kModuleHttp]->SetupRule(name.c_str(), value.data(), value.size(), chain);
      at += value.size();
    }
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    conn->app_stack.Push(GetProtocolId("TCP"), true);
    conn->app_stack.Push(parent.protocol_id, true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    ParentDpi::Handoff(&parent, chain, packet, tuple, conn);
    return ProtocolNames(conn->app_stack);
  }

  size_t RowsOf(const char* module) {
    size_t n = 0;
    for (const SiteRow* table : {kSiteTableA, kSiteTableB})
      for (const SiteRow* r : Rows(table)) n += std::string(r->module) == module;
    return n;
  }

  std::map<uint32_t, lyx::intrusive_ptr<KeyValueRuleStore>> stores_;
  RecordingTlsNames tls_;
  bool tls_published_ = false;
  bool bound_ = false;
};

TEST_F(SitesTest, EveryRowReachesItsStoreWithItsPriorityAndGoesAtTheEnd) {
  Publish({kModuleHttp, kRtmpModule, kWebdavModule});
  Bind();
  EXPECT_EQ(Rules(kModuleHttp), RowsOf("HTTP"));
  EXPECT_EQ(Rules(kRtmpModule), RowsOf("RTMP"));
  EXPECT_EQ(Rules(kWebdavModule), RowsOf("WEBDAV"));
  EXPECT_EQ(tls_.rules.size(), RowsOf("TLS"));
  std::map<int32_t, size_t> tls_priorities;
  for (const auto& r : tls_.rules) ++tls_priorities[r.priority];
  size_t table_b_tls = 0, table_a_tls = 0;
  for (const SiteRow* r : Rows(kSiteTableB)) table_b_tls += std::string(r->module) == "TLS";
  for (const SiteRow* r : Rows(kSiteTableA)) table_a_tls += std::string(r->module) == "TLS";
  EXPECT_EQ(tls_priorities[kPrioritySites], table_b_tls);
  EXPECT_EQ(tls_priorities[kPriorityDefault], table_a_tls);

  // One pusher per protocol with rows, shared by both tables' rules.
  std::set<std::string> protocols;
  for (const SiteRow* table : {kSiteTableA, kSiteTableB})
    for (const SiteRow* r : Rows(table)) protocols.insert(r->protocol);
  EXPECT_EQ(ThreadInstance<SitesInspector>()->PusherCount(), protocols.size());

  Unbind();
  EXPECT_EQ(Rules(kModuleHttp), 0u);
  EXPECT_EQ(Rules(kRtmpModule), 0u);
  EXPECT_EQ(Rules(kWebdavModule), 0u);
  EXPECT_TRUE(tls_.rules.empty());
}

TEST_F(SitesTest, WithoutRtmpAndWebdavOnlyTheirRowsAreMissing) {
  Publish({kModuleHttp});
  Bind();
  EXPECT_EQ(Rules(kModuleHttp), RowsOf("HTTP"));
  EXPECT_EQ(tls_.rules.size(), RowsOf("TLS"));
}

TEST_F(SitesTest, AProtocolOfBothTablesHasOnePusherAndOnlyItsTableBRulesCreditTheReferer) {
  Publish({kModuleHttp});
  Bind();
  HttpPusher* openx = ThreadInstance<SitesInspector>()->PusherFor("OPENX");
  ASSERT_NE(openx, nullptr);
  std::set<const void*> objects;
  size_t referer = 0, push = 0;
  for (const auto& r : tls_.rules) {
    if (r.callback.object() != openx) continue;
    objects.insert(r.callback.object());
    (r.callback == HttpPusher::RefererCallback(openx) ? referer : push)++;
  }
  EXPECT_EQ(objects.size(), 1u);
  EXPECT_GT(referer, 0u);
  EXPECT_GT(push, 0u);
}

TEST_F(SitesTest, WhatARequestReads) {
  Publish({kModuleHttp});
  Bind();
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers headers;
    const char* names;
  };
  const Case cases[] = {
      {{{"Host", "www.bbc.co.uk"}}, "TCP HTTP BBC"},
      {{{"Host", "bbc.co.uk"}}, "TCP HTTP BBC"},
      {{{"Host", "en.wikipedia.org"}}, "TCP HTTP WIKIPEDI"},
      {{{"Host", "bbc.co.uk.example.org"}}, "TCP HTTP"},
      // An advertising host with a Referer on a site: the network, then the site.
      {{{"Host", "ad.doubleclick.net"}, {"Referer", "http://www.bbc.co.uk/news/world"}}, "TCP HTTP DBLCLICK BBC"},
      {{{"Host", "ad.doubleclick.net"}, {"Referer", "http://www.ebay.com:8080/itm/1"}}, "TCP HTTP DBLCLICK EBAY"},
      {{{"Host", "ad.doubleclick.net"}, {"Referer", "https://www.bbc.co.uk/news"}}, "TCP HTTP DBLCLICK"},
      {{{"Host", "ad.doubleclick.net"}, {"Referer", "http://unknown.example/"}}, "TCP HTTP DBLCLICK"},
      // OPENX: its serving host credits the page, its company site does not.
      {{{"Host", "ox-d.openx.net"}, {"Referer", "http://www.ebay.com/"}}, "TCP HTTP OPENX EBAY"},
      {{{"Host", "www.openx.com"}, {"Referer", "http://www.ebay.com/"}}, "TCP HTTP OPENX"},
      // Two networks: the referring network is named, and the hand-off
      // stops there.
      {{{"Host", "ad.doubleclick.net"}, {"Referer", "http://ox-d.openx.net/w/1.0/afr"}}, "TCP HTTP DBLCLICK OPENX"},
      // Rows without a host.
      {{{"Host", "example.org"}, {"User-Agent", "SoundCloud/3.1 (Android)"}}, "TCP HTTP SOUNDCLD"},
      {{{"Host", "crl.example.org"}, {"Content-Type", "application/pkix-crl"}}, "TCP HTTP CR_LIST"},
      {{{"Host", "example.org"}, {"MicrosoftSharePointTeamServices", "15.0.0.4420"}}, "TCP HTTP SHRPOINT"},
      // A redirect to the file host's download servers.
      {{{"Host", "go.example.org"}, {"Location", "http://rs212.rapidshare.com/files/1/a.zip"}}, "TCP HTTP RAPSHARE"},
      // A weak row and a normal one of one request: the normal row names
      // it, and the weak iPlayer rows only requests no normal row claims.
      {{{"GET", "/iplayer/episode/b006m86d"}, {"Host", "www.bbc.co.uk"}}, "TCP HTTP BBC"},
      {{{"GET", "/iplayer/episode/b006m86d"}, {"Host", "media.example.net"}}, "TCP HTTP IPLAYER"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& h : c.headers) what += h.first + ": " + h.second + "; ";
    EXPECT_EQ(Named(c.headers), c.names) << what;
  }
}

}  // namespace
}  // namespace zorv::testing
