// The viber plug-in on the test thread: the TCP framing, the UDP message
// scores and the flow decisions, and the share site's download redirects
// learnt as Host rules through the real http plug-in.
#include <gtest/gtest.h>

#include <string>

#include "testkit/event_delivery.h"
#include "testkit/first_call_rig.h"
#include "testkit/port_rule_rig.h"
#include "testkit/http_rig.h"
#include "zorv/host_services.h"
#include "stack_names.h"
#include "viber_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A datagram of `size` bytes with the type at offset 2, the sub-type at 4
// and a port at `port_at` (0: none).
std::string Datagram(uint16_t type, uint64_t size, uint16_t sub = 0, uint64_t port_at = 0, uint16_t port = 0) {
  std::string d(size, '\x11');
  if (size >= 6) {
    d.replace(2, 2, Le16(type));
    d.replace(4, 2, Le16(sub));
  }
  if (port_at && port_at + 2 <= size) d.replace(port_at, 2, Le16(port));
  return d;
}

TEST(ViberFraming, LengthZerosAndMark) {
  const std::string good = std::string("\x0c\x00\x00\x00\x00\x00\xfc\xff", 8) + "abcd";
  struct Case {
    const char* what;
    std::string data;
    bool viber;
  } const cases[] = {
      {"12 bytes, length 12", good, true},
      {"13 bytes, length 12", good + "x", false},
      {"11 bytes", std::string("\x0b\x00\x00\x00\x00\x00\xfc\xff", 8) + "abc", false},
      {"byte 3 set", std::string("\x0c\x00\x00\x01\x00\x00\xfc\xff", 8) + "abcd", false},
      {"field 4 set", std::string("\x0c\x00\x00\x00\x01\x00\xfc\xff", 8) + "abcd", false},
      {"other mark", std::string("\x0c\x00\x00\x00\x00\x00\xfd\xff", 8) + "abcd", false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.data.data(), c.data.size()));
    EXPECT_EQ(IsViberFraming(b), c.viber) << c.what;
  }
}

TEST(ViberDatagram, ScoresByTypeSizeAndPort) {
  Tuple t;
  t.sport = 40000;
  t.dport = 5243;
  struct Case {
    const char* what;
    std::string data;
    ViberScore score;
  } const cases[] = {
      {"11 bytes", Datagram(3, 11), kViberNot},
      {"type 3 of 12", Datagram(3, 12), kViberExact},
      {"type 3 of 13", Datagram(3, 13), kViberNot},
      {"type 9 of 12", Datagram(9, 12), kViberExact},
      {"type 2 of 36", Datagram(2, 36), kViberExact},
      {"type 6 of 21", Datagram(6, 21), kViberExact},
      {"type 10 of 44", Datagram(10, 44), kViberExact},
      {"type 11 of 20", Datagram(11, 20), kViberExact},
      {"type 1 of 46", Datagram(1, 46), kViberExact},
      {"type 1 echoing the source port", Datagram(1, 30, 2, 22, 40000), kViberPortEcho},
      {"type 1, sub-type 3", Datagram(1, 30, 3, 22, 40000), kViberNot},
      {"type 12 echoing the destination port", Datagram(12, 20, 4, 18, 5243), kViberPortEcho},
      {"type 12, sub-type 5", Datagram(12, 20, 5, 18, 5243), kViberNot},
      {"type 12 of 28, other port", Datagram(12, 28, 1, 18, 1), kViberExact},
      {"type 5", Datagram(5, 12), kViberNot},
      {"type 0x0180", Datagram(0x0180, 40), kViberPlausible},
      {"type 0x0181", Datagram(0x0181, 40), kViberNot},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.data.data(), c.data.size()));
    EXPECT_EQ(ClassifyViberDatagram(b, 0, t), c.score) << c.what;
  }
}

TEST(ViberLocation, OnlyAPlainHttpHostAndAPath) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* path;
  } const cases[] = {
      {"http://dl.example.net/files/a.apk?x=1", true, "dl.example.net", "/files/a.apk?x=1"},
      {"http://10.1.2.3:8080/a", true, "10.1.2.3:8080", "/a"},
      {"http://dl.example.net", false, "", ""},
      {"http:///a", false, "", ""},
      {"https://dl.example.net/a", false, "", ""},
      {"/relative/path", false, "", ""},
      {"http://*/a", false, "", ""},
      {"http://*.example.net/a", false, "", ""},
      // Anything else is a host as it stands.
      {"http://dl.exa mple.net/a", true, "dl.exa mple.net", "/a"},
      {"http://[2001:db8::1]:81/a", true, "[2001:db8::1]:81", "/a"},
      {"http://user@dl.example.net/a", true, "user@dl.example.net", "/a"},
  };
  for (const Case& c : cases) {
    lyx::string host;
    lyx::string path;
    const std::string text = c.text;
    EXPECT_EQ(SplitDownloadLocation(text.data(), text.size(), &host, &path), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_STREQ(host.c_str(), c.host) << c.text;
    EXPECT_STREQ(path.c_str(), c.path) << c.text;
  }
}

