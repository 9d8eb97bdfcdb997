// The standard payload serialisers of replicated events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/sync_serializers.h"

namespace zorv {
namespace {

// The replicated event of the store under test.
constexpr SyncEventId kStoreEvent{29};

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes B(const uint8_t (&b)[N]) {
  return Bytes(b, b + N);
}

TEST(EndpointSerializer, SipEndpointTravelsAsTheNineteenWireBytes) {
  Endpoint e;
  e.address = IpAddr(0, 0x0A000001);  // 10.0.0.1
  e.port = 5060;
  e.transport = 17;
  ASSERT_EQ(EndpointsWireSize(sizeof e), 19u);
  Bytes wire(19);
  ASSERT_TRUE(SerializeEndpoints(&e, sizeof e, wire.data(), 19));
  const uint8_t expected[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x00, 0x00, 0x01, 0x13, 0xC4, 0x11};
  EXPECT_EQ(wire, B(expected));
}

TEST(EndpointSerializer, TwoRecordsRoundTripThroughThirtyEightBytes) {
  Endpoint in[2];
  in[0].address = IpAddr(0, 0xC0A80101);
  in[0].port = 80;
  in[0].transport = 6;
  in[1].address = IpAddr(0xFE80000000000000ull, 0x0123456789ABCDEFull);
  in[1].port = 65535;
  in[1].transport = 17;
  ASSERT_EQ(EndpointsWireSize(48), 38u);
  ASSERT_EQ(EndpointsHostSize(38), 48u);
  Bytes wire(38);
  ASSERT_TRUE(SerializeEndpoints(in, sizeof in, wire.data(), 38));
  Endpoint out[2];
  ASSERT_TRUE(DeserializeEndpoints(wire.data(), 38, out, sizeof out));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(out[i].address, in[i].address);
    EXPECT_EQ(out[i].port, in[i].port);
    EXPECT_EQ(out[i].transport, in[i].transport);
  }
}

TEST(EndpointSerializer, SizesCountWholeRecordsOnly) {
  struct Case {
    uint32_t payload, wire;
  } cases[] = {{0, 0}, {23, 0}, {24, 19}, {47, 19}, {72, 57}};
  for (auto& c : cases) EXPECT_EQ(EndpointsWireSize(c.payload), c.wire) << c.payload;
  struct Back {
    uint32_t wire, payload;
  } back[] = {{0, 0}, {18, 0}, {19, 24}, {57, 72}};
  for (auto& c : back) EXPECT_EQ(EndpointsHostSize(c.wire), c.payload) << c.wire;
}

TEST(EndpointSerializer, CutOrOversizedInputIsRefused) {
  Bytes wire(38, 0xAB);
  Endpoint out[2];
  EXPECT_FALSE(DeserializeEndpoints(wire.data(), 37, out, sizeof out));  // a cut record
  EXPECT_FALSE(DeserializeEndpoints(wire.data(), 20, out, sizeof out));
  EXPECT_FALSE(DeserializeEndpoints(wire.data(), 38, out, 47));          // output too small
  Endpoint in[2];
  EXPECT_FALSE(SerializeEndpoints(in, sizeof in, wire.data(), 37));
}

TEST(RuleEventSerializer, ValueTravelsInNetworkOrderAndTextsUnchanged) {
  Bytes payload(4);
  uint32_t value = 1;
  std::memcpy(payload.data(), &value, 4);
  for (char c : std::string("Host")) payload.push_back(c);
  payload.push_back(0);
  for (char c : std::string("a*")) payload.push_back(c);
  payload.push_back(0);
  ASSERT_EQ(RuleEventSize(static_cast<uint32_t>(payload.size())), payload.size());
  Bytes wire(payload.size());
  ASSERT_TRUE(SerializeRuleEvent(payload.data(), payload.size(), wire.data(), wire.size()));
  const uint8_t expected[] = {0, 0, 0, 1, 'H', 'o', 's', 't', 0, 'a', '*', 0};
  EXPECT_EQ(wire, B(expected));
  Bytes back(wire.size());
  ASSERT_TRUE(DeserializeRuleEvent(wire.data(), wire.size(), back.data(), back.size()));
  EXPECT_EQ(back, payload);

  uint32_t v = 0;
  const char* key = nullptr;
  const char* pattern = nullptr;
  ASSERT_TRUE(ReadRuleEvent(back.data(), back.size(), &v, &key, &pattern));
  EXPECT_EQ(v, 1u);
  EXPECT_STREQ(key, "Host");
  EXPECT_STREQ(pattern, "a*");
}

TEST(RuleEventSerializer, ShortPayloadIsCopiedUnconverted) {
  const uint8_t in[3] = {1, 2, 3};
  uint8_t out[3] = {};
  ASSERT_TRUE(SerializeRuleEvent(in, 3, out, 3));
  EXPECT_EQ(B(out), B(in));
  ASSERT_TRUE(DeserializeRuleEvent(in, 3, out, 3));
  EXPECT_EQ(B(out), B(in));
  EXPECT_FALSE(DeserializeRuleEvent(in, 3, out, 2));
}

TEST(RuleEventReader, UnterminatedTextsAreRefused) {
  struct Case {
    Bytes payload;
    bool ok;
  } cases[] = {
      {{}, false},
      {{0, 0, 0}, false},
      {{0, 0, 0, 0}, false},                 // no key
      {{0, 0, 0, 0, 'k'}, false},            // key runs to the end
      {{0, 0, 0, 0, 'k', 0}, false},         // no pattern
      {{0, 0, 0, 0, 'k', 0, 'v'}, false},    // pattern runs to the end
      {{0, 0, 0, 0, 0, 0}, true},            // both empty
      {{0, 0, 0, 0, 'k', 0, 'v', 0}, true},
  };
  for (auto& c : cases) {
    const char* key = nullptr;
    const char* pattern = nullptr;
    EXPECT_EQ(ReadRuleEvent(c.payload.data(), c.payload.size(), nullptr, &key, &pattern), c.ok)
        << c.payload.size();
  }
}

TEST(AddressSerializer, AddressesTravelAsNetworkOrderNumbers) {
  IpAddr in[2] = {IpAddr(0, 0x0A000001), IpAddr(0x20010DB800000000ull, 0x42)};
  ASSERT_EQ(AddressesSize(sizeof in), 32u);
  Bytes wire(32);
  ASSERT_TRUE(SerializeAddresses(in, sizeof in, wire.data(), 32));
  const uint8_t first[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 1};
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 16), B(first));
  EXPECT_EQ(wire[16], 0x20);
  EXPECT_EQ(wire[17], 0x01);
  EXPECT_EQ(wire[31], 0x42);
  IpAddr out[2];
  ASSERT_TRUE(DeserializeAddresses(wire.data(), 32, out, sizeof out));
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[1]);
  EXPECT_FALSE(DeserializeAddresses(wire.data(), 31, out, sizeof out));
  EXPECT_FALSE(DeserializeAddresses(wire.data(), 32, out, 16));
  EXPECT_EQ(AddressesSize(47), 32u);
}

