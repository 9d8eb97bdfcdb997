// The hopster plug-in: the proxy tool's TCP connections, on any port, by
// the fixed 28-byte message its client sends first.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

namespace zorv {

class HopsterInspector : public DeclaredPlugin<HopsterInspector> {
 public:
  static constexpr const char* kProtocols[] = {"HOPSTER"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};

  // The client's opening message: exactly this long, with a fixed byte
  // and a fixed 24-bit mark; every other byte is free.
  static constexpr uint64_t kOpeningLength = 28;
  static constexpr uint64_t kTagOffset = 1;
  static constexpr uint8_t kTag = 0x06;
  static constexpr uint64_t kMarkOffset = 7;
  static constexpr uint32_t kMark = 0x140111;
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(kOpeningLength, kOpeningLength);

  // The first payload of the client's direction decides: kDone with
  // HOPSTER appended for the opening message, kNoMatch for anything else
  // (a server that speaks first included).
  InspectFn Inspect;

  // Whether `size` bytes from the view's start are the opening message.
  static bool IsOpening(const struct PacketView& view);
};

}  // namespace zorv
