// The DNS name rule store as another plug-in uses it: a rule on
// "*.example.org" and what its callback reads through IDnsParent.
#include <string>
#include <vector>

#include "dns_fixture.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

using namespace dnswire;

struct NameProbe : Inspector {
  struct Seen {
    std::string name;
    uint16_t answer_count = 0;
    std::vector<IpAddr> addresses;
    std::vector<std::string> cnames;
    std::vector<std::string> mx_names;
    int32_t parent_protocol = 0;
  };
  uint32_t Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override {
    IDnsParent* answers = DnsParentOf(parent);
    if (!answers) return kNoMatch;
    Seen s;
    s.name.assign(answers->QueryName().c_str(), answers->QueryName().size());
    s.answer_count = answers->AnswerCount();
    for (const IpAddr& a : answers->Addresses()) s.addresses.push_back(a);
    for (const lyx::string& n : answers->CanonicalNames()) s.cnames.emplace_back(n.c_str(), n.size());
    for (const lyx::string& n : answers->MailExchangers()) s.mx_names.emplace_back(n.c_str(), n.size());
    s.parent_protocol = parent->GetProtocolId();
    seen.push_back(s);
    return kDone;
  }
  std::vector<Seen> seen;
};

class DnsHandoffTest : public DnsTest {
 protected:
  void SetUp() override {
    DnsTest::SetUp();
    callback = InspectorCallback(probe.get());
    ASSERT_TRUE(AddDnsNameRule("*.example.org", callback));
  }
  void TearDown() override {
    EXPECT_TRUE(RemoveDnsNameRule("*.example.org", callback));
    callback = InspectorCallback();
    DnsTest::TearDown();
  }
  // Sends one response over UDP; the number of hand-offs it caused.
  size_t Respond(const std::string& response) {
    const size_t before = probe->seen.size();
    lyx::intrusive_ptr<Wire> w = Udp();
    w->Send(1, response);
    return probe->seen.size() - before;
  }

  lyx::intrusive_ptr<NameProbe> probe{new (kLocalPool) NameProbe()};
  InspectorCallback callback;
};

const IpAddr kV4a(0, 0xC000020A);  // 192.0.2.10
const IpAddr kV4b(0, 0xC000020B);
const IpAddr kV6(0x20010DB800000000ull, 0x1);

std::string V6Bytes() { return V6({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}); }

std::string FullResponse(const std::string& qname) {
  return ResponseFor(0x42, qname,
                     {Record(Pointer(12), kCname, Bytes({4}) + "edge" + Pointer(16)),
                      Record(Pointer(12), kA, V4(192, 0, 2, 10)), Record(Pointer(12), kAaaa, V6Bytes()),
                      Record(Pointer(12), kA, V4(192, 0, 2, 11)),
                      Record(Pointer(12), kMx, U16(10) + Bytes({2}) + "mx" + Pointer(16))});
}

TEST_F(DnsHandoffTest, AMatchedResponseHandsOverItsAnswersInOrder) {
  ASSERT_EQ(Respond(FullResponse("WWW.Example.ORG")), 1u);
  const NameProbe::Seen& s = probe->seen[0];
  EXPECT_EQ(s.name, "www.example.org");
  EXPECT_EQ(s.answer_count, 5);
  EXPECT_EQ(s.addresses, (std::vector<IpAddr>{kV4a, kV6, kV4b}));
  EXPECT_EQ(s.cnames, (std::vector<std::string>{"edge.Example.ORG"}));  // as written
  EXPECT_EQ(s.mx_names, (std::vector<std::string>{"mx.Example.ORG"}));
  EXPECT_EQ(s.parent_protocol, dns->dns_id());
  // Nothing is left once the callbacks have run.
  EXPECT_TRUE(dns->QueryName().empty());
  EXPECT_EQ(dns->Addresses().size(), 0u);
  EXPECT_TRUE(dns->CanonicalNames().empty());
  EXPECT_EQ(dns->AnswerCount(), 0);
}