class ViberUdpTest : public ::testing::Test {
 protected:
  // The results of the datagrams sent on one UDP flow, in turn.
  std::vector<uint32_t> Results(const std::vector<std::pair<uint8_t, std::string>>& datagrams) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportUdp, 5243);
    std::vector<uint32_t> out;
    for (const auto& d : datagrams) out.push_back(w->Send(d.first, d.second) & (kMoreData | kNoMatch | kDone));
    last_ = w;
    return out;
  }
  bool LastIsViber() const { return last_->app_stack.Contains(rig_.own()->viber_id()); }

  EventDelivery delivery_;
  PortRuleRig<ViberInspector> rig_{&ViberInspector::InitPlugin};
  lyx::intrusive_ptr<Wire> last_;
};

TEST_F(ViberUdpTest, TwoExactMessagesNameTheFlow) {
  Results({{0, Datagram(3, 12)}, {1, Datagram(9, 12)}});
  EXPECT_TRUE(LastIsViber());
  EXPECT_EQ(last_->app_stack.Current(), rig_.own()->viber_id());
}

TEST_F(ViberUdpTest, OneExactThenAPlausibleMessage) {
  Results({{0, Datagram(1, 46)}, {1, Datagram(0x0180, 30)}});
  EXPECT_TRUE(LastIsViber());
}

TEST_F(ViberUdpTest, PortEchoNamesAtOnce) {
  Results({{0, Datagram(12, 20, 4, 18, 5243)}});
  EXPECT_TRUE(LastIsViber());
}

TEST_F(ViberUdpTest, FivePlausibleDatagramsAreGivenUp) {
  std::vector<std::pair<uint8_t, std::string>> d;
  for (int i = 0; i < 6; ++i) d.push_back({static_cast<uint8_t>(i & 1), Datagram(0x0280, 30)});
  Results(d);
  EXPECT_FALSE(LastIsViber());
  // Four kept the flow, the fifth ended it: the sixth reaches nobody.
  EXPECT_EQ(rig_.own()->ConnectionCount(), 0u);
}

TEST_F(ViberUdpTest, OtherTypesAreNotAccepted) {
  Results({{0, Datagram(5, 12)}, {1, Datagram(3, 12)}, {0, Datagram(3, 12)}});
  EXPECT_FALSE(LastIsViber());
  EXPECT_EQ(rig_.own()->ConnectionCount(), 0u);
}

TEST_F(ViberUdpTest, TcpFramingFromTheClientOnly) {
  const std::string hello = std::string("\x0c\x00\x00\x00\x00\x00\xfc\xff", 8) + "abcd";
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 5242);
  w->Send(0, hello);
  EXPECT_TRUE(w->app_stack.Contains(rig_.own()->viber_id()));
  lyx::intrusive_ptr<Wire> server_first = FlowTo(kTransportTcp, 5242);
  server_first->Send(1, hello);
  EXPECT_FALSE(server_first->app_stack.Contains(rig_.own()->viber_id()));
}

TEST_F(ViberUdpTest, TeardownRemovesThePortRules) {
  EXPECT_EQ(rig_.ports->RuleCount(), 6u);
  ExpectTeardownAfterTheStoreEnded<ViberInspector>(rig_.ports.get(), 6);
}

