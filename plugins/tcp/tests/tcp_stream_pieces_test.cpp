// What the readers of a stream are handed: each byte once, in stream order,
// whatever the segmentation, overlaps and arrival order.  The first copy of
// a byte to arrive is the stream's: a held byte wins over a later copy, a
// delivered one over a retransmission.  Both readers of a piece are
// checked: the "tcp.data" subscriber and the child inspector, which reads
// the record it is handed from its offset to its end.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tcp_test_support.h"
#include "zorv/attribute.h"

namespace zorv {
namespace {

using namespace pktbuild;
using testing::Recorder;

// Client segments, by stream offset (0 is the byte after the SYN).
struct Piece {
  uint32_t offset;
  std::string bytes;
};

class TcpStreamPiecesTest : public testing::TcpTest {
 protected:
  void SetUp() override {
    TcpTest::SetUp();
    ASSERT_TRUE(SubscribeAttribute("tcp.data"));
    SetAttributeSink(&Collect, &data_);
    PluginEntries<TcpInspector>::DestroyInstance();  // bind again with the subscription in place
    ASSERT_TRUE(PluginEntries<TcpInspector>::CreateInstance());
    ASSERT_TRUE(PluginEntries<TcpInspector>::BindInstance());
    tcp = ThreadInstance<TcpInspector>();
  }
  void TearDown() override {
    SetAttributeSink(nullptr, nullptr);
    UnsubscribeAttribute("tcp.data");
    TcpTest::TearDown();
  }

  static void Collect(void* context, void*, const char* name, const uint8_t* value, uint64_t length, int32_t,
                      int32_t) {
    if (std::string(name) == "tcp.data")
      static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(value), length);
  }

  // A new connection on the next client port; its pieces in the order
  // given, then what the child read of the client's stream.
  std::string Send(const std::vector<Piece>& pieces, const lyx::intrusive_ptr<Recorder>& child) {
    ++client_port;
    data_.clear();
    child->seen[0].clear();
    Handshake();
    for (const Piece& p : pieces) {
      Later(40);  // a copy of old bytes counts as a retransmission: it changes nothing here
      Seg(0, F(101 + p.offset, 501, kAck | kPsh), p.bytes);
    }
    return child->seen[0];
  }

  std::string data_;  // the connection's tcp.data values, one after another
};

TEST_F(TcpStreamPiecesTest, AHeldPieceWinsOverTheHeadOfALaterPacketThatCoversIt) {
  auto child = AddChild(kMoreData);
  const std::vector<Piece> pieces = {{10, "BBBBBBBBBB"}, {0, "AAAAAAAAAAXXXXXXXXXXCCCCCCCCCC"}};
  const std::string read = Send(pieces, child);
  EXPECT_EQ(data_, "AAAAAAAAAABBBBBBBBBBCCCCCCCCCC");
  EXPECT_EQ(read, "AAAAAAAAAABBBBBBBBBBCCCCCCCCCC");
  EXPECT_EQ(child->calls, 3);  // the packet's head, the held piece, the packet's tail
}

// The stream as the buffer keeps it: for every offset the byte of the
// first piece to arrive that covers it.
std::string FirstArrivals(const std::vector<Piece>& pieces, size_t size) {
  std::string stream(size, '\0');
  std::vector<bool> filled(size, false);
  for (const Piece& p : pieces)
    for (size_t i = 0; i < p.bytes.size(); ++i)
      if (!filled[p.offset + i]) {
        filled[p.offset + i] = true;
        stream[p.offset + i] = p.bytes[i];
      }
  return stream;
}

// The bytes of [offset, offset + length) in one of four versions, each of
// its own 13 letters, so that a byte handed on from the wrong copy shows.
std::string Version(uint32_t offset, uint32_t length, int version) {
  std::string s;
  for (uint32_t i = offset; i < offset + length; ++i)
    s.push_back(static_cast<char>("anAN"[version] + (i * 7) % 13));
  return s;
}

TEST_F(TcpStreamPiecesTest, RandomSegmentationsOverlapsAndOrdersHandOnTheReassembledStreamOnce) {
  auto child = AddChild(kMoreData);
  std::mt19937 rng(20261219);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (int trial = 0; trial < 300; ++trial) {
    const uint32_t size = 1 + below(600);
    std::vector<Piece> pieces;
    for (uint32_t at = 0; at < size;) {  // a segmentation that covers the stream
      const uint32_t length = std::min(size - at, 1 + below(80));
      pieces.push_back({at, Version(at, length, static_cast<int>(below(4)))});
      at += length;
    }
    for (uint32_t extra = below(8); extra > 0; --extra) {  // overlaps and copies
      const uint32_t from = below(size);
      const uint32_t length = 1 + below(size - from);
      pieces.push_back({from, Version(from, length, static_cast<int>(below(4)))});
    }
    std::shuffle(pieces.begin(), pieces.end(), rng);
    const std::string expected = FirstArrivals(pieces, size);
    const std::string read = Send(pieces, child);
    ASSERT_EQ(data_, expected) << "trial " << trial << " of " << pieces.size() << " pieces";
    ASSERT_EQ(read, expected) << "trial " << trial;
  }
}

}  // namespace
}  // namespace zorv
