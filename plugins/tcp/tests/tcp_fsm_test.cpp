// The TCP state machine on its own: stream offsets, keep-alives, probes,
// retransmissions, wraps and the transitions that matter.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "zorv/broker.h"
#include "zorv/runtime.h"
#include "pktbuild/packet.h"
#include "tcp_dpi.h"
#include "tcp_fsm.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

using namespace pktbuild;

class TcpFsmTest : public ::testing::Test {
 protected:
  void SetUp() override { SetThreadClock(1000000000); }
  void TearDown() override { SetThreadClock(0); }
  static void Later(uint64_t ms) { SetThreadClock((now() + ms) * 1000); }

  // One segment in direction d; returns its offset, `len` and `retx` out.
  uint64_t Seg(uint8_t d, uint32_t seq, uint32_t ack, uint8_t flags, uint32_t payload = 0, uint16_t window = 65535,
               const Bytes& options = {}) {
    TcpFields f;
    f.seq = seq;
    f.ack = ack;
    f.flags = flags;
    f.window = window;
    f.options = options;
    Bytes b = Tcp({Ip("10.0.0.1"), 1}, {Ip("10.0.0.2"), 2}, f, Bytes(payload, 'x'));
    conn->SetDirection(d);
    len = payload;
    return TcpFsm::HandleSegment(b.data(), static_cast<uint32_t>(b.size() - payload), len, *conn, retx);
  }
  void Handshake() {
    Seg(0, 100, 0, kSyn);
    Seg(1, 500, 101, kSyn | kAck);
    Seg(0, 101, 501, kAck);
  }

  lyx::intrusive_ptr<TcpDpi> conn{new (kLocalPool) TcpDpi()};
  uint32_t len = 0;
  bool retx = false;
};

TEST_F(TcpFsmTest, HandshakeDataAndOrderlyClose) {
  Seg(0, 100, 0, kSyn);
  EXPECT_EQ(conn->conn_state, TcpFsm::kSynWait);
  Seg(1, 500, 101, kSyn | kAck);
  EXPECT_EQ(conn->conn_state, TcpFsm::kAckWait);
  Seg(0, 101, 501, kAck);
  EXPECT_EQ(conn->conn_state, TcpFsm::kConnected);
  EXPECT_EQ(Seg(0, 101, 501, kAck | kPsh, 10), 0u);
  EXPECT_EQ(Seg(0, 111, 501, kAck | kPsh, 5), 10u);
  EXPECT_EQ(Seg(1, 501, 116, kAck | kPsh, 7), 0u);
  Seg(0, 116, 508, kFin | kAck);
  EXPECT_EQ(conn->conn_state, TcpFsm::kHalfDisconnected);
  Seg(1, 508, 117, kFin | kAck);
  EXPECT_EQ(conn->conn_state, TcpFsm::kLastAck);  // the second FIN's own ACK bit
  Seg(0, 117, 509, kAck);
  EXPECT_EQ(conn->conn_state, TcpFsm::kClosed);
}

TEST_F(TcpFsmTest, KeepAlivesAndZeroWindowProbesCarryNothing) {
  Handshake();
  Seg(0, 101, 501, kAck | kPsh, 10);
  const uint64_t last = conn->dirs[0].last_segment_ms;
  Later(100);
  struct Case {
    uint32_t seq, payload;
    uint16_t window;
  } cases[] = {{110, 0, 65535}, {110, 1, 65535}, {111, 1, 0}};
  for (const Case& k : cases) {
    EXPECT_EQ(Seg(0, k.seq, 501, kAck, k.payload, k.window), 0u);
    EXPECT_EQ(len, 0u) << k.seq;
    EXPECT_FALSE(retx);
    EXPECT_EQ(conn->dirs[0].last_segment_ms, last);
  }
}

TEST_F(TcpFsmTest, OldSequenceIsARetransmissionOnlyAfterThirtyMilliseconds) {
  Handshake();
  Seg(0, 101, 501, kAck, 10);
  Later(30);
  EXPECT_EQ(Seg(0, 101, 501, kAck, 10), 0u);
  EXPECT_FALSE(retx);
  Later(31);
  EXPECT_EQ(Seg(0, 101, 501, kAck, 10), 0u);
  EXPECT_TRUE(retx);
  EXPECT_EQ(len, 10u);
}

TEST_F(TcpFsmTest, MidStreamPickupStartsAtOffsetZeroAndIsFlagged) {
  EXPECT_EQ(Seg(0, 7000, 9000, kAck | kPsh, 20), 0u);
  EXPECT_TRUE(retx);
  EXPECT_EQ(len, 20u);
  EXPECT_EQ(conn->conn_state, TcpFsm::kConnecting);  // a retransmission moves nothing
  EXPECT_EQ(Seg(0, 7020, 9000, kAck, 5), 20u);
  EXPECT_EQ(conn->conn_state, TcpFsm::kAckWait);
  Seg(0, 7025, 9000, kAck, 5);
  EXPECT_EQ(conn->conn_state, TcpFsm::kConnected);
}

