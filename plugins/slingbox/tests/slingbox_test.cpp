// The slingbox plug-in: its registration exchange on TCP, its datagrams,
// and the media marker of the Pragma header.
#include <string>

#include "testkit/http_child_fixture.h"
#include "testkit/first_data_sweeps.h"
#include "slingbox_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

TEST(SlingboxDatagramTest, AnnouncementAndProbes) {
  const std::string announcement = std::string("\0\0\0\0\0\0\0\x01\0\0\0\0\0\x05", 14) + std::string(58, 'a');
  std::string silent = announcement;
  silent[13] = 0;
  const std::string first("\x30\x88\xD1\x02\xF4\x46\x24\x8F", 8);
  const std::string second("\x30\x15\x80\xC6\xCD\x11\xBD\x2E", 8);
  struct Case {
    const char* what;
    std::string datagram;
    uint64_t k;
    uint32_t result;
  };
  const Case cases[] = {
      {"announcement", announcement, 3, kDone},
      {"announcement with byte 13 zero", silent, 3, kNoMatch},
      {"announcement of 73 bytes", announcement + "x", 3, kNoMatch},
      {"first probe of 20 bytes", first + std::string(12, 'p'), 1, kMoreData},
      {"first probe as the second datagram", first, 2, kNoMatch},
      {"second probe", second, 2, kDone},
      {"second probe of 9 bytes", second + "x", 2, kNoMatch},
      {"7 bytes", first.substr(0, 7), 1, kNoMatch},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.datagram.data(), c.datagram.size()));
    EXPECT_EQ(SlingboxInspector::CheckDatagram(b, b.Begin(), c.datagram.size(), c.k), c.result) << c.what;
  }
}

class SlingboxTest : public HttpChildTest<SlingboxInspector, SlingboxInspector::InitPlugin> {
 protected:
  bool Named(Wire& w) const { return w.app_stack.Contains(plugin->slingbox_id()); }
  bool Media(Wire& w) const { return w.app_stack.Contains(plugin->media_id()); }
};

TEST_F(SlingboxTest, TheRegistrationExchange) {
  lyx::intrusive_ptr<Wire> w = Connect(6, 40000, 5001);
  EXPECT_EQ(w->Send(0, "REG 0000 box") & kMoreData, kMoreData);
  w->Send(1, "ACK 0000 ok");
  EXPECT_TRUE(Named(*w));
  lyx::intrusive_ptr<Wire> reversed = Connect(6, 40001, 5001);
  reversed->Send(1, "REG 0000 box");
  EXPECT_FALSE(Named(*reversed));
  lyx::intrusive_ptr<Wire> short_first = Connect(6, 40002, 5001);
  short_first->Send(0, "REG 000");
  short_first->Send(1, "ACK 0000 ok");
  EXPECT_FALSE(Named(*short_first));
  lyx::intrusive_ptr<Wire> third = Connect(6, 40003, 5001);
  third->Send(0, "REG 0000 box");
  third->Send(0, "more");
  third->Send(1, "ACK 0000 ok");
  EXPECT_FALSE(Named(*third));
}

TEST_F(SlingboxTest, ThePragmaMarksTheMediaStream) {
  const std::string head = "GET /stream HTTP/1.1\r\nHost: 10.0.0.9\r\nPragma: ";
  lyx::intrusive_ptr<Wire> stream = Connect(6, 41000, 80);
  stream->Send(0, head + "Sling-Session=01234567Stream=1\r\n\r\n");
  EXPECT_TRUE(Media(*stream));
  lyx::intrusive_ptr<Wire> plain = Connect(6, 41001, 80);
  plain->Send(0, head + "Sling-Session=01234567\r\n\r\n");
  EXPECT_TRUE(Named(*plain));
  EXPECT_FALSE(Media(*plain));
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(SlingboxInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<SlingboxInspector>(
      {"REG 0000 abcd", "ACK 0000 abcd", std::string("\x30\x88\xd1\x02\xf4\x46\x24\x8f", 8)});
}

}  // namespace
}  // namespace zorv::testing
