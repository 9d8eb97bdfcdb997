// The qik plug-in: its framing and elements, the sub-types of its TCP
// messages, the UDP forms, the JSON commands and the API paths.
#include <string>

#include "testkit/http_child_fixture.h"
#include "testkit/first_data_sweeps.h"
#include "qik_inspector.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv::testing {
namespace {

std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(static_cast<uint16_t>(v >> 16)) + Be16(static_cast<uint16_t>(v)); }
std::string Header(uint16_t type, uint32_t length) { return std::string("\x01\x05", 2) + Be16(type) + Be32(length) + "....";}

TEST(QikFramingTest, HeadersAndFirstElements) {
  struct Case {
    const char* what;
    std::string message;
    bool forward;
    bool accepted;
  };
  const Case cases[] = {
      {"header alone", Header(2, 12), true, true},
      {"11 bytes", Header(2, 12).substr(0, 11), true, false},
      {"first byte 0", std::string("\0", 1) + Header(2, 12).substr(1), true, false},
      {"version 4", std::string("\x01\x04", 2) + Header(2, 12).substr(2), true, false},
      {"type 0x0300", Header(0x0300, 12), true, false},
      {"type 0x800A", Header(0x800A, 12), true, true},
      {"type 0x800B", Header(0x800B, 12), true, false},
      {"a 2-byte element", Header(1, 17) + "\x02" + Be16(5) + "ab", true, true},
      {"a 2-byte element cut", Header(1, 17) + "\x02" + Be16(5) + "a", true, false},
      {"an unknown tag", Header(1, 17) + "\x02" + Be16(29) + "ab", true, false},
      {"a text past the data", Header(1, 13) + "\x10" + Be16(5) + Be16(9) + "abc", true, false},
      {"a whole text", Header(1, 13) + "\x10" + Be16(5) + Be16(3) + "abc", true, true},
      {"a long text", Header(1, 13) + "\x90" + Be16(5) + Be32(3) + "abc", true, true},
      {"a long text past the data", Header(1, 13) + "\x90" + Be16(5) + Be32(0xFFFFFFFF) + "abc", true, false},
      {"tag 0, hex", Header(1, 13) + "\x10" + Be16(0) + Be16(4) + "00fF", true, true},
      {"tag 0, hex, from the server", Header(1, 13) + "\x10" + Be16(0) + Be16(4) + "00fF", false, false},
      {"tag 0, not hex", Header(1, 13) + "\x10" + Be16(0) + Be16(4) + "00fG", true, false},
      {"tag 0, empty", Header(1, 13) + "\x10" + Be16(0) + Be16(0), true, false},
      {"an unknown type", Header(1, 13) + "\x07" + Be16(5) + "abcdefgh", true, false},
  };
  for (const Case& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.message.data(), c.message.size()));
    EXPECT_EQ(QikInspector::CheckHeader(b, b.Begin(), c.message.size(), c.forward), c.accepted) << c.what;
  }
}

class QikTest : public HttpChildTest<QikInspector, &QikInspector::InitPlugin> {
 protected:
  std::vector<int32_t> Tcp(const std::string& first, uint16_t sport) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport, 11528);
    w->Send(0, first);
    return Stack(*w);
  }
  std::vector<int32_t> Ids(std::initializer_list<int32_t> ids) {
    std::vector<int32_t> v = {GetProtocolId("IP"), GetProtocolId("TCP")};
    v.insert(v.end(), ids);
    return v;
  }
  bool Has(const std::vector<int32_t>& stack, int32_t id) const {
    return std::find(stack.begin(), stack.end(), id) != stack.end();
  }
};

