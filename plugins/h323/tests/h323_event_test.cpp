// The 20-byte wire form of kH323ChannelsEvent.
#include <gtest/gtest.h>

#include <string>

#include "h323_event.h"

namespace zorv::testing {
namespace {

TEST(H323Event, TheWireFormIsTheEndpointAndTheKindByte) {
  H323EndpointEvent e;
  e.endpoint.address = IpAddr(0, 0x0A010203);
  e.endpoint.port = 5004;
  e.endpoint.transport = kTransportUdp;
  e.kind = 0x101;  // only the low byte travels
  EXPECT_EQ(H323EventWireSize(0), 20u);
  EXPECT_EQ(H323EventHostSize(7), sizeof(H323EndpointEvent));
  uint8_t wire[20];
  ASSERT_TRUE(SerializeH323Event(&e, sizeof e, wire, sizeof wire));
  const uint8_t expected[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 2, 3, 0x13, 0x8C, 17, 1};
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wire), 20), std::string(reinterpret_cast<const char*>(expected), 20));
  H323EndpointEvent back;
  ASSERT_TRUE(DeserializeH323Event(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.endpoint.address, e.endpoint.address);
  EXPECT_EQ(back.endpoint.port, 5004);
  EXPECT_EQ(back.endpoint.transport, kTransportUdp);
  EXPECT_EQ(back.kind, 1);
  wire[19] = 0xFF;
  ASSERT_TRUE(DeserializeH323Event(wire, sizeof wire, &back, sizeof back));
  EXPECT_EQ(back.kind, 255);
}

TEST(H323Event, CutOrOversizedRecordsAreRefused) {
  H323EndpointEvent e;
  uint8_t wire[32] = {};
  EXPECT_FALSE(SerializeH323Event(&e, sizeof e - 1, wire, sizeof wire));
  EXPECT_FALSE(SerializeH323Event(&e, sizeof e, wire, 19));
  EXPECT_FALSE(SerializeH323Event(nullptr, sizeof e, wire, sizeof wire));
  H323EndpointEvent back;
  back.kind = 9;
  EXPECT_FALSE(DeserializeH323Event(wire, 19, &back, sizeof back));
  EXPECT_FALSE(DeserializeH323Event(wire, 21, &back, sizeof back));
  EXPECT_FALSE(DeserializeH323Event(wire, 20, &back, sizeof back - 1));
  EXPECT_EQ(back.kind, 9);  // untouched
}

}  // namespace
}  // namespace zorv::testing
