// The aim plug-in bound with the real http plug-in: the three framings on
// the first delivery of a TCP connection, the web rules, the portal
// Referer rule and the teardown.
#include <gtest/gtest.h>

#include <string>

#include "testkit/http_rig.h"
#include "testkit/first_data_sweeps.h"
#include "aim_inspector.h"

namespace zorv::testing {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

class AimTest : public ::testing::Test {
 protected:
  std::string FirstDelivery(uint8_t direction, const std::string& bytes) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(direction, bytes);
    return ProtocolNames(w->app_stack);
  }
  std::string Request(const std::string& headers) {
    return FirstDelivery(0, "GET /index.html HTTP/1.1\r\n" + headers + "\r\n");
  }
  HttpRig<AimInspector> rig{&AimInspector::InitPlugin};
};

TEST_F(AimTest, ExactlyOneFrameOfTheThreeFramingsIsOscar) {
  struct Case {
    const char* what;
    std::string bytes;
    bool oscar;
  };
  const std::string hello = Bytes({'*', 1, 0x12, 0x34, 0, 4, 0, 0, 0, 1});
  const Case cases[] = {
      {"FLAP without data", Bytes({'*', 1, 0, 1, 0, 0}), true},
      {"FLAP sign-on", hello, true},
      {"FLAP one byte short", Bytes({'*', 1, 0, 1, 0, 5, 0, 0, 0, 1}), false},
      {"two FLAP frames", hello + hello, false},
      {"OFT header", "OFT2" + Bytes({0, 10, 1, 1, 0, 0}), true},
      {"ODC header", "ODC2" + Bytes({0, 8, 0, 6}), true},
      {"O and other letters", "OXT2" + Bytes({0, 8, 0, 6}), false},
      {"OFT header longer than delivered", "OFT2" + Bytes({0, 11, 1, 1, 0, 0}), false},
      {"DEST block", Bytes({0, 8, 'x', 'y'}) + "DEST" + Bytes({0, 0}), true},
      {"DEST block with a wrong length", Bytes({0, 9, 'x', 'y'}) + "DEST" + Bytes({0, 0}), false},
      {"block without DEST", Bytes({0, 8, 'x', 'y'}) + "TEST" + Bytes({0, 0}), false},
      {"five bytes", Bytes({'*', 1, 0, 1, 0}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstDelivery(1, c.bytes), c.oscar ? "TCP OSCAR AOL_IM" : "TCP") << c.what;
  }
}

TEST_F(AimTest, OnlyTheFirstDeliveryDecides) {
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  w->Send(0, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  w->Send(1, Bytes({'*', 1, 0, 1, 0, 0}));
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP");
}

TEST_F(AimTest, WebRulesNameAolIm) {
  struct Case {
    const char* headers;
    const char* names;
  };
  const Case cases[] = {
      {"Host: www.aim.com\r\n", "TCP HTTP AOL_IM"},
      {"Host: aim.com\r\n", "TCP HTTP"},
      {"Host: cdn.example.net\r\nReferer: http://www.aim.com/redirects/inclient/\r\n", "TCP HTTP AOL_IM"},
      {"Host: api.screenname.aol.com\r\n", "TCP HTTP AOL_IM"},
      {"Host: login.oscar.aol.com\r\n", "TCP HTTP AOL_IM"},
      {"Host: www.aol.com\r\nReferer: http://www.aol.com/news/?src=aim\r\n", "TCP HTTP AOL_IM"},
      {"Host: www.aol.com\r\nReferer: http://www.aol.com/news/?src=mail\r\n", "TCP HTTP"},
      {"Host: www.aol.com\r\n", "TCP HTTP"},
  };
  for (const Case& c : cases) EXPECT_EQ(Request(c.headers), c.names) << c.headers;
}

TEST_F(AimTest, TheTeardownRemovesThePortRuleAndTheWebRules) {
  const uint64_t ports = rig.ports->RuleCount();
  const uint64_t headers = rig.HeaderRules()->RuleCount();
  rig.own()->ExitThread();
  EXPECT_EQ(rig.ports->RuleCount(), ports - 1);
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), headers - 5);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  A refusal gives way to AOL_IM when it is current, which the port
// table makes it on no port: no name is current at the first call.
TEST(AimInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  const std::vector<const char*> none;
  ExpectTestedRowsRefuseLikeTheFirstCall<AimInspector>(
      {std::string("*\x01\x00\x01\x00\x04", 6) + "abcd", std::string("OFT2\x01\x00", 6) + std::string(250, '\x00')},
      &none);
}

}  // namespace
}  // namespace zorv::testing