TEST_F(QikTest, TcpMessagesBySubType) {
  QikInspector& q = *plugin;
  struct Case {
    const char* what;
    std::string message;
    int32_t sub;  // 0: QIK alone; -1: not QIK
  };
  const Case cases[] = {
      {"type 2", Header(2, 12), q.upload_id()},
      {"type 12", Header(12, 12), q.upload_id()},
      {"type 0 ending in tag 27", Header(0, 12) + "\x02" + Be16(27) + "zz", q.upload_id()},
      {"type 0", Header(0, 12) + "zzzz", 0},
      {"type 9 ending in youtube", Header(9, 12) + "method..send_share_link_by....youtube", q.post_id()},
      {"type 9 sharing a link",
       Header(9, 40) + "\x10" + Be16(17) + Be16(40) + "method:....send_share_link_by_mail.......", q.share_id()},
      {"type 7", Header(7, 12), 0},
      {"type 0x0300", Header(0x0300, 12), -1},
  };
  uint16_t sport = 40000;
  for (const Case& c : cases) {
    const std::vector<int32_t> stack = Tcp(c.message, sport++);
    EXPECT_EQ(Has(stack, q.qik_id()), c.sub >= 0) << c.what;
    for (int32_t sub : {q.upload_id(), q.share_id(), q.post_id()})
      EXPECT_EQ(Has(stack, sub), sub == c.sub) << c.what;
  }
}

TEST_F(QikTest, ShortFirstSegmentsWaitAndAreKept) {
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 41000, 11528);
  const std::string m = Header(2, 12);
  EXPECT_NE(w->Send(0, m.substr(0, 11)) & (kMoreData | kKeep), 0u);
  w->Send(0, m.substr(11));
  EXPECT_TRUE(w->app_stack.Contains(plugin->upload_id()));
}

TEST_F(QikTest, UdpFramesAndKeepAlives) {
  const std::pair<std::string, bool> cases[] = {
      {std::string("\xFF\x04\x80\x0A\x00", 5), true},
      {std::string("\xFF\x04\x80\x0B\x00", 5), false},
      {Header(3, 12), true},
      {std::string("\xFF\x04\x00\x01", 4), false},
  };
  uint16_t sport = 42000;
  for (const auto& [d, chat] : cases) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportUdp, sport++, 9000);
    w->Send(0, d);
    EXPECT_EQ(w->app_stack.Contains(plugin->chat_id()), chat) << d.size();
  }
  lyx::intrusive_ptr<Wire> reply = Connect(kTransportUdp, sport++, 9000);
  reply->Send(1, std::string("\xFF\x04\x80\x0A\x00", 5));
  EXPECT_FALSE(reply->app_stack.Contains(plugin->qik_id()));
}

TEST_F(QikTest, TheConnectCommand) {
  const std::string connect = "{\"command\":\"connect\",\"flags\":[\"notification-response\"],\"v\":1}";
  lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, 43000, 8080);
  w->Send(0, connect);
  EXPECT_TRUE(w->app_stack.Contains(plugin->qik_id()));
  lyx::intrusive_ptr<Wire> other = Connect(kTransportTcp, 43001, 8080);
  other->Send(0, "{\"command\":\"connect\",\"flags\":[\"other-flag-of-the-client\"],\"v\":1}");
  EXPECT_FALSE(other->app_stack.Contains(plugin->qik_id()));
}

TEST_F(QikTest, ApiPathsOfAStream) {
  const std::string stream = "/api2/streams/1234567890";
  struct Case {
    std::string uri;
    int32_t sub;
  };
  const Case cases[] = {
      {stream + "/sharings/youtube_videos", plugin->post_id()},
      {stream + "/sharings/twitter_statuses", plugin->post_id()},
      {stream + "/stream_sharings", plugin->share_id()},
      {"/api2/streams/1/stream_sharings", 0},  // shorter than 40
      {stream + "/comments", 0},
  };
  uint16_t sport = 44000;
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = Connect(kTransportTcp, sport++, 80);
    w->Send(0, "POST " + c.uri + " HTTP/1.1\r\nHost: api.qik.com\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(w->app_stack.Contains(plugin->qik_id())) << c.uri;
    for (int32_t sub : {plugin->share_id(), plugin->post_id()})
      EXPECT_EQ(w->app_stack.Contains(sub), sub == c.sub) << c.uri;
  }
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.  The zeros, ones and noise of the sweep make the data: the
// tests are sizes and first bytes alone.
TEST(QikInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<QikInspector>({});
}

}  // namespace
}  // namespace zorv::testing
