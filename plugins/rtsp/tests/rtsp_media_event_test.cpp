// The wire form of the media event and the refusal of cut or long payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rtsp_media_event.h"

namespace zorv::testing {
namespace {

RtspMediaEvent Sample() {
  RtspMediaEvent e;
  e.address = IpAddr(0, 0x0A010203);
  e.first_port = 4588;
  e.last_port = 4589;
  e.transport = 17;
  e.protocols[0] = 0x01020304;
  e.protocols[1] = 7;
  return e;
}

TEST(RtspMediaEventWire, Layout) {
  const RtspMediaEvent e = Sample();
  uint8_t wire[kRtspMediaEventWireSize + 3];
  std::memset(wire, 0xEE, sizeof wire);
  ASSERT_TRUE(SerializeRtspMediaEvent(&e, sizeof e, wire, sizeof wire));
  const uint8_t expected[kRtspMediaEventWireSize] = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3,  // address
      0x11, 0xEC, 0x11, 0xED,                           // 4588, 4589
      17,                                               // transport
      1, 2, 3, 4, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(wire, expected, sizeof expected), 0);
  EXPECT_EQ(wire[kRtspMediaEventWireSize], 0xEE);  // nothing written past the record
  EXPECT_EQ(RtspMediaEventWireSize(0), kRtspMediaEventWireSize);
  EXPECT_EQ(RtspMediaEventWireSize(1000), kRtspMediaEventWireSize);
  EXPECT_EQ(RtspMediaEventHostSize(3), sizeof(RtspMediaEvent));

  RtspMediaEvent back;
  ASSERT_TRUE(DeserializeRtspMediaEvent(wire, kRtspMediaEventWireSize, &back, sizeof back));
  EXPECT_EQ(back.address, e.address);
  EXPECT_EQ(back.first_port, 4588);
  EXPECT_EQ(back.last_port, 4589);
  EXPECT_EQ(back.transport, 17);
  for (uint32_t i = 0; i < RtspMediaEvent::kMaxProtocols; ++i) EXPECT_EQ(back.protocols[i], e.protocols[i]);
}

TEST(RtspMediaEventWire, RefusesPayloadsOfAnotherSize) {
  const RtspMediaEvent e = Sample();
  uint8_t wire[kRtspMediaEventWireSize];
  ASSERT_TRUE(SerializeRtspMediaEvent(&e, sizeof e, wire, sizeof wire));
  // A cut wire payload is refused and the output left alone; the buffer
  // handed over is exactly as long as the size says, so a read past it
  // shows under the address sanitizer.
  for (uint32_t size : {0u, 1u, 20u, kRtspMediaEventWireSize - 1, kRtspMediaEventWireSize + 1}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> cut(wire, wire + (size < sizeof wire ? size : sizeof wire));
    cut.resize(size);
    RtspMediaEvent out;
    out.first_port = 99;
    EXPECT_FALSE(DeserializeRtspMediaEvent(cut.data(), size, &out, sizeof out));
    EXPECT_EQ(out.first_port, 99);
  }
  RtspMediaEvent out;
  EXPECT_FALSE(DeserializeRtspMediaEvent(wire, sizeof wire, &out, sizeof out - 1));
  EXPECT_FALSE(SerializeRtspMediaEvent(&e, sizeof e - 1, wire, sizeof wire));
  EXPECT_FALSE(SerializeRtspMediaEvent(&e, sizeof e, wire, sizeof wire - 1));
  EXPECT_FALSE(DeserializeRtspMediaEvent(nullptr, kRtspMediaEventWireSize, &out, sizeof out));
}

}  // namespace
}  // namespace zorv::testing
