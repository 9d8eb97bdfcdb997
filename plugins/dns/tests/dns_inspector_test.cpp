// The three handlers: naming, refusal, the callbacks they leave, the
// attributes they publish, TCP framing and hostile messages.
#include <string>
#include <vector>

#include "dns_fixture.h"

// Results are the connection's state word: answers outside its policy
// (0x40 refusal, 0x100 end of connection) read 0x80 there.

namespace zorv::testing {
namespace {

using namespace dnswire;

const std::string kQuery = QueryFor(0x1234, "www.example.org");
const std::string kResponse =
    ResponseFor(0x1234, "www.example.org", {Record(Pointer(12), kA, V4(192, 0, 2, 10))});

TEST_F(DnsTest, AUdpQueryAndItsResponseReadDns) {
  lyx::intrusive_ptr<Wire> w = Udp();
  EXPECT_EQ(w->Send(0, kQuery), kKeep);
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP DNS");
  EXPECT_EQ(w->app_stack.Current(), dns->dns_id());
  EXPECT_NE(w->pending_event(1), 0u);  // the answer comes the other way
  EXPECT_EQ(w->pending_event(0), 0u);
  EXPECT_EQ(w->Send(1, kResponse), kDone);
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP DNS");
}

TEST_F(DnsTest, ALoneResponseReadsDns) {
  lyx::intrusive_ptr<Wire> w = Udp();
  EXPECT_EQ(w->Send(1, kResponse), kDone);
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP DNS");
}

TEST_F(DnsTest, ShortOrImplausibleDatagramsAreRefused) {
  struct Case {
    const char* what;
    std::string datagram;
  } cases[] = {
      {"11 bytes", kQuery.substr(0, 11)},
      {"opcode 6", Head(1, 0x3000, 1, 0) + Question(Name("a.org"))},
      {"rcode 11", Head(1, 0x818B, 1, 0) + Question(Name("a.org"))},
      {"Z set", Head(1, 0x81C0, 1, 0) + Question(Name("a.org"))},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Udp();
    w->app_stack.SetCurrent(dns->dns_id());
    EXPECT_EQ(w->Send(0, c.datagram), kDone) << c.what;
    EXPECT_EQ(Names(w->app_stack), "ETH IP UDP") << c.what;
    EXPECT_EQ(w->app_stack.Current(), GetProtocolId("UDP")) << c.what;
  }
}

TEST_F(DnsTest, UpdateWithRcode10Passes) {
  lyx::intrusive_ptr<Wire> w = Udp();
  EXPECT_EQ(w->Send(1, Head(1, 0xA800, 1, 0) + Question(Name("zone.example"), 6)), kDone);
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP DNS");
}

TEST_F(DnsTest, WithoutMetadataOnlyTheHeaderIsPublished) {
  Subscribe({"dns."});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Udp(false);
  EXPECT_EQ(w->Send(0, kQuery), kKeep);
  ASSERT_EQ(log.values.size(), 1u);
  EXPECT_EQ(log.values[0].name, "dns.query.header");
  EXPECT_EQ(log.values[0].value, kQuery.substr(0, 12));
}

TEST_F(DnsTest, AQueryAndItsResponsePublishTheirSections) {
  Subscribe({"dns."});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Udp(true);
  EXPECT_EQ(w->Send(0, kQuery), kKeep | kKeepAttributes);
  const std::string authority = Record(Pointer(16), kNs, Name("ns1.example.org"));
  const std::string additional = Record(Name("ns1.example.org"), kA, V4(192, 0, 2, 53));
  const std::string answer = Record(Pointer(12), kA, V4(192, 0, 2, 10));
  const std::string response = Head(0x1234, kResponseFlags, 1, 1, 1, 1) + Question(Name("WWW.Example.org")) + answer +
                               authority + additional;
  EXPECT_EQ(w->Send(1, response), kDone);
  ASSERT_EQ(log.Named("dns.query.question.qname_string").size(), 1u);
  EXPECT_EQ(log.Named("dns.query.question.qname_string")[0].value, "www.example.org");
  EXPECT_EQ(log.Named("dns.query.question.qname")[0].value, Name("www.example.org"));
  EXPECT_EQ(log.Named("dns.query.question.entry")[0].value, Question(Name("www.example.org")));
  ASSERT_EQ(log.Named("dns.response.question.qname_string").size(), 1u);
  EXPECT_EQ(log.Named("dns.response.question.qname_string")[0].value, "WWW.Example.org");  // as received
  ASSERT_EQ(log.Named("dns.response.answer.resource_record").size(), 1u);
  EXPECT_EQ(log.Named("dns.response.answer.resource_record")[0].value, answer);
  ASSERT_EQ(log.Named("dns.response.authority.resource_record").size(), 1u);
  EXPECT_EQ(log.Named("dns.response.authority.resource_record")[0].value, authority);
  ASSERT_EQ(log.Named("dns.response.additional.resource_record").size(), 1u);
  EXPECT_EQ(log.Named("dns.response.additional.resource_record")[0].value, additional);
  EXPECT_EQ(log.Named("dns.response.header")[0].value, response.substr(0, 12));
}

TEST_F(DnsTest, OnlyTheWantedSectionsAreWalked) {
  Subscribe({"dns.response.additional.resource_record"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Udp(true);
  const std::string additional = Record(Name(""), 41, "");  // an OPT record with empty RDATA, last in the message
  w->Send(1, Head(7, kResponseFlags | 0x0003, 1, 0, 1, 1) + Question(Name("nx.example")) +
                 Record(Pointer(12), 6, std::string(22, '\1')) + additional);
  ASSERT_EQ(log.values.size(), 1u);
  EXPECT_EQ(log.values[0].value, additional);
}

TEST_F(DnsTest, TcpWaitsForAHeaderThenFollowsBothDirections) {
  lyx::intrusive_ptr<Wire> w = Tcp();
  const std::string framed = Framed(kQuery);
  EXPECT_EQ(w->Send(0, framed.substr(0, 13)), kMoreData);
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP");
  EXPECT_EQ(w->Send(0, framed.substr(13)), kKeep);
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP DNS");
  EXPECT_NE(w->pending_event(0), 0u);
  EXPECT_NE(w->pending_event(1), 0u);
}

TEST_F(DnsTest, TcpHandlesEveryMessageOfASegmentAndMessagesAcrossSegments) {
  Subscribe({"dns.query.question.qname_string", "dns.response.question.qname_string",
             "dns.response.answer.resource_record"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Tcp(true);
  const std::string second = QueryFor(2, "mail.example.org", kMx);
  EXPECT_EQ(w->Send(0, Framed(kQuery) + Framed(second)), kKeep | kKeepAttributes);
  ASSERT_EQ(log.Named("dns.query.question.qname_string").size(), 2u);
  EXPECT_EQ(log.Named("dns.query.question.qname_string")[1].value, "mail.example.org");
  // The response in three pieces, the cuts inside the length prefix and
  // inside the answer.
  const std::string framed = Framed(kResponse);
  EXPECT_EQ(w->Send(1, framed.substr(0, 1)), kKeep | kKeepAttributes);
  EXPECT_EQ(w->Send(1, framed.substr(1, 30)), kKeep | kKeepAttributes);
  EXPECT_TRUE(log.Named("dns.response.question.qname_string").empty());
  EXPECT_EQ(w->Send(1, framed.substr(31)), kKeep | kKeepAttributes);
  ASSERT_EQ(log.Named("dns.response.question.qname_string").size(), 1u);
  ASSERT_EQ(log.Named("dns.response.answer.resource_record").size(), 1u);
  EXPECT_EQ(log.Named("dns.response.answer.resource_record")[0].value, Record(Pointer(12), kA, V4(192, 0, 2, 10)));
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP DNS");
}

TEST_F(DnsTest, TcpRefusesTruncatedOrImplausibleFirstMessages) {
  for (const std::string& message : {Head(1, 0x8380, 1, 0) + Question(Name("a.org")),  // TC
                                     Head(1, 0x3000, 1, 0) + Question(Name("a.org"))}) {
    lyx::intrusive_ptr<Wire> w = Tcp();
    EXPECT_EQ(w->Send(0, Framed(message)), kDone);
    EXPECT_EQ(Names(w->app_stack), "ETH IP TCP");
  }
  lyx::intrusive_ptr<Wire> w = Tcp();
  EXPECT_EQ(w->Send(0, U16(5) + kQuery), kDone);  // a length shorter than a header
}

TEST_F(DnsTest, TcpStopsFollowingAStreamThatIsNoLongerDns) {
  lyx::intrusive_ptr<Wire> w = Tcp();
  EXPECT_EQ(w->Send(0, Framed(kQuery)), kKeep);
  EXPECT_EQ(w->Send(0, std::string("GET / HTTP/1.1\r\n\r\n")), kDone);
  EXPECT_EQ(Names(w->app_stack), "ETH IP TCP DNS");
}

TEST_F(DnsTest, MulticastDnsToBothGroups) {
  for (const IpAddr& group : {IpAddr(0, 0xE00000FB), IpAddr(0xFF02000000000000ull, 0xFB)}) {
    lyx::intrusive_ptr<Wire> w = Flow(kTransportUdp, 5353, false, group);
    w->tuple.sport = 5353;
    EXPECT_EQ(w->Send(0, Head(0, 0, 1, 0) + Question(Name("printer.local"))), kDone);
    EXPECT_EQ(Names(w->app_stack), "ETH IP UDP MDNS");
  }
  lyx::intrusive_ptr<Wire> unicast = Flow(kTransportUdp, 5353);  // from 40000 to a host's 5353: not mDNS
  EXPECT_EQ(unicast->Send(0, Head(0, 0, 1, 0) + Question(Name("printer.local"))), kDone);
  EXPECT_EQ(Names(unicast->app_stack), "ETH IP UDP");
  // Host to host, 5353 on both ends: only the groups have mDNS rules.
  lyx::intrusive_ptr<Wire> direct = Flow(kTransportUdp, 5353);
  direct->tuple.sport = 5353;
  EXPECT_EQ(direct->Send(0, Head(0, 0, 1, 0) + Question(Name("_companion-link._tcp.local"), kPtr)), kDone);
  EXPECT_EQ(Names(direct->app_stack), "ETH IP UDP");
}

TEST_F(DnsTest, AServiceQueryReadsBonjourOnlyOnTheFirstPacket) {
  lyx::intrusive_ptr<Wire> w = Flow(kTransportUdp, 5353, false, IpAddr(0, 0xE00000FB));
  EXPECT_EQ(w->Send(0, Head(0, 0, 1, 0) + Question(Name("_ipp._tcp.local"), kPtr)), kDone);
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP MDNS BONJOUR");
  lyx::intrusive_ptr<Wire> plain = Flow(kTransportUdp, 5353, false, IpAddr(0, 0xE00000FB));
  EXPECT_EQ(plain->Send(0, Head(0, 0, 1, 0) + Question(Name("_ipp._tcp.example"), kPtr)), kDone);
  EXPECT_EQ(Names(plain->app_stack), "ETH IP UDP MDNS");
}

TEST_F(DnsTest, MulticastDnsWithSubscribersFollowsItsOwnDirection) {
  Subscribe({"dns.query.question.qname_string"});
  AttributeLog log;
  lyx::intrusive_ptr<Wire> w = Flow(kTransportUdp, 5353, true, IpAddr(0, 0xE00000FB));
  EXPECT_EQ(w->Send(0, Head(0, 0, 1, 0) + Question(Name("a.local"))), kKeepAttributes);
  EXPECT_NE(w->pending_event(0), 0u);
  EXPECT_EQ(w->Send(0, Head(0, 0, 1, 0) + Question(Name("b.local"))), kKeepAttributes);
  ASSERT_EQ(log.Named("dns.query.question.qname_string").size(), 2u);
  EXPECT_EQ(log.Named("dns.query.question.qname_string")[1].value, "b.local");
  EXPECT_EQ(Names(w->app_stack), "ETH IP UDP MDNS");
}

// Hostile messages with every attribute wanted: each is named DNS (its
// header is plausible) or nothing, and the walk stops where it must.
TEST_F(DnsTest, MalformedMessagesNeverCrashTheWalk) {
  Subscribe({"dns."});
  const std::string h1 = Head(9, kResponseFlags, 1, 1);
  struct Case {
    const char* what;
    std::string message;
    size_t values;  // published values: the header, then what the walk reached
  } cases[] = {
      {"pointer loop in the question", h1 + Pointer(12) + U16(1) + U16(1), 1},
      {"label past the end", h1 + Bytes({40}) + "abc", 1},
      {"counts larger than the message", Head(9, kResponseFlags, 50, 900, 900, 900) + Question(Name("a.org")), 4},
      {"answer whose RDATA runs past the end", h1 + Question(Name("a.org")) + Pointer(12) + U16(1) + U16(1) +
                                                    U32(1) + U16(400) + "xy", 4},
      {"answer cut in its fixed part", h1 + Question(Name("a.org")) + Pointer(12) + U16(1), 4},
      {"question without its type", Head(9, kResponseFlags, 1, 0) + Name("a.org"), 1},
      {"header only, counts set", Head(9, kResponseFlags, 3, 3, 3, 3), 1},
      {"reserved label type in an owner name", h1 + Question(Name("a.org")) + Bytes({0x41}) + U16(1), 4},
  };
  for (const Case& c : cases) {
    AttributeLog log;
    lyx::intrusive_ptr<Wire> w = Udp(true);
    const uint32_t r = w->Send(1, c.message);
    EXPECT_EQ(r, kDone) << c.what;
    EXPECT_EQ(Names(w->app_stack), "ETH IP UDP DNS") << c.what;
    EXPECT_EQ(log.values.size(), c.values) << c.what;
  }
}

}  // namespace
}  // namespace zorv::testing
