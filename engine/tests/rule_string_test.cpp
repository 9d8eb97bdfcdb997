// Custom rule texts and their delivery to the plug-ins that install them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_internal.h"
#include "rule_store_fixture.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/interfaces.h"
#include "zorv/protocol.h"
#include "zorv/rule_string.h"

namespace zorv {
namespace {

using testing::V4;

TEST(IpPortRuleString, Table) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t proto;
    uint16_t lo, hi;
    IpAddr first, last;
  } cases[] = {
      {"80", true, 0, 80, 80, {}, {}},
      {"6:80-81", true, 6, 80, 81, {}, {}},
      {"17:*", true, 17, 0, 0, {}, {}},
      {"6:80-81@10.0.0.0/8", true, 6, 80, 81, V4(10, 0, 0, 0), V4(10, 255, 255, 255)},
      {"*@10.1.2.3/16", true, 0, 0, 0, V4(10, 1, 0, 0), V4(10, 1, 255, 255)},  // cut to the block
      {"443@192.0.2.1", true, 0, 443, 443, V4(192, 0, 2, 1), V4(192, 0, 2, 1)},
      {"443@192.0.2.1-192.0.2.9", true, 0, 443, 443, V4(192, 0, 2, 1), V4(192, 0, 2, 9)},
      {"*@0.0.0.0/0", true, 0, 0, 0, V4(0, 0, 0, 0), V4(255, 255, 255, 255)},
      {"53@[2001:db8::1]", true, 0, 53, 53, IpAddr(0x20010DB800000000ull, 1), IpAddr(0x20010DB800000000ull, 1)},
      {"53@[2001:db8::]/32", true, 0, 53, 53, IpAddr(0x20010DB800000000ull, 0),
       IpAddr(0x20010DB8FFFFFFFFull, ~uint64_t{0})},
      {"53@[::1]-[::2]", true, 0, 53, 53, IpAddr(0, 1), IpAddr(0, 2)},
      {"", false},
      {"0", false},
      {"65536", false},
      {"81-80", false},
      {"0:80", false},
      {"256:80", false},
      {"6:", false},
      {"6:80@", false},
      {"80@10.0.0.0/33", false},
      {"80@10.0.0.9-10.0.0.1", false},
      {"80@10.0.0.1-[::1]", false},
      {"80@0.0.0.0", false},  // would read as any address
      {"80@10.0.0", false},
      {"80 ", false},
      {"-80", false},
      {"99999999999999999999", false},
  };
  for (const Case& c : cases) {
    IpPortRuleString r;
    ASSERT_EQ(r.Parse(c.text), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.proto, c.proto) << c.text;
    EXPECT_EQ(r.low_port, c.lo) << c.text;
    EXPECT_EQ(r.high_port, c.hi) << c.text;
    EXPECT_TRUE(r.first == c.first) << c.text;
    EXPECT_TRUE(r.last == c.last) << c.text;
  }
}

