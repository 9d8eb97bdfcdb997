// The marker and opcode tables and the shape of a TCP hello message.
#include "edonkey_inspector.h"

namespace zorv {
namespace {

// The opcodes of the UDP messages each marker opens: server status,
// searches and source requests of eDonkey; eMule's reask and callback
// messages; Kademlia's bootstrap, hello, request, search and publish
// messages and their answers.
constexpr uint8_t kEdonkeyOpcodes[] = {0x9A, 0x9B, 0x96, 0x97, 0x98, 0x92, 0x99, 0xA2, 0xA3, 0x90};
constexpr uint8_t kEmuleOpcodes[] = {0x90, 0x91, 0x92, 0x93};
constexpr uint8_t kKademliaOpcodes[] = {0x01, 0x02, 0x04, 0x08, 0x09, 0x10, 0x11, 0x18, 0x19, 0x20, 0x21, 0x22};

constexpr uint64_t kSequenceSizes[] = {22, 55, 82, 83};

constexpr uint8_t kHelloOpcode = 0x01;
constexpr uint64_t kHeaderBeforeOpcode = 5;  // the marker and the 32-bit length

template <size_t N>
bool Holds(const uint8_t (&table)[N], uint8_t value) {
  for (uint8_t v : table)
    if (v == value) return true;
  return false;
}

}  // namespace

UdpOpcodeVerdict ClassifyUdpOpcode(uint8_t marker, uint8_t opcode) {
  switch (marker) {
    case kMarkerEdonkey:
      return Holds(kEdonkeyOpcodes, opcode) ? UdpOpcodeVerdict::kKnown : UdpOpcodeVerdict::kUnknownOpcode;
    case kMarkerEmule:
      return Holds(kEmuleOpcodes, opcode) ? UdpOpcodeVerdict::kKnown : UdpOpcodeVerdict::kUnknownOpcode;
    case kMarkerKademlia:
    case kMarkerKademliaPacked:
      return Holds(kKademliaOpcodes, opcode) ? UdpOpcodeVerdict::kKnown : UdpOpcodeVerdict::kUnknownOpcode;
    default:
      return UdpOpcodeVerdict::kUnknownMarker;
  }
}

bool IsSequenceSize(uint64_t size) {
  for (uint64_t s : kSequenceSizes)
    if (s == size) return true;
  return false;
}

bool IsHelloMessage(const PacketView& v) {
  const uint8_t m = v.At(0);
  if (m != kMarkerEmule && m != kMarkerPacked && m != kMarkerEdonkey) return false;
  if (v.size <= kHeaderBeforeOpcode || v.At(kHeaderBeforeOpcode) != kHelloOpcode) return false;
  // In 64 bits: a length near 2^32 must not wrap round to a small total.
  return uint64_t{v.GetUInt32LE(1)} + kHeaderBeforeOpcode == v.size;
}

}  // namespace zorv
