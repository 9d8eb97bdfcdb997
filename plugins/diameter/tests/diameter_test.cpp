// The diameter plug-in on the test thread, bound against an IP and port
// store of the test's own: the first message, the header and AVP walk
// across segments, and its limits.
#include <string>
#include <vector>

#include "testkit/attribute_subscriptions.h"
#include "testkit/port_rule_rig.h"
#include "diameter_inspector.h"
#include "diameter_wire.h"
#include "stack_names.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"

namespace zorv::testing {
namespace {

using diameter_wire::Avp;
using diameter_wire::Message;
using diameter_wire::U32;

constexpr uint32_t kHop = 0x11223344;

class DiameterTest : public ::testing::Test {
 protected:
  DiameterInspector* diameter() const { return rig_.own(); }

  // Subscribes the names; unless told otherwise the instance is unbound and
  // bound again.
  void Subscribe(std::initializer_list<const char*> names, bool rebind = true) {
    subscribed_.Add(names);
    if (!rebind) return;
    diameter()->ExitThread();
    diameter()->Initialize();
  }
  lyx::intrusive_ptr<Wire> Flow(bool metadata = true) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, DiameterInspector::kPort);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }

  PortRuleRig<DiameterInspector> rig_{&DiameterInspector::InitPlugin};
  AttributeSubscriptions subscribed_;
};

TEST_F(DiameterTest, OnlyAWholeRequestOpensTheConnection) {
  struct Case {
    const char* what;
    std::string first;
    bool diameter;
  };
  const Case cases[] = {
      {"a bare 20-byte request", Message(0x80, 280, ""), true},
      {"a request with AVPs", diameter_wire::CapabilitiesRequest(), true},
      {"a proxiable request", Message(0xC0, 280, ""), true},
      {"an answer", Message(0x00, 280, ""), false},
      {"a reserved flag", Message(0x90, 280, ""), false},
      {"a length that is no multiple of 4", Message(0x80, 280, "ab", kHop, 22), false},
      {"version 2", Message(0x80, 280, "", kHop, -1, 2), false},
      {"a length beyond the segment", Message(0x80, 280, std::string(16, 'x'), kHop, 40), false},
      {"a length short of the segment", Message(0x80, 280, std::string(16, 'x'), kHop, 32), false},
      {"19 bytes", Message(0x80, 280, "").substr(0, 19), false},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Flow(false);
    const uint32_t result = w->Send(0, c.first);
    if (c.diameter) EXPECT_EQ(result, kDone) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.diameter ? "IP TCP DIAMETER" : "IP TCP") << c.what;
  }
}

TEST_F(DiameterTest, TheRuleLeavesWithTheInstance) {
  EXPECT_EQ(rig_.ports->RuleCount(), 1u);
  PluginEntries<DiameterInspector>::DestroyInstance();
  EXPECT_EQ(rig_.ports->RuleCount(), 0u);
}

TEST_F(DiameterTest, TeardownAfterTheIpStoreEndedLeavesItAlone) {
  ExpectTeardownAfterTheStoreEnded<DiameterInspector>(rig_.ports.get(), 1u);
}

TEST_F(DiameterTest, HeaderFieldsAndSubscribedAvpsAreDispatched) {
  Subscribe({"diameter.command-code", "diameter.hop-by-hop-id", "diameter.origin-host", "diameter.result-code",
             "diameter.product-name"});
  EXPECT_EQ(diameter()->subscribed_avps(), 3u);
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, diameter_wire::CapabilitiesRequest()), kKeepAttributes);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP DIAMETER");
  w->Send(1, diameter_wire::CapabilitiesAnswer());
  EXPECT_EQ(ValuesOf(log, "diameter.command-code"), (std::vector<std::string>{std::string("\0\x01\x01", 3),
                                                                            std::string("\0\x01\x01", 3)}));
  EXPECT_EQ(ValuesOf(log, "diameter.hop-by-hop-id"), (std::vector<std::string>{U32(0x11223344), U32(0x11223344)}));
  // The vendor identifier is not part of the value.
  EXPECT_EQ(ValuesOf(log, "diameter.origin-host"),
            (std::vector<std::string>{"client.example.net", "aaa.example.net"}));
  EXPECT_EQ(ValuesOf(log, "diameter.product-name"), (std::vector<std::string>{"zorv-client", "zorv-server"}));
  EXPECT_EQ(ValuesOf(log, "diameter.result-code"), (std::vector<std::string>{U32(2001)}));
}

TEST_F(DiameterTest, MessagesSplitAcrossSegmentsAreWalkedOnceWhole) {
  Subscribe({"diameter.origin-host", "diameter.origin-realm", "diameter.result-code", "diameter.end-to-end-id"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, diameter_wire::CapabilitiesRequest()), kKeepAttributes);
  const std::string answer = diameter_wire::CapabilitiesAnswer();
  // The header in two pieces, then an AVP cut in its header and in its value.
  const size_t cuts[] = {7, 20 + 5, 20 + 12 + 14, answer.size()};
  size_t at = 0;
  std::vector<size_t> hosts_after;
  for (size_t cut : cuts) {
    w->Send(1, answer.substr(at, cut - at));
    at = cut;
    hosts_after.push_back(ValuesOf(log, "diameter.origin-host").size());
  }
  EXPECT_EQ(hosts_after, (std::vector<size_t>{1, 1, 1, 2}));
  EXPECT_EQ(ValuesOf(log, "diameter.origin-host").back(), "aaa.example.net");
  EXPECT_EQ(ValuesOf(log, "diameter.result-code"), (std::vector<std::string>{U32(2001)}));
  EXPECT_EQ(ValuesOf(log, "diameter.origin-realm"), (std::vector<std::string>{"example.net", "example.net"}));
  EXPECT_EQ(ValuesOf(log, "diameter.end-to-end-id").size(), 2u);
  // And the next message of the direction starts afresh.
  w->Send(1, Message(0x00, 280, Avp(264, "next.example.net")));
  EXPECT_EQ(ValuesOf(log, "diameter.origin-host").back(), "next.example.net");
}

