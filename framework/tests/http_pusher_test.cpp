// The web-site pusher: the host it cuts out of a Referer, the push, and
// the hand-off of a request to the referring host's rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/module_ids.h"
#include "framework/web/http_pusher.h"
#include "stack_names.h"
#include "testkit/fake_web_parent.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/protocol.h"

namespace zorv::testing {
namespace {

// The host RefererHostRange cuts out of a text, or "-" for none.
std::string HostOf(const std::string& referer) {
  uint64_t begin = 0, end = 0;
  if (!RefererHostRange(referer.size(), [&referer](uint64_t i) { return referer[i]; }, begin, end)) return "-";
  EXPECT_LE(end, referer.size());
  return referer.substr(begin, end - begin);
}

TEST(RefererHost, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://www.example.com/page", "www.example.com"},
      {"http://www.example.com:8080/page", "www.example.com"},
      {"http://www.example.com:123456/page", "www.example.com"},  // six digits still in the window
      {"http://www.example.com:1234567/page", "www.example.com:1234567"},  // a port of seven: outside it
      {"http://www.example.com./page", "www.example.com"},
      {"http://www.example.com.", "www.example.com"},
      {"http://www.example.com", "www.example.com"},
      {"http://a", "a"},  // eight bytes: the one character is the host
      {"http://", "-"},
      {"http:/", "-"},
      {"http:///path", "-"},
      {"http://./", "-"},
      {"http://:80/", "-"},
      {"http://a:b:c/", "a"},  // the first ':' in the window ends the host
      {"http://user@host.example.org:81/", "user@host.example.org"},
      {"http://longer-host-name.example/x:1", "longer-host-name.example"},  // ':' after the '/' is path
  };
  for (const auto& [referer, host] : cases) EXPECT_EQ(HostOf(referer), host) << referer;
}

// Counts its calls and answers kNoMatch, so the walk goes on.
struct Counter : Inspector {
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    ++calls;
    return kNoMatch;
  }
  int calls = 0;
};

class HttpPusherTest : public ::testing::Test {
 protected:
  HttpPusherTest() {
    static const bool ready = RegisterProtocol("TCP") && RegisterProtocol("HTTP") && RegisterProtocol("SSL") &&
                              RegisterProtocol("ADNET") && RegisterProtocol("ADNET2") && RegisterProtocol("SITE");
    EXPECT_TRUE(ready);
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
    site_ = new (kLocalPool) HttpPusher(GetProtocolId("SITE"));
    network_ = new (kLocalPool) HttpPusher(GetProtocolId("ADNET"));
    other_network_ = new (kLocalPool) HttpPusher(GetProtocolId("ADNET2"));
    Add("*.site.example", InspectorCallback(site_.get()), kPriorityDefault);
    Add("*.adnet.example", HttpPusher::RefererCallback(network_.get()), kPrioritySites);
    Add("*.adnet2.example", HttpPusher::RefererCallback(other_network_.get()), kPrioritySites);
  }
  ~HttpPusherTest() override { InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()); }

  void Add(const char* host, InspectorCallback callback, Priority priority) {
    EXPECT_TRUE(http_->AddRule("Host", host, std::move(callback), priority, SyncEventId::None, 0, kExpiryFixed));
  }

  // Runs `callback` on a connection whose list holds `stack`, delivered by
  // a parent of protocol `parent` with the Referer `referer` (none when
  // empty); the list afterwards.
  std::string Run(const InspectorCallback& callback, const std::string& referer, const char* parent = "HTTP",
                  const std::vector<const char*>& stack = {"TCP", "HTTP"}) {
    FakeWebParent web;
    web.protocol_id = GetProtocolId(parent);
    EXPECT_TRUE(web.buffer.Append(referer.data(), referer.size()));
    if (!referer.empty()) web.headers.push_back({"Referer", web.Window(0, referer.size())});
    lyx::intrusive_ptr<Conn> conn(new (kLocalPool) Conn());
    for (const char* name : stack) conn->app_stack.Push(GetProtocolId(name), true);
    PktInfo packet(nullptr, 0, 0, nullptr);
    Tuple tuple;
    EXPECT_EQ(callback(&web, packet, tuple, conn), kDone);
    return ProtocolNames(conn->app_stack);
  }

  lyx::intrusive_ptr<KeyValueRuleStore> http_{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
  lyx::intrusive_ptr<HttpPusher> site_, network_, other_network_;
};