TEST_F(TcpFsmTest, SequenceWrapKeepsOffsetsGrowing) {
  Seg(0, 0xFFFFFF00u, 0, kSyn);
  Seg(1, 500, 0xFFFFFF01u, kSyn | kAck);
  Seg(0, 0xFFFFFF01u, 501, kAck);
  EXPECT_EQ(Seg(0, 0xFFFFFF01u, 501, kAck, 0x80), 0u);
  EXPECT_EQ(Seg(0, 0xFFFFFF81u, 501, kAck, 0x100), 0x80u);
  EXPECT_EQ(Seg(0, 0x81u, 501, kAck, 0x10), 0x180u);
  EXPECT_EQ(conn->dirs[0].wraps, 1u);
  EXPECT_EQ(Seg(0, 0x91u, 501, kAck, 0x10), 0x190u);
}

TEST_F(TcpFsmTest, SynWithDataIsAtOffsetZero) {
  EXPECT_EQ(Seg(0, 100, 0, kSyn, 8), 0u);
  EXPECT_EQ(len, 8u);
}

TEST_F(TcpFsmTest, ControlFlagsTable) {
  struct Case {
    const char* name;
    uint32_t start;
    uint8_t flags;
    uint32_t want;
  } cases[] = {
      {"RST connected", TcpFsm::kConnected, kRst | kAck, TcpFsm::kClosed},
      {"SYN+RST takes the RST column", TcpFsm::kConnected, kSyn | kRst, TcpFsm::kClosed},
      {"SYN+RST before connection", TcpFsm::kConnecting, kSyn | kRst, TcpFsm::kClosed},
      {"FIN before connected", TcpFsm::kSynWait, kFin, TcpFsm::kClosed},
      {"SYN after FIN", TcpFsm::kHalfDisconnected, kSyn, TcpFsm::kClosed},
      {"SYN+FIN is a SYN", TcpFsm::kConnected, kSyn | kFin, TcpFsm::kSynWait},
      {"SYN restarts", TcpFsm::kAckWait, kSyn, TcpFsm::kSynWait},
      {"FIN in closed", TcpFsm::kClosed, kFin, TcpFsm::kClosed},
      {"second FIN", TcpFsm::kHalfDisconnected, kFin, TcpFsm::kDisconnected},
      {"second FIN with ACK", TcpFsm::kHalfDisconnected, kFin | kAck, TcpFsm::kLastAck},
  };
  for (const Case& k : cases) {
    conn = new (kLocalPool) TcpDpi();
    Seg(0, 1000, 0, kAck);
    Seg(1, 5000, 0, kAck);
    conn->conn_state = k.start;
    Seg(0, 1000, 5000, k.flags);
    EXPECT_EQ(conn->conn_state, k.want) << k.name;
  }
}

TEST_F(TcpFsmTest, SegmentBeforeTheInitialSequenceIsIgnoredAndTheConnectionGoesOn) {
  Handshake();
  Seg(0, 101, 501, kAck, 10);
  Later(100);
  EXPECT_EQ(Seg(0, 50, 501, kAck, 10), 0u);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(conn->conn_state, TcpFsm::kConnected);
}

TEST_F(TcpFsmTest, MssOptionIsReadOnlyWithLengthFourAndWithinTheHeader) {
  struct Case {
    const char* name;
    Bytes options;
    uint16_t want;
  } cases[] = {
      {"none", {}, 0},
      {"mss", TcpMss(1400), 1400},
      {"after nops and window scale", {1, 1, 3, 3, 7, 2, 4, 0x05, 0xB4}, 1460},
      {"length 2", {2, 2, 0x05, 0xB4}, 0},
      {"length 3 then mss", {2, 3, 0x05, 2, 4, 0x01, 0x00, 0}, 256},
      {"length beyond the options", {2, 9, 0x05, 0xB4}, 0},
      {"length below 2 ends the walk", {8, 1, 2, 4, 5, 0xB4, 0, 0}, 0},
      {"end of list", {0, 2, 4, 5, 0xB4, 0, 0, 0}, 0},
  };
  for (const Case& k : cases) {
    TcpFields f;
    f.flags = kSyn;
    f.options = k.options;
    Bytes b = Tcp({Ip("10.0.0.1"), 1}, {Ip("10.0.0.2"), 2}, f, {});
    EXPECT_EQ(TcpFsm::ParseMss(b.data(), static_cast<uint32_t>(b.size())), k.want) << k.name;
  }
  // Only the captured bytes are walked, whatever the data offset says.
  Bytes b = Tcp({Ip("10.0.0.1"), 1}, {Ip("10.0.0.2"), 2}, TcpFields{.flags = kSyn, .options = TcpMss(1400)}, {});
  EXPECT_EQ(TcpFsm::ParseMss(b.data(), 22), 0);
  b[12] = 0xF0;  // 60 bytes claimed, 24 present
  EXPECT_EQ(TcpFsm::ParseMss(b.data(), 24), 1400);
  b[12] = 0x40;  // data offset 4: no options
  EXPECT_EQ(TcpFsm::ParseMss(b.data(), 24), 0);
}

TEST_F(TcpFsmTest, SynMssReachesTheChildInterface) {
  Seg(0, 100, 0, kSyn, 0, 65535, TcpMss(1400));
  Seg(1, 500, 101, kSyn | kAck);
  ITcpParent* parent = static_cast<ITcpParent*>(conn->GetInterface(kIfaceTcpParent));
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->GetMss(0), 1400);
  EXPECT_EQ(parent->GetMss(1), 1460);
  EXPECT_EQ(conn->dirs[1].mss, 0);
  EXPECT_EQ(conn->GetIpProtocol(), 6);
}

TEST_F(TcpFsmTest, TransitionsAreLoggedOnlyWithTheTraceFlag) {
  SetLogFlags(0);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  Handshake();
  std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace zorv