TEST(KeyValueRuleString, Table) {
  struct Case {
    const char* text;
    bool ok;
    const char* key;
    const char* value;
  } cases[] = {
      {"Host=*.example.com", true, "Host", "*.example.com"},
      {"User-Agent=Mozilla/5.0 (X11)*", true, "User-Agent", "Mozilla/5.0 (X11)*"},
      {"url=example.com/a=b", true, "url", "example.com/a=b"},  // the first '=' separates
      {"GET=/index*", true, "GET", "/index*"},
      {"=x", false},
      {"Host=", false},
      {"Host", false},
      {"Ho st=x", false},
      {"Host=a\tb", false},
      {"", false},
  };
  for (const Case& c : cases) {
    KeyValueRuleString r;
    ASSERT_EQ(r.Parse(c.text), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_STREQ(r.key.c_str(), c.key);
    EXPECT_STREQ(r.value.c_str(), c.value);
  }
}

TEST(RuleStringValidators, AcceptEmptyAndParsableTexts) {
  EXPECT_TRUE(IpPortRuleString::ValidateRule("customrule.TCP", nullptr, ""));
  EXPECT_TRUE(IpPortRuleString::ValidateRule("customrule.TCP", "", "6:80"));
  EXPECT_FALSE(IpPortRuleString::ValidateRule("customrule.TCP", "", "6:80x"));
  EXPECT_FALSE(IpPortRuleString::ValidateRule("customrule.TCP", "", nullptr));
  EXPECT_TRUE(KeyValueRuleString::ValidateRule("customrule.HTTP", nullptr, "Host=a"));
  EXPECT_FALSE(KeyValueRuleString::ValidateRule("customrule.HTTP", nullptr, "Host"));
}

TEST(RuleStringTest, TheProtocolARuleReports) {
  struct Case {
    const char* text;
    const char* reported;
    const char* rule;
  };
  const Case cases[] = {
      {"INTRANET url=http://wiki.example/*", "INTRANET", "url=http://wiki.example/*"},
      {"PPTV_P2P 17:4000", "PPTV_P2P", "17:4000"},
      {"050PLUS Host=a", "050PLUS", "Host=a"},
      {"url=http://a/b c", "", "url=http://a/b c"},       // a blank in the pattern
      {"User-Agent=Mozilla/5.0 (X11*", "", "User-Agent=Mozilla/5.0 (X11*"},
      {"UA=X Y", "", "UA=X Y"},                            // '=' is no name's
      {"intranet url=x", "", "intranet url=x"},            // lower case
      {"TOOLONGNAME url=x", "", "TOOLONGNAME url=x"},      // nine letters
      {"6:80", "", "6:80"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    lyx::string reported;
    EXPECT_STREQ(SplitReportedProtocol(c.text, reported), c.rule) << c.text;
    EXPECT_STREQ(reported.c_str(), c.reported) << c.text;
  }
  EXPECT_TRUE(KeyValueRuleString::ValidateRule("customrule.HTTP", nullptr, "INTRANET url=http://wiki.example/*"));
  EXPECT_FALSE(KeyValueRuleString::ValidateRule("customrule.HTTP", nullptr, "INTRANET "));
  EXPECT_FALSE(KeyValueRuleString::ValidateRule("customrule.HTTP", nullptr, "intranet url=x"));
  EXPECT_TRUE(IpPortRuleString::ValidateRule("customrule.TCP", nullptr, "WEBSRV 6:80@192.0.2.1"));
  EXPECT_FALSE(IpPortRuleString::ValidateRule("customrule.TCP", nullptr, "WEBSRV  6:80"));
}

struct RecordingClassify : ICustomClassify {
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override {
    seen.emplace_back(text, protocol_id);
    handle = nullptr;
    return answer;
  }
  int RemoveCustomRule(const char*, int32_t, Inspector*) override { return 0; }
  std::vector<std::pair<std::string, int32_t>> seen;
  int answer = 0;
};

TEST(ApplyCustomRules, HandsEachItemToTheModuleOfItsName) {
  ASSERT_TRUE(RegisterProtocol("XCUSTA"));
  ASSERT_TRUE(RegisterProtocol("XCUSTB"));
  ASSERT_TRUE(RegisterProtocol("XCUSTC"));
  ASSERT_TRUE(InterfaceBroker::RegisterModule(3901, "XCUSTA"));
  ASSERT_TRUE(InterfaceBroker::RegisterModule(3902, "XCUSTB"));
  RecordingClassify a, b;
  b.answer = 22;
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(3901, kIfaceCustomClassify, static_cast<ICustomClassify*>(&a)));
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(3902, kIfaceCustomClassify, static_cast<ICustomClassify*>(&b)));
  ASSERT_TRUE(Configuration::Update("customrule.XCUSTA", "6:80-81@10.0.0.0/8"));
  ASSERT_TRUE(Configuration::Update("customrule.XCUSTB", "nonsense"));
  ASSERT_TRUE(Configuration::Update("customrule.XCUSTC", "6:80"));  // no module publishes it

  EXPECT_EQ(ApplyCustomRules(), 1);
  // What was not installed, with the reason, for the host to refuse the run with.
  EXPECT_EQ(RefusedCustomRules(),
            (std::vector<std::string>{"customrule.XCUSTB=nonsense: its plug-in finds the rule invalid",
                                      "customrule.XCUSTC=6:80: no loaded plug-in takes custom rules under the name XCUSTC"}));
  ASSERT_EQ(a.seen.size(), 1u);
  EXPECT_EQ(a.seen[0].first, "6:80-81@10.0.0.0/8");
  EXPECT_EQ(a.seen[0].second, GetProtocolId("XCUSTA"));
  ASSERT_EQ(b.seen.size(), 1u);
  EXPECT_EQ(b.seen[0].second, GetProtocolId("XCUSTB"));

  // A rule that names the protocol it reports gets that protocol, newly
  // registered when no plug-in has it, and the text after the name.
  a.seen.clear();
  EXPECT_EQ(GetProtocolId("XREPORTD"), 0);
  ASSERT_TRUE(Configuration::Update("customrule.XCUSTA", "XREPORTD 6:81"));
  ASSERT_TRUE(Configuration::Update("customrule.XCUSTB", ""));
  EXPECT_EQ(ApplyCustomRules(), 1);
  EXPECT_EQ(RefusedCustomRules().size(), 1u);  // XCUSTC's alone: the list is the last call's
  ASSERT_EQ(a.seen.size(), 1u);
  EXPECT_EQ(a.seen[0].first, "6:81");
  EXPECT_NE(GetProtocolId("XREPORTD"), 0);
  EXPECT_EQ(a.seen[0].second, GetProtocolId("XREPORTD"));

  // A module whose name no protocol has (tls is the module "TLS" and
  // reports "SSL") takes its items too; without a named protocol the rule
  // reports the module's name.
  a.seen.clear();
  ASSERT_EQ(GetProtocolId("XMODONLY"), 0);
  ASSERT_TRUE(InterfaceBroker::RegisterModule(3903, "XMODONLY"));
  RecordingClassify m;
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(3903, kIfaceCustomClassify, static_cast<ICustomClassify*>(&m)));
  ASSERT_TRUE(Configuration::Update("customrule.XCUSTA", ""));
  ASSERT_TRUE(Configuration::Update("customrule.XMODONLY", "XREPORTE host=a.example"));
  EXPECT_EQ(ApplyCustomRules(), 1);
  ASSERT_EQ(m.seen.size(), 1u);
  EXPECT_EQ(m.seen[0].first, "host=a.example");
  EXPECT_EQ(m.seen[0].second, GetProtocolId("XREPORTE"));
  ASSERT_TRUE(Configuration::Update("customrule.XMODONLY", "host=b.example"));
  EXPECT_EQ(ApplyCustomRules(), 1);
  ASSERT_EQ(m.seen.size(), 2u);
  EXPECT_NE(GetProtocolId("XMODONLY"), 0);
  EXPECT_EQ(m.seen[1].second, GetProtocolId("XMODONLY"));
  InterfaceBroker::UnregisterInterface(3903, kIfaceCustomClassify, static_cast<ICustomClassify*>(&m));
  Configuration::Update("customrule.XMODONLY", "");

  InterfaceBroker::UnregisterInterface(3901, kIfaceCustomClassify, static_cast<ICustomClassify*>(&a));
  InterfaceBroker::UnregisterInterface(3902, kIfaceCustomClassify, static_cast<ICustomClassify*>(&b));
  Configuration::Update("customrule.XCUSTA", "");
  Configuration::Update("customrule.XCUSTB", "");
  Configuration::Update("customrule.XCUSTC", "");
}

}  // namespace
}  // namespace zorv