TEST_F(HttpPusherTest, WhatTheTwoMembersPush) {
  const InspectorCallback push(network_.get());
  const InspectorCallback credit = HttpPusher::RefererCallback(network_.get());
  struct Case {
    const InspectorCallback* callback;
    std::string referer;
    const char* parent;
    std::vector<const char*> stack;
    const char* names;
  };
  const Case cases[] = {
      {&push, "http://www.site.example/", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET"},
      {&credit, "http://www.site.example/", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET SITE"},
      {&credit, "http://www.site.example:8080/a", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET SITE"},
      {&credit, "http://www.site.example./a", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET SITE"},
      {&credit, "https://www.site.example/", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET"},
      {&credit, "HTTP://www.site.example/", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET"},
      {&credit, "http://www.site.example:1234567/", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET"},
      {&credit, "http://x", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET"},
      {&credit, "", "HTTP", {"TCP", "HTTP"}, "TCP HTTP ADNET"},
      // Delivered by TLS: the push alone.
      {&credit, "http://www.site.example/", "SSL", {"TCP", "SSL"}, "TCP SSL ADNET"},
      // The network is on top already: nothing, not even the hand-off.
      {&credit, "http://www.site.example/", "HTTP", {"TCP", "HTTP", "ADNET"}, "TCP HTTP ADNET"},
      {&push, "", "HTTP", {"TCP", "HTTP", "ADNET"}, "TCP HTTP ADNET"},
      // On top of a stack that holds it lower down: pushed again.
      {&push, "", "HTTP", {"TCP", "ADNET", "HTTP"}, "TCP ADNET HTTP ADNET"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(*c.callback, c.referer, c.parent, c.stack), c.names) << c.referer << " via " << c.parent;
}

TEST_F(HttpPusherTest, WithoutTheHeaderStoreOnlyThePush) {
  InterfaceBroker::UnregisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get());
  EXPECT_EQ(Run(HttpPusher::RefererCallback(network_.get()), "http://www.site.example/"), "TCP HTTP ADNET");
  EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleHttp, kIfaceKeyValueRules, http_.get()));
}

TEST_F(HttpPusherTest, ACustomRuleForTheReferringHostOverridesItsOtherRules) {
  lyx::intrusive_ptr<HttpPusher> custom = new (kLocalPool) HttpPusher(GetProtocolId("ADNET2"));
  Add("www.site.example", InspectorCallback(custom.get()), kPriorityCustom);
  EXPECT_EQ(Run(HttpPusher::RefererCallback(network_.get()), "http://www.site.example/"), "TCP HTTP ADNET ADNET2");
}

// A network whose page refers to another network whose own rule credits
// the Referer again: the hand-off made from inside the first hand-off is
// not made, so networks that refer to each other cannot recurse.
TEST_F(HttpPusherTest, NoHandOffFromInsideAHandOff) {
  lyx::intrusive_ptr<Counter> counter = new (kLocalPool) Counter();
  Add("*.adnet2.example", InspectorCallback(counter.get()), kPriorityDefault);
  EXPECT_EQ(Run(HttpPusher::RefererCallback(network_.get()), "http://ads.adnet2.example/frame"),
            "TCP HTTP ADNET ADNET2");
  // The counter ran in the first hand-off only: ADNET2's own hand-off,
  // which would reach it again, was not made.
  EXPECT_EQ(counter->calls, 1);
  // Outside a hand-off, the same rule credits again.
  EXPECT_EQ(Run(HttpPusher::RefererCallback(other_network_.get()), "http://ads.adnet2.example/frame",
                "HTTP", {"TCP", "HTTP", "ADNET"}),
            "TCP HTTP ADNET ADNET2");
  EXPECT_EQ(counter->calls, 2);
}

}  // namespace
}  // namespace zorv::testing
