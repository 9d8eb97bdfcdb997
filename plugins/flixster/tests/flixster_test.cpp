// The flixster plug-in on the test thread, bound against an HTTP header
// store and a network-name registry of the test's own: the customer-id
// test of the partner hosts, the site rules, and the registration of the
// network name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flixster_inspector.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/inspector_chain.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

// Keeps names as the meebo plug-in would, refusing a second registration.
struct NetworkNames : IRegisterMeeboApp {
  bool Register(const char* name, int32_t id) override {
    for (const auto& e : entries)
      if (e.first == name) return false;
    entries.emplace_back(name, id);
    return true;
  }
  void Unregister(const char* name) override {
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->first == name) {
        entries.erase(it);
        return;
      }
  }
  std::vector<std::pair<std::string, int32_t>> entries;
};

class FlixsterTest : public ::testing::Test {
 protected:
  FlixsterTest() {
    static const bool ready = FlixsterInspector::InitPlugin();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(IRegisterMeeboApp::kModule, IRegisterMeeboApp::kInterface,
                                                   static_cast<IRegisterMeeboApp*>(&names_)));
    Bind();
  }
  ~FlixsterTest() override {
    PluginEntries<FlixsterInspector>::DestroyInstance();
    InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
    InterfaceBroker::UnregisterInterface(IRegisterMeeboApp::kModule, IRegisterMeeboApp::kInterface,
                                         static_cast<IRegisterMeeboApp*>(&names_));
  }
  static void Bind() {
    EXPECT_TRUE(PluginEntries<FlixsterInspector>::CreateInstance());
    EXPECT_TRUE(PluginEntries<FlixsterInspector>::BindInstance());
  }
  FlixsterInspector* own() const { return ThreadInstance<FlixsterInspector>(); }
  static bool HasId(const std::string& uri) {
    FlowBuffer b;
    EXPECT_TRUE(b.Append(uri.data(), uri.size()));
    return HasCustomerId(FlowString(&b, 0, uri.size()));
  }
  uint64_t Matches(const char* key, const std::string& value) {
    InspectorChain chain;
    http_->SetupRule(key, value.data(), value.size(), chain);
    return chain.size();
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  NetworkNames names_;
};

TEST_F(FlixsterTest, TheCustomerIdOfThePartnerHosts) {
  struct Case {
    const char* uri;
    bool ours;
  };
  const Case cases[] = {
      {"/video.aspx?customerid=300120&publishedid=1", true},
      {"/video.aspx?publishedid=1&CustomerId=300120", true},
      {"/player?c=300120", true},
      {"/player?x=1&c=300120&y=2", true},
      {"/video.aspx?customerid=3001201", false},          // a further digit
      {"/video.aspx?CUSTOMERID=300120", false},           // another case
      {"/video.aspx?xc=300120", false},                   // a longer name
      {"/video.aspx?other=300120&customerid=300120", false},  // only the first occurrence
      {"/video.aspx", false},
      {"=300120", false},                                 // no name
      {"c=300120", false},                                // no '?' or '&' before the name
      {"/x?c=30012", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasId(c.uri), c.ours) << c.uri;
}

TEST_F(FlixsterTest, TheSiteRules) {
  struct Case {
    const char* key;
    const char* value;
    bool claimed;
  };
  const Case cases[] = {
      {"Host", "www.flixster.com", true},
      {"Host", "www.flixster.co.uk", true},
      {"Host", "content6.flxst.com", true},
      {"Host", "flixster.example.com", false},
      {"Referer", "http://www.flixster.com", true},
      {"Referer", "http://www.flixster.com/movie/inception", true},
      {"Referer", "http://www.flixster.company/", false},
      {"Referer", "app:/FlixsterCollections.swf", true},
      {"Referer", "app:/FlixsterCollections.swf?x", false},
      {"Host", "www.internetvideoarchive.net", true},  // reaches the customer-id test
  };
  for (const Case& c : cases) EXPECT_EQ(Matches(c.key, c.value) != 0, c.claimed) << c.value;
  lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
  PktInfo packet(nullptr, 0, 0, nullptr);
  Tuple tuple;
  // Without a web parent the partner rule claims nothing.
  EXPECT_EQ(own()->MatchCustomerId(nullptr, packet, tuple, conn), kNoMatch);
  EXPECT_EQ(own()->Inspect(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(own()->Inspect(nullptr, packet, tuple, conn), kDone);
  int pushed = 0;
  for (int32_t id : conn->app_stack) pushed += id == own()->ProtocolId();
  EXPECT_EQ(pushed, 2);
}

TEST_F(FlixsterTest, TheNetworkNameIsRegisteredAndWithdrawn) {
  ASSERT_EQ(names_.entries.size(), 1u);
  EXPECT_EQ(names_.entries[0].first, "flixster");
  EXPECT_EQ(names_.entries[0].second, own()->ProtocolId());
  PluginEntries<FlixsterInspector>::DestroyInstance();
  EXPECT_TRUE(names_.entries.empty());
  EXPECT_EQ(http_->RuleCount(), 0u);
  // A name held by someone else is refused and left to its holder.
  names_.entries.emplace_back("flixster", 99);
  Bind();
  PluginEntries<FlixsterInspector>::DestroyInstance();
  ASSERT_EQ(names_.entries.size(), 1u);
  EXPECT_EQ(names_.entries[0].second, 99);
  names_.entries.clear();
  Bind();
}

}  // namespace
}  // namespace zorv::testing