TEST(AddressSerializer, NetworkOrderOfOneAddressReversesEachHalf) {
  IpAddr a(0x0102030405060708ull, 0x090A0B0C0D0E0F10ull);
  IpAddr n = ToNetworkOrder(a);
  uint8_t image[16];
  std::memcpy(image, &n, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(image[i], i + 1);
  EXPECT_EQ(ToNetworkOrder(n), a);
}

TEST(CopySerializer, OpaquePayloadIsCopied) {
  const uint8_t in[5] = {9, 8, 7, 6, 5};
  uint8_t out[5] = {};
  EXPECT_EQ(CopyEventSize(5), 5u);
  ASSERT_TRUE(CopyEventPayload(in, 5, out, 5));
  EXPECT_EQ(B(out), B(in));
  EXPECT_FALSE(CopyEventPayload(in, 5, out, 4));
}

TEST(Serialization, RegistrationNeedsAnIdAndEveryFunction) {
  EXPECT_TRUE(RegisterRuleEventSerialization(kStoreEvent));
  EXPECT_FALSE(RegisterRuleEventSerialization(SyncEventId::None));
  EXPECT_FALSE(DistributedSyncEvent::RegisterSyncSerialization(SyncEventId{5}, &CopyEventSize, nullptr,
                                                               &CopyEventSize, &CopyEventPayload));
}

}  // namespace
}  // namespace zorv