TEST_F(DiameterTest, EachDirectionKeepsItsOwnPlaceInItsMessage) {
  Subscribe({"diameter.origin-host"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, Message(0x80, 280, Avp(264, "first.example.net")));
  const std::string request = Message(0x80, 280, Avp(264, "second.example.net"));
  w->Send(0, request.substr(0, 30));
  w->Send(1, Message(0x00, 280, Avp(264, "answer.example.net")));
  w->Send(0, request.substr(30));
  EXPECT_EQ(ValuesOf(log, "diameter.origin-host"),
            (std::vector<std::string>{"first.example.net", "answer.example.net", "second.example.net"}));
}

TEST_F(DiameterTest, BrokenLengthsEndTheWalk) {
  Subscribe({"diameter.origin-host", "diameter.session-id"});
  struct Case {
    const char* what;
    std::string second;  // the second message of direction 0
  };
  const Case cases[] = {
      {"an AVP of length 6", Message(0x80, 280, Avp(263, "s", 0, 0x40, 6) + Avp(264, "h"))},
      {"an AVP of length 0", Message(0x80, 280, Avp(263, "s", 0, 0x40, 0) + Avp(264, "h"))},
      {"a vendor AVP shorter than its header", Message(0x80, 280, Avp(263, "", 9, 0x80, 10) + Avp(264, "h"))},
      {"an AVP past its message", Message(0x80, 280, Avp(263, "s", 0, 0x40, 200)) + Avp(264, "h")},
      {"a message length below the header", Message(0x80, 280, Avp(264, "h"), kHop, 12)},
      {"a message length that is no multiple of 4", Message(0x80, 280, Avp(264, "h"), kHop, 30)},
      {"two messages in one segment", Message(0x80, 280, "") + Message(0x80, 280, Avp(264, "h"))},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = Flow();
    w->Send(0, Message(0x80, 280, ""));
    w->Send(0, c.second);
    // The walker is gone: later well-formed messages are not read either.
    w->Send(1, Message(0x00, 280, Avp(264, "later")));
    EXPECT_TRUE(ValuesOf(log, "diameter.origin-host").empty()) << c.what;
    EXPECT_TRUE(ValuesOf(log, "diameter.session-id").empty()) << c.what;
  }
}

// A segment that ends one message and starts the next: the message is
// walked to its end, then the walker stops (the next message is not read).
TEST_F(DiameterTest, AMessageSharingItsSegmentIsWalkedBeforeTheWalkerStops) {
  Subscribe({"diameter.result-code", "diameter.origin-host"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, Message(0x80, 280, ""));
  const std::string next = Message(0x80, 280, Avp(264, "next.example.net"));
  w->Send(1, Message(0x00, 280, Avp(268, U32(2001)) + Avp(264, "answer.example.net")) + next.substr(0, 24));
  EXPECT_EQ(ValuesOf(log, "diameter.result-code"), (std::vector<std::string>{U32(2001)}));
  EXPECT_EQ(ValuesOf(log, "diameter.origin-host"), (std::vector<std::string>{"answer.example.net"}));
  w->Send(1, next.substr(24));
  w->Send(1, Message(0x00, 280, Avp(268, U32(2002))));
  EXPECT_EQ(ValuesOf(log, "diameter.result-code").size(), 1u);
  EXPECT_EQ(ValuesOf(log, "diameter.origin-host").size(), 1u);
}

TEST_F(DiameterTest, ANewSubscriptionReachesAFollowedConnection) {
  Subscribe({"diameter.origin-host"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow();
  w->Send(0, Message(0x80, 280, Avp(264, "h") + Avp(268, U32(1))));
  EXPECT_TRUE(ValuesOf(log, "diameter.result-code").empty());
  Subscribe({"diameter.result-code"}, false);
  w->Send(1, Message(0x00, 280, Avp(264, "h") + Avp(268, U32(2001))));
  EXPECT_EQ(ValuesOf(log, "diameter.result-code"), (std::vector<std::string>{U32(2001)}));
}

TEST_F(DiameterTest, AConnectionRecognisedWithoutSubscribersIsNotFollowed) {
  lyx::intrusive_ptr<Wire> w = Flow();
  EXPECT_EQ(w->Send(0, Message(0x80, 280, Avp(264, "h"))), kDone);
  Subscribe({"diameter.origin-host"}, false);
  AttributeLog log;
  w->Send(1, Message(0x00, 280, Avp(264, "h")));
  EXPECT_TRUE(log.values.empty());
}

TEST_F(DiameterTest, WithoutTheMetadataFlagNothingIsDispatched) {
  Subscribe({"diameter.origin-host", "diameter.command-code"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(false);
  EXPECT_EQ(w->Send(0, diameter_wire::CapabilitiesRequest()), kDone);
  EXPECT_TRUE(log.values.empty());
}

}  // namespace
}  // namespace zorv::testing