class ViberWebTest : public ::testing::Test {
 protected:
  std::string Request(lyx::intrusive_ptr<Wire>& w, const std::string& host, const std::string& uri) {
    w = rig.Connect();
    w->Send(0, "GET " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    return ProtocolNames(w->app_stack);
  }
  uint64_t HostRules() const { return rig.HeaderRules()->RuleCount(); }

  EventDelivery delivery;
  HttpRig<ViberInspector> rig{&ViberInspector::InitPlugin};
};

TEST_F(ViberWebTest, DownloadRedirectTeachesItsHostForItsPath) {
  const uint64_t before = HostRules();
  lyx::intrusive_ptr<Wire> w;
  EXPECT_EQ(Request(w, "share.viber.com", "/download.php?id=7"), "TCP HTTP VIBER");
  w->Send(1, "HTTP/1.1 302 Found\r\nLocation: http://dl.example.net/files/7.jpg\r\nContent-Length: 0\r\n\r\n");
  DeliverPendingEvents();
  EXPECT_EQ(HostRules(), before + 1);

  lyx::intrusive_ptr<Wire> other;
  EXPECT_EQ(Request(other, "dl.example.net", "/index.html"), "TCP HTTP");
  // The learnt rule serves one request: learn it again for the path.
  EXPECT_EQ(Request(w, "share.viber.com", "/download.php?id=7"), "TCP HTTP VIBER");
  w->Send(1, "HTTP/1.1 302 Found\r\nLocation: http://dl.example.net/files/7.jpg\r\nContent-Length: 0\r\n\r\n");
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> file;
  EXPECT_EQ(Request(file, "dl.example.net", "/files/7.jpg"), "TCP HTTP VIBER");
}

TEST_F(ViberWebTest, NoWatchWithoutTheDownloadPathOrFollowing) {
  const uint64_t before = HostRules();
  lyx::intrusive_ptr<Wire> w;
  EXPECT_EQ(Request(w, "share.viber.com", "/download.ph"), "TCP HTTP VIBER");
  w->Send(1, "HTTP/1.1 302 Found\r\nLocation: http://dl.example.net/a\r\nContent-Length: 0\r\n\r\n");
  lyx::intrusive_ptr<Wire> unfollowed = rig.Connect();
  unfollowed->flags &= ~ConnFlags::Follow;
  unfollowed->Send(0, "GET /download.php HTTP/1.1\r\nHost: share.viber.com\r\n\r\n");
  unfollowed->Send(1, "HTTP/1.1 302 Found\r\nLocation: http://dl.example.net/a\r\nContent-Length: 0\r\n\r\n");
  DeliverPendingEvents();
  EXPECT_EQ(HostRules(), before);
}

TEST_F(ViberWebTest, EventTextsThatAreNotALiteralTargetAreDropped) {
  const uint64_t before = HostRules();
  ViberInspector* viber = rig.own();
  const char unterminated[] = {'h', 't', 't', 'p', ':', '/', '/', 'a', '/', 'b'};
  viber->OnSyncEvent(unterminated, sizeof unterminated);
  const char wildcard[] = "http://*/b";
  viber->OnSyncEvent(wildcard, sizeof wildcard);
  const char no_path[] = "http://dl.example.net";
  viber->OnSyncEvent(no_path, sizeof no_path);
  const char secure[] = "https://dl.example.net/a";
  viber->OnSyncEvent(secure, sizeof secure);
  viber->OnSyncEvent(nullptr, 0);
  EXPECT_EQ(HostRules(), before);
  const char good[] = "http://dl.example.net/a";
  viber->OnSyncEvent(good, sizeof good);
  EXPECT_EQ(HostRules(), before + 1);
}

TEST_F(ViberWebTest, UserAgentAndServiceHosts) {
  lyx::intrusive_ptr<Wire> w;
  EXPECT_EQ(Request(w, "www.viber.com", "/"), "TCP HTTP VIBER");
  EXPECT_EQ(Request(w, "viber.com", "/"), "TCP HTTP VIBER");
  EXPECT_EQ(Request(w, "viber.com.example.org", "/"), "TCP HTTP");
  w = rig.Connect();
  w->Send(0, "GET /x HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Viber/5.2\r\n\r\n");
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP HTTP VIBER");
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// Wherever a rule's first-data test refuses, the first call answers no
// match and leaves nothing behind; the bodies are real messages of each
// kind with their first byte and size swept.
TEST(ViberFirstData, RefusedFirstDataIsNoMatch) {
  EventDelivery delivery;
  FirstCallRig<ViberInspector> rig{&ViberInspector::InitPlugin};
  FirstDataSweep udp;
  udp.bodies = {Datagram(1, 46, 1, 22, FirstCallRig<ViberInspector>::kAnyClientPort), Datagram(12, 28),
                Datagram(3, 12), Datagram(0x180, 30)};
  EXPECT_GT(rig.SweepRow(5, udp), 0u);
  FirstDataSweep tcp;
  std::string framing = Le16(16) + std::string(4, '\0') + Le16(0xFFFC) + "abcd";
  tcp.bodies = {framing};
  EXPECT_GT(rig.SweepRow(2, tcp), 0u);
}

}  // namespace
}  // namespace zorv::testing
