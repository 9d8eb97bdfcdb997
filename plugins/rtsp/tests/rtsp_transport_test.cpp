// The Transport header reader: profiles, client port items, refusals.
#include <gtest/gtest.h>

#include <string>

#include "rtsp_transport.h"

namespace zorv::testing {
namespace {

struct TransportCase {
  const char* value;
  bool learnt;
  uint16_t first;
  uint16_t last;
  uint8_t transport;
};

TEST(RtspTransport, ReadsTheProfileAndTheFirstClientPortItem) {
  const TransportCase cases[] = {
      {"RTP/AVP;unicast;client_port=4588-4589;server_port=6256-6257", true, 4588, 4589, 17},
      {"RTP/AVP/UDP;unicast;client_port=5000", true, 5000, 5000, 17},
      {"RTP/AVP/TCP;unicast;client_port=6970-6971", true, 6970, 6971, 6},
      {"RTP/AVP;unicast;client_port=7000-7001;client_port=8000-8001", true, 7000, 7001, 17},
      {"RTP/AVP;;client_port=9000-9001", true, 9000, 9001, 17},  // an empty item
      {"RTP/AVP;client_port=5000-5003", true, 5000, 5003, 17},   // the range is judged when the rules are added
      {"RTP/AVP;client_port=5000x", true, 5000, 5000, 17},       // digits up to the first non-digit
      {"RTP/AVPF;unicast;client_port=5000-5001", false, 0, 0, 0},
      {"RTP/SAVP;unicast;client_port=5000-5001", false, 0, 0, 0},
      {"rtp/avp;unicast;client_port=5000-5001", false, 0, 0, 0},  // the profile is case-sensitive
      {"MP2T/H2221/UDP;unicast;client_port=5000", false, 0, 0, 0},
      {"unicast;RTP/AVP;client_port=5000", false, 0, 0, 0},  // the profile must come first
      {"RTP/AVP;unicast;Client_Port=5000", false, 0, 0, 0},
      {"RTP/AVP/TCP;unicast;interleaved=0-1", false, 0, 0, 0},
      {"RTP/AVP;client_port=0", false, 0, 0, 0},
      {"RTP/AVP;client_port=5000-0", false, 0, 0, 0},
      {"RTP/AVP;client_port=0-5000", false, 0, 0, 0},
      {"RTP/AVP;client_port=65536", false, 0, 0, 0},
      {"RTP/AVP;client_port=5000-", false, 0, 0, 0},
      {"RTP/AVP;client_port=-5000", false, 0, 0, 0},
      {"RTP/AVP;client_port=", false, 0, 0, 0},
      // Only the first client_port item counts, even when it does not read.
      {"RTP/AVP;client_port=x;client_port=5000", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const TransportCase& c : cases) {
    SCOPED_TRACE(c.value);
    ClientPorts ports;
    ports.first = 1;
    const std::string text(c.value);
    EXPECT_EQ(ParseTransport(text.data(), text.size(), &ports), c.learnt);
    EXPECT_EQ(ports.first, c.first);
    EXPECT_EQ(ports.last, c.last);
    EXPECT_EQ(ports.transport, c.transport);
  }
}

TEST(RtspTransport, ReadsNoByteBeyondTheValue) {
  // The value ends inside "client_port=50": the rest of the buffer is
  // not part of it.
  const char buffer[] = "RTP/AVP;client_port=5000-5001";
  ClientPorts ports;
  ASSERT_TRUE(ParseTransport(buffer, sizeof buffer - 1 - 7, &ports));
  EXPECT_EQ(ports.first, 50);
  EXPECT_EQ(ports.last, 50);
  EXPECT_FALSE(ParseTransport(buffer, 7 - 1, &ports));  // "RTP/AV"
  EXPECT_FALSE(ParseTransport(nullptr, 10, &ports));
}

TEST(RtspTransport, ProfileTransports) {
  EXPECT_EQ(ProfileTransport("RTP/AVP", 7), 17);
  EXPECT_EQ(ProfileTransport("RTP/AVP/UDP", 11), 17);
  EXPECT_EQ(ProfileTransport("RTP/AVP/TCP", 11), 6);
  EXPECT_EQ(ProfileTransport("RTP/AVP/TC", 10), 0);
  EXPECT_EQ(ProfileTransport("RTP/AVP/", 8), 0);
  EXPECT_EQ(ProfileTransport("RTP/AV", 6), 0);
}

}  // namespace
}  // namespace zorv::testing
