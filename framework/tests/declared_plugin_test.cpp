// The declared plug-in shape: names registered once, port rules and event
// handlers installed at bind and withdrawn with the instance, identifiers
// claimed at initialisation.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "framework/declared_plugin.h"
#include "framework/packet_view.h"
#include "testkit/recogniser_test_support.h"
#include "zorv/sync_events.h"

namespace zorv::testing {
namespace {

constexpr SyncEventId kNoteEvent{4100};

class Declared : public DeclaredPlugin<Declared> {
 public:
  static constexpr const char* kProtocols[] = {"DECLONE", "DECLTWO"};
  enum : uint32_t { kOne, kTwo };
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 7777}, {kTransportUdp, 7778}};

  static bool OnInitPlugin() {
    ++plugin_inits;
    return true;
  }
  bool OnInitThread() {
    ++thread_inits;
    return true;
  }
  void OnBind() { bound_with_ids = protocol_id(kOne) != 0 && protocol_id(kTwo) != 0; }
  void OnUnbind() { ++unbinds; }

  // The second name for a payload that opens with "two", the first for
  // any other, refused when empty.
  InspectFn Inspect;

  void OnNote(const void* payload, uint32_t size) { notes += std::string(static_cast<const char*>(payload), size); }
  // The tables that name members come after them.
  static constexpr EventRow<Declared> kEvents[] = {{kNoteEvent, EventCall<&Declared::OnNote>}};

  static inline int plugin_inits = 0;
  static inline int thread_inits = 0;
  int unbinds = 0;
  bool bound_with_ids = false;
  std::string notes;
};

uint32_t Declared::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.size == 0) return Refuse(*conn);
  return Accept(*conn, v.Equals(0, "two", 3) ? kTwo : kOne);
}

TEST(DeclaredPlugin, NamesRegisterOnceAndTheirIdsAreLookedUpAtBind) {
  PortRuleRig<Declared> rig{&Declared::InitPlugin};
  EXPECT_EQ(Declared::plugin_inits, 1);
  EXPECT_EQ(Declared::thread_inits, 1);
  EXPECT_TRUE(rig.own()->bound_with_ids);
  EXPECT_EQ(rig.own()->protocol_id(Declared::kOne), GetProtocolId("DECLONE"));
  EXPECT_EQ(rig.own()->protocol_id(Declared::kTwo), GetProtocolId("DECLTWO"));
  EXPECT_EQ(rig.own()->protocol_id(kMaxDeclaredProtocols), 0);
}

TEST(DeclaredPlugin, PortRulesCallInspectAndLeaveWithTheInstance) {
  PortRuleRig<Declared> rig{&Declared::InitPlugin};
  lyx::intrusive_ptr<Wire> tcp = FlowTo(kTransportTcp, 7777);
  EXPECT_EQ(tcp->Send(0, "two of them"), StateAfter(kDone));
  EXPECT_EQ(ProtocolNames(tcp->app_stack), "IP TCP DECLTWO");
  lyx::intrusive_ptr<Wire> udp = FlowTo(kTransportUdp, 7778);
  EXPECT_EQ(udp->Send(0, "one"), StateAfter(kDone));
  EXPECT_EQ(ProtocolNames(udp->app_stack), "IP UDP DECLONE");
  EXPECT_EQ(FlowTo(kTransportTcp, 7778)->Send(0, "one"), StateAfter(kNoMatch));
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  Declared* own = rig.own();
  own->AddRef();
  PluginEntries<Declared>::DestroyInstance();
  EXPECT_EQ(own->unbinds, 1);
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
  own->Release();
}

// Rows that name their own member, and one that calls Inspect.
class MemberRows : public DeclaredPlugin<MemberRows> {
 public:
  static constexpr const char* kProtocols[] = {"DECLMEMB"};
  InspectFn Inspect;
  InspectFn OnUdp;
  static constexpr PortRule<MemberRows> kPortRules[] = {
      {kTransportTcp, 7790},
      {kTransportUdp, 7790, PortCall<&MemberRows::OnUdp>, kPriorityWeak},
  };
  int inspected = 0;
  int udp = 0;
};

uint32_t MemberRows::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  ++inspected;
  return conn ? Accept(*conn) : kNoMatch;
}
uint32_t MemberRows::OnUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  ++udp;
  return conn ? Accept(*conn) : kNoMatch;
}

TEST(DeclaredPlugin, PortRulesOfMembersCallTheirMemberAndLeaveWithTheInstance) {
  PortRuleRig<MemberRows> rig{&MemberRows::InitPlugin};
  EXPECT_EQ(rig.ports->RuleCount(), 2u);
  EXPECT_EQ(FlowTo(kTransportTcp, 7790)->Send(0, "x"), StateAfter(kDone));
  EXPECT_EQ(FlowTo(kTransportUdp, 7790)->Send(0, "x"), StateAfter(kDone));
  EXPECT_EQ(rig.own()->inspected, 1);
  EXPECT_EQ(rig.own()->udp, 1);
  PluginEntries<MemberRows>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
}

// First-data tests: the class's test for the rows that call Inspect, a
// row's own test, none for a member row that names none.
class TestedRows : public DeclaredPlugin<TestedRows> {
 public:
  static constexpr const char* kProtocols[] = {"DECLTEST"};
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(4);
  static constexpr FirstDataTest kOpensWithT = FirstDataTest{}.FirstBytes('t');
  InspectFn Inspect;
  InspectFn OnMember;
  static constexpr PortRule<TestedRows> kPortRules[] = {
      {kTransportTcp, 7791},
      {kTransportUdp, 7791, PortCall<&TestedRows::OnMember>},
      {kTransportUdp, 7792, {}, kPriorityDefault, &kOpensWithT},
      {kTransportTcp, 7792, PortCall<&TestedRows::OnMember>, kPriorityDefault, &kOpensWithT},
  };
  int inspected = 0;
  int member = 0;
};

