// The edonkey plug-in: names eDonkey network traffic (the eDonkey and eMule
// client and server protocol and eMule's Kademlia network) from the first
// bytes of packets: the marker byte, the opcode after it on UDP, the length
// field of a TCP message, the well-known ports and a sequence of TCP packet
// sizes (docs/edonkey.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/packet_view.h"
#include "framework/slow_inspector.h"
#include "zorv/inspector.h"

namespace zorv {

// The marker bytes that open an eDonkey message.
enum EdonkeyMarker : uint8_t {
  kMarkerEdonkey = 0xE3,
  kMarkerEmule = 0xC5,
  kMarkerPacked = 0xD4,
  kMarkerKademlia = 0xE4,
  kMarkerKademliaPacked = 0xE5,
};

// What the opcode tables say of a datagram's first two bytes.
enum class UdpOpcodeVerdict {
  kKnown,           // a marker with one of its opcodes
  kUnknownOpcode,   // a marker, but not one of its opcodes
  kUnknownMarker,   // no marker with an opcode table
};
UdpOpcodeVerdict ClassifyUdpOpcode(uint8_t marker, uint8_t opcode);

// The TCP packet sizes of the size sequence: an 11-byte packet, then two
// of these.
bool IsSequenceSize(uint64_t size);

// A complete first message of TCP: a marker, the little-endian length of
// what follows the length field, opcode 1 (hello), and nothing after it.
bool IsHelloMessage(const PacketView& v);

class EdonkeyInspector : public DeclaredPlugin<EdonkeyInspector, SlowInspector> {
 public:
  static constexpr const char* kProtocols[] = {"EDONKEY"};

  // eMule's client port, a server's UDP port, eMule's extended UDP port.
  static constexpr uint16_t kClientPort = 4662;
  static constexpr uint16_t kServerUdpPort = 4665;
  static constexpr uint16_t kExtendedPort = 4672;
  // Packets of both directions together a UDP and a TCP flow get.
  static constexpr uint64_t kUdpPatience = 8;
  static constexpr uint64_t kTcpPatience = 10;
  // Datagram lengths the opcode tables are tried on.
  static constexpr uint64_t kMinDatagram = 2;
  static constexpr uint64_t kMaxDatagram = 199;

  // TCP on the well-known ports: a marker byte.
  InspectFn InspectPort;
  // UDP on every port: a marker on a well-known port, or a marker and one
  // of its opcodes in a datagram of a plausible length.
  InspectFn InspectUdp;

  static constexpr PortRule<EdonkeyInspector> kPortRules[] = {
      {kTransportTcp, kClientPort, PortCall<&EdonkeyInspector::InspectPort>},
      {kTransportTcp, kServerUdpPort, PortCall<&EdonkeyInspector::InspectPort>},
      {kTransportTcp, kExtendedPort, PortCall<&EdonkeyInspector::InspectPort>},
      {kTransportTcp, 0},  // every port: SlowInspector::Inspect, one EdonkeyStreamDpi per connection
      {kTransportUdp, 0, PortCall<&EdonkeyInspector::InspectUdp>},
  };

  // Not multicast, and not NetBIOS between two NetBIOS ports.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;
  void OnUnbind() { ForgetConnections(); }

  static bool IsWellKnownPort(uint16_t port);
  static bool AcceptTuple(const Tuple& tuple);
};

// One TCP connection on any port: the size sequence in either direction,
// then a hello message in the opening direction.
class EdonkeyStreamDpi : public Inspector {
 public:
  static constexpr uint64_t kFirstSequenceSize = 11;
  // The obfuscated handshake's length byte, at this offset, plus the same
  // number gives the packet's length.
  static constexpr uint64_t kPaddingLengthAt = 97;

  explicit EdonkeyStreamDpi(int32_t id) : id_(id) {}
  InspectFn Inspect;

 private:
  enum : uint8_t { kNoSize, kSawFirstSize, kSawSecondSize };
  int32_t id_;
  uint8_t sizes_ = kNoSize;
};

}  // namespace zorv
