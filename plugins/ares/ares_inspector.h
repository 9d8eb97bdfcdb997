// The ares plug-in: names the Ares file-sharing network on every TCP and
// UDP port.  TCP by the login message, by a length-prefixed message of a
// known type, or by a scrambled header; UDP by a dispatch on the first byte
// with exact lengths, packet counts per direction and comparisons between
// the two directions (docs/ares.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ares_scrambler_key.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/packet_view.h"
#include "zorv/inspector.h"

namespace zorv {

// The first n bytes descrambled with the Ares stream scrambler.
void DescrambleAres(const uint8_t* in, size_t n, uint8_t* out);

// A message type of the length-prefixed TCP messages.
bool IsAresMessageType(uint8_t type);
// The scrambled start of a message: a short field, then a length that
// accounts for the packet and a type byte of the scrambled family.
bool IsAresScrambledHeader(const PacketView& v);

// What the datagrams that open with 0xE9 say.
enum class AresE9Verdict {
  kMatch,           // a datagram of the network
  kMatchFirst,      // the same, as the direction's first packet: wait for more
  kNoMatch,
};
AresE9Verdict ClassifyAresE9(const PacketView& v);
// The datagram that opens with 0x03 and carries three length-prefixed
// fields and a count of 6-byte records.
bool IsAresRecordList(const PacketView& v);

class AresInspector : public DeclaredPlugin<AresInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ARES"};
  // Packets each direction gets before the E9 datagrams give up.
  static constexpr uint64_t kE9Patience = 3;

  // The work is done by the rule callbacks.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  InspectFn InspectTcp;
  InspectFn InspectUdp;

  // What a first call refuses at once.  TCP: fewer than 4 bytes (the
  // shortest framed message; nothing shorter is waited for).  UDP: a first
  // datagram of either side opening with a byte whose rows do not need the
  // other side's packets (probe, handshake, block, acknowledgement, the
  // waits and the E9 family).
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(4);
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(1).FirstBytes(0x00, 0x02, 0x0A, 0x0D, 0x15, 0xE9);
  static constexpr PortRule<AresInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&AresInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
      {kTransportUdp, 0, PortCall<&AresInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
  };

 private:
  uint32_t Push(Conn& conn);
};

}  // namespace zorv