uint32_t TestedRows::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  ++inspected;
  return conn ? Accept(*conn) : kNoMatch;
}
uint32_t TestedRows::OnMember(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  ++member;
  return conn ? Accept(*conn) : kNoMatch;
}

class PlainRows : public DeclaredPlugin<PlainRows> {
 public:
  static constexpr const char* kProtocols[] = {"DECLROW"};
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(4);
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 7793}};
  InspectFn Inspect;
  int inspected = 0;
};

uint32_t PlainRows::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  ++inspected;
  return conn ? Accept(*conn) : kNoMatch;
}

TEST(DeclaredPlugin, RowsCarryTheirFirstDataTests) {
  PortRuleRig<TestedRows> rig{&TestedRows::InitPlugin};
  TestedRows* own = rig.own();
  struct Case {
    uint8_t transport;
    uint16_t port;
    const char* data;
    bool named;
    int inspected;  // calls of Inspect and of the member so far
    int member;
  } cases[] = {
      {kTransportTcp, 7791, "abc", false, 0, 0},  // the class's test: 4 bytes at least
      {kTransportTcp, 7791, "abcd", true, 1, 0},
      {kTransportUdp, 7791, "a", true, 1, 1},      // a member row names none
      {kTransportUdp, 7792, "abcd", false, 1, 1},  // its own test, not the class's
      {kTransportUdp, 7792, "t", true, 2, 1},
      {kTransportTcp, 7792, "abcd", false, 2, 1},
      {kTransportTcp, 7792, "t", true, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + " " + c.data);
    lyx::intrusive_ptr<Wire> w = FlowTo(c.transport, c.port);
    w->Send(0, c.data);
    const std::string transport = c.transport == kTransportTcp ? "IP TCP" : "IP UDP";
    EXPECT_EQ(ProtocolNames(w->app_stack), c.named ? transport + " DECLTEST" : transport);
    EXPECT_EQ(own->inspected, c.inspected);
    EXPECT_EQ(own->member, c.member);
  }
}

TEST(DeclaredPlugin, PlainRowsTakeTheClasssFirstDataTest) {
  PortRuleRig<PlainRows> rig{&PlainRows::InitPlugin};
  FlowTo(kTransportUdp, 7793)->Send(0, "abc");
  EXPECT_EQ(rig.own()->inspected, 0);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 7793);
  w->Send(0, "abcd");
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP UDP DECLROW");
  EXPECT_EQ(rig.own()->inspected, 1);
}

TEST(DeclaredPlugin, EventHandlersRunOnTheInstanceAndGoWithIt) {
  EventDelivery delivery;
  {
    PortRuleRig<Declared> rig{&Declared::InitPlugin};
    ASSERT_TRUE(PostSyncEvent(kNoteEvent, "hello", 5));
    DeliverPendingEvents();
    EXPECT_EQ(rig.own()->notes, "hello");
  }
  // The slot was cleared with the instance: a later event reaches nobody.
  ASSERT_TRUE(PostSyncEvent(kNoteEvent, "late", 4));
  DeliverPendingEvents();
}

// A member the main class inherits, as a service rule's callback.
struct Pushers {
  uint32_t PushTwo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kKeepSubclass; }
};
struct Inheriting : Inspector, Pushers {
  InspectFn Inspect;
};
uint32_t Inheriting::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

TEST(DeclaredPlugin, AServiceRuleCallsAnInheritedMemberOnTheMainClass) {
  constexpr ServiceCallback<Inheriting> callback = ServiceCallOf<Inheriting, &Inheriting::PushTwo>;
  lyx::intrusive_ptr<Inheriting> owner(new (kLocalPool) Inheriting());
  const InspectorCallback call = service_rules_detail::CallbackOf(owner.get(), callback);
  PktInfo packet;
  Tuple tuple;
  lyx::intrusive_ptr<Conn> conn;
  EXPECT_EQ(call(nullptr, packet, tuple, conn), kKeepSubclass);
}

TEST(DeclaredPlugin, PushNamedPushesItsDeclaredNameUnlessItIsTheTop) {
  PortRuleRig<Declared> rig{&Declared::InitPlugin};
  constexpr ServiceCallback<Declared> callback = ServiceCallOf<Declared, &Declared::PushNamed<Declared::kTwo>>;
  const InspectorCallback call = service_rules_detail::CallbackOf(rig.own(), callback);
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 9999);
  lyx::intrusive_ptr<Conn> conn(w.get());
  PktInfo packet;
  Tuple tuple;
  EXPECT_EQ(call(nullptr, packet, tuple, conn), kDone);
  EXPECT_EQ(call(nullptr, packet, tuple, conn), kDone);
  int seen = 0;
  for (int32_t id : w->app_stack) seen += id == rig.own()->protocol_id(Declared::kTwo);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(w->app_stack.Current(), rig.own()->protocol_id(Declared::kTwo));
  lyx::intrusive_ptr<Conn> none;
  EXPECT_EQ(call(nullptr, packet, tuple, none), kDone);
}

TEST(DeclaredPlugin, ClaimsOutsideAPluginsInitialisationAreGranted) {
  EXPECT_TRUE(ClaimIdentifier(IdentifierKind::kSyncEvent, 4100));
  EXPECT_TRUE(ClaimIdentifier(IdentifierKind::kModule, 4100));
}

}  // namespace
}  // namespace zorv::testing
