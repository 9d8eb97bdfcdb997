// The vagaa plug-in: names VAGAA the Vagaa file-sharing client by its web
// hosts, User-Agent and request header on HTTP, and on every TCP and UDP
// port by packet sizes (with the randomness of the first TCP packet), a
// table of UDP message codes and lengths and three text markers.  No
// state: a test that wants the next packet answers kMoreData.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/packet_view.h"
#include "zorv/app_pusher.h"

namespace zorv {

class VagaaInspector : public DeclaredPlugin<VagaaInspector>, public RuleCallbacks<VagaaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"VAGAA"};
  // The randomness the first client packet must show.
  static constexpr uint8_t kMinEntropy = 90;

  // What one datagram says.
  enum class Datagram : uint8_t { kMatch, kCandidate, kNoMatch };

  // Not a classifier of its own: kNoMatch.
  InspectFn Inspect;
  InspectFn InspectTcp;
  InspectFn InspectUdp;

  // The TCP size test of one packet: `entropy` the score of the packet's
  // bytes (looked at only for the first packet of the connection).
  static uint32_t CheckTcp(const PacketView& packet, uint8_t entropy);
  // The UDP test of one datagram.
  static Datagram CheckDatagram(const PacketView& datagram);

  int32_t ProtocolId() const { return protocol_id(); }

  // What the first call refuses at once.  TCP: every packet size the test
  // passes lies between 14 and 227 bytes, whichever side spoke first and
  // however many segments came out of order before it.  UDP: a datagram
  // of at least 4 bytes opened by the code marker 0xFF, the list marker
  // 0x77 or a text marker ('V' of "Vagaa " and "VG2657-", 'R' of
  // "Report Ack = ").
  static constexpr FirstDataTest kTcpFirstTest = FirstDataTest::Sizes(14, 227);
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(4).FirstBytes(0xFF, 0x77, 'V', 'R');

  static constexpr PortRule<VagaaInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&VagaaInspector::InspectTcp>, kPriorityDefault, &kTcpFirstTest},
      {kTransportUdp, 0, PortCall<&VagaaInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
  };
  // The service's web hosts, its client's User-Agent, its request header
  // and the download page as Referer.
  static const ServiceRule<VagaaInspector> kServiceRules[];
};

}  // namespace zorv
