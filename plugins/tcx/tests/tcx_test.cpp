// The tcx plug-in: the USB, media and Flash channels' first messages, the
// sound channel's echoed control datagram and the learnt sound flow.
#include <gtest/gtest.h>

#include <string>

#include "stack_names.h"
#include "tcx_inspector.h"
#include "testkit/event_delivery.h"
#include "testkit/recogniser_test_support.h"
#include "testkit/mutation_support.h"
#include "testkit/first_data_sweeps.h"
#include "zorv/host_services.h"

namespace zorv::testing {
namespace {

const std::string kWord1("\x01\x00\x00\x00", 4);
const std::string kWord2("\x02\x00\x00\x00", 4);

// A USB channel message of `size` bytes ending with `trailer`.
std::string Usb(size_t size, const std::string& trailer = "\xE3\xFF") {
  std::string m = std::string("\x00\x11", 2) + std::string(size - 4, 'u') + trailer;
  return m;
}

// `run` words 1, then filler up to `size` bytes, with `at24` at offset 24.
std::string Media(int run, size_t size, const std::string& at24 = "") {
  std::string m;
  for (int i = 0; i < run; ++i) m += kWord1;
  m.resize(size, 'm');
  if (!at24.empty()) m.replace(24, at24.size(), at24);
  return m;
}

class TcxTest : public ::testing::Test {
 protected:
  // The server's first message on a media channel: the names after it.
  std::string ServerSays(const std::string& bytes, uint32_t* word = nullptr) {
    lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 9427);
    const uint32_t r = w->Send(1, bytes);
    if (word) *word = r;
    return ProtocolNames(w->app_stack);
  }
  EventDelivery delivery;
  PortRuleRig<TcxInspector> rig{&TcxInspector::InitPlugin};
};

TEST_F(TcxTest, UsbChannels) {
  ExpectFirstPieces(kTransportTcp, 17185,
                    {
                        {"17 bytes", Usb(17), kDone, "IP TCP WYSE_TCX TCXUSB"},
                        {"16 bytes", Usb(17).substr(0, 16), kMoreData, "IP TCP"},
                        {"18 bytes", Usb(18), kNoMatch, "IP TCP"},
                        {"wrong trailer", Usb(17, "\xE3\xFE"), kNoMatch, "IP TCP"},
                        {"three bytes", std::string("\x00\x11\x00", 3), kMoreData, "IP TCP"},
                    });
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 17185);
  w->Send(0, Usb(17));
  EXPECT_EQ(w->app_stack.Current(), rig.own()->protocol_id(TcxInspector::kSuite));
}

TEST_F(TcxTest, UsbMessagesMayArriveInPieces) {
  lyx::intrusive_ptr<Wire> w = FlowTo(kTransportTcp, 40000);
  const std::string m = Usb(17);
  EXPECT_EQ(w->Send(0, m.substr(0, 6)), kMoreData);
  EXPECT_EQ(w->Send(0, m.substr(6)), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "IP TCP WYSE_TCX TCXUSB");
}

TEST_F(TcxTest, MediaAndFlashChannels) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* names;
  } cases[] = {
      {"two words, 36 bytes", Media(2, 36), "IP TCP WYSE_TCX TCXMEDIA"},
      {"two words, 40 bytes", Media(2, 40), "IP TCP"},
      {"four words and the Flash tag", Media(4, 36, "\x80\x1A\x06"), "IP TCP WYSE_TCX TCXFLASH"},
      {"four words, the Flash tag, 60 bytes", Media(4, 60, "\x80\x1A\x06"), "IP TCP WYSE_TCX TCXFLASH"},
      {"four words without the tag", Media(4, 36), "IP TCP WYSE_TCX TCXMEDIA"},
      {"four words without the tag, 40 bytes", Media(4, 40), "IP TCP"},
      {"word 2, 36 bytes", kWord2 + std::string(32, 'm'), "IP TCP WYSE_TCX TCXMEDIA"},
      {"word 2, 37 bytes", kWord2 + std::string(33, 'm'), "IP TCP"},
      {"three words", Media(3, 36), "IP TCP"},
      {"nine words", Media(9, 36), "IP TCP"},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerSays(c.bytes), c.names) << c.what;
  uint32_t word = 0;
  EXPECT_EQ(ServerSays(Media(2, 20), &word), "IP TCP");
  EXPECT_EQ(word, kMoreData);
}

TEST_F(TcxTest, OnlyTheServersMediaMessage) {
  ExpectFirstPieces(kTransportTcp, 9427, {{"client", Media(2, 36), kNoMatch, "IP TCP"}});
}

TEST_F(TcxTest, TheSoundChannelIsLearnt) {
  lyx::intrusive_ptr<Wire> control = FlowTo(kTransportUdp, 6901);
  EXPECT_EQ(control->Send(0, "\x11\x22\x33\x44"), kMoreData);
  EXPECT_EQ(control->Send(1, "\x11\x22\x33\x44"), kDone);
  EXPECT_EQ(ProtocolNames(control->app_stack), "IP UDP WYSE_TCX TCXSOUND");
  DeliverPendingEvents();
  // The learnt rule holds the client's endpoint.
  lyx::intrusive_ptr<Wire> data = FlowTo(kTransportUdp, 30000, 40000);
  data->Send(0, std::string("\x14\x52\x00\x00", 4) + "pcm");
  EXPECT_EQ(ProtocolNames(data->app_stack), "IP UDP WYSE_TCX TCXSOUND");
}

TEST_F(TcxTest, SoundControlNearMisses) {
  lyx::intrusive_ptr<Wire> differs = FlowTo(kTransportUdp, 6901);
  differs->Send(0, "\x11\x22\x33\x44");
  differs->Send(1, "\x11\x22\x33\x45");
  EXPECT_EQ(ProtocolNames(differs->app_stack), "IP UDP");
  ExpectFirstPieces(kTransportUdp, 6901, {{"five bytes", "\x11\x22\x33\x44\x55", kNoMatch, "IP UDP"}});
  DeliverPendingEvents();
  lyx::intrusive_ptr<Wire> unlearnt = FlowTo(kTransportUdp, 30000, 40000);
  unlearnt->Send(0, std::string("\x14\x52\x00\x00", 4));
  EXPECT_EQ(ProtocolNames(unlearnt->app_stack), "IP UDP");
}

TEST_F(TcxTest, TheRulesLeaveWithTheInstance) { ExpectRulesLeaveWithTheInstance(rig, 5u); }

TEST_F(TcxTest, MutatedChannelsAreReadSafely) {
  EXPECT_GT(FeedMutatedSessions(kTransportTcp, 9427,
                                {{{0, Usb(17)}}, {{1, Media(2, 36)}}, {{1, Media(4, 40, "\x80\x1A\x06")}}}),
            0u);
  EXPECT_GT(FeedMutatedSessions(kTransportUdp, 6901, {{{0, "\x11\x22\x33\x44"}, {1, "\x11\x22\x33\x44"}}}), 0u);
}

}  // namespace
}  // namespace zorv::testing

namespace zorv::testing {
namespace {

// The first-data tests of the any-port rows: wherever one refuses a
// connection's first data, the first call refuses it too and changes
// nothing.
TEST(TcxInspectorFirstData, TheTestedRowsRefuseOnlyWhatTheFirstCallRefuses) {
  ExpectTestedRowsRefuseLikeTheFirstCall<TcxInspector>(
      {std::string("\x14\x52\x00\x00", 4), std::string("\x2c\x4e\x00\x00", 4)});
}

}  // namespace
}  // namespace zorv::testing