TEST_F(DnsHandoffTest, OnlyPlainSuccessfulSingleQuestionResponsesAreHandedOff) {
  const std::string answer = Record(Pointer(12), kA, V4(192, 0, 2, 10));
  const std::string question = Question(Name("www.example.org"));
  struct Case {
    const char* what;
    std::string response;
    size_t handoffs;
  } cases[] = {
      {"plain", Head(1, kResponseFlags, 1, 1) + question + answer, 1},
      {"rcode 3", Head(1, kResponseFlags | 3, 1, 1) + question + answer, 0},
      {"opcode 4", Head(1, kResponseFlags | 0x2000, 1, 1) + question + answer, 0},
      {"two questions", Head(1, kResponseFlags, 2, 1) + question + question + answer, 0},
      {"TC set", Head(1, kResponseFlags | 0x0200, 1, 1) + question + answer, 0},
      {"a query", Head(1, kQueryFlags, 1, 1) + question + answer, 0},
      {"another domain", ResponseFor(1, "www.example.com", {answer}), 0},
      {"the domain itself", ResponseFor(1, "example.org", {answer}), 0},
      {"ends with its question", Head(1, kResponseFlags, 1, 0) + question, 0},
      {"no answers but an authority record",
       Head(1, kResponseFlags, 1, 0, 1) + question + Record(Pointer(12), 6, std::string(22, '\1')), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Respond(c.response), c.handoffs) << c.what;
  EXPECT_TRUE(probe->seen.back().addresses.empty());
}

TEST_F(DnsHandoffTest, UnusableAnswersAreSkippedAndBrokenOnesStopTheHandoff) {
  struct Case {
    const char* what;
    std::string answers;
    uint16_t count;
    size_t handoffs;
    size_t addresses;
  } cases[] = {
      {"A of class CH", Record(Pointer(12), kA, V4(1, 2, 3, 4), 3), 1, 1, 0},
      {"A with 6 bytes", Record(Pointer(12), kA, "123456"), 1, 1, 0},
      {"the unspecified addresses", Record(Pointer(12), kA, V4(0, 0, 0, 0)) + Record(Pointer(12), kAaaa,
                                                                                     std::string(16, '\0')), 2, 1, 0},
      {"last answer with empty RDATA", Record(Pointer(12), kA, V4(192, 0, 2, 10)) + Record(Pointer(12), kTxt, ""),
       2, 1, 1},
      {"CNAME with trailing bytes", Record(Pointer(12), kCname, Name("x.example.org") + "zz"), 1, 0, 0},
      {"CNAME that points at itself", Record(Pointer(12), kCname, Pointer(45)), 1, 0, 0},
      {"MX without its name", Record(Pointer(12), kMx, U16(5)), 1, 0, 0},
      {"more answers counted than held", Record(Pointer(12), kA, V4(192, 0, 2, 10)), 65535, 0, 0},
      {"answer past the end", Pointer(12) + U16(kA) + U16(1) + U32(1) + U16(4) + "ab", 1, 0, 0},
  };
  for (const Case& c : cases) {
    probe->seen.clear();
    const std::string response =
        Head(1, kResponseFlags, 1, c.count) + Question(Name("www.example.org")) + c.answers;
    EXPECT_EQ(Respond(response), c.handoffs) << c.what;
    if (c.handoffs) {
      EXPECT_EQ(probe->seen[0].addresses.size(), c.addresses) << c.what;
    }
  }
}

TEST_F(DnsHandoffTest, ANameWithANulMatchesNothing) {
  const std::string name = Bytes({5}) + std::string("evil\0", 5) + Name("example.org");
  EXPECT_EQ(Respond(Head(1, kResponseFlags, 1, 1) + Question(name) + Record(Pointer(12), kA, V4(192, 0, 2, 10))), 0u);
}

TEST_F(DnsHandoffTest, TcpResponsesAreHandedOffWithAnAaaaAcrossSegments) {
  lyx::intrusive_ptr<Wire> w = Tcp();
  const std::string framed = Framed(ResponseFor(3, "v6.example.org", {Record(Pointer(12), kAaaa, V6Bytes())}));
  EXPECT_EQ(w->Send(0, Framed(QueryFor(3, "v6.example.org", kAaaa))), kKeep);
  const size_t cut = framed.size() - 7;  // inside the 16 address bytes
  w->Send(1, framed.substr(0, cut));
  EXPECT_TRUE(probe->seen.empty());
  w->Send(1, framed.substr(cut));
  ASSERT_EQ(probe->seen.size(), 1u);
  EXPECT_EQ(probe->seen[0].addresses, (std::vector<IpAddr>{kV6}));
}

TEST_F(DnsHandoffTest, MulticastResponsesAreNeverHandedOff) {
  lyx::intrusive_ptr<Wire> w = Flow(kTransportUdp, 5353, false, IpAddr(0, 0xE00000FB));
  w->Send(0, ResponseFor(0, "www.example.org", {Record(Pointer(12), kA, V4(192, 0, 2, 10))}, kA, 0x8400));
  EXPECT_TRUE(probe->seen.empty());
}

TEST_F(DnsHandoffTest, TheStoreIsPublishedUntilTeardown) {
  EXPECT_EQ(DnsNameRules(), dns->store());
  EXPECT_NE(dns->GetInterface(kIfaceDnsParent), nullptr);
  EXPECT_EQ(dns->GetInterface(kIfaceWebParent), nullptr);
}

}  // namespace
}  // namespace zorv::testing
