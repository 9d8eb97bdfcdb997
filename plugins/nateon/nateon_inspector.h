// The nateon plug-in's thread instance: names the NateOn messenger by its
// four-letter commands (TCP 5004 and any TCP port), its remote-control
// sessions (TCP 5004, 9500, any) and voice calls (any TCP or UDP port) by
// their length-prefixed framings, and the portal's web, video and social
// network traffic by Host, User-Agent and TLS server-name rules; the
// messenger's SIP traffic by its User-Agent.  Stateless: every check reads
// only the buffered data and the packet counts.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"

namespace zorv {

class FlowBuffer;

// Whether the data from `start` begins with one of the messenger's
// commands (four letters and a space, any case).
bool StartsWithNateonCommand(const FlowBuffer& b, uint64_t start);

class NateonInspector : public DeclaredPlugin<NateonInspector>, public RuleCallbacks<NateonInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NATE",    "NATEVID",  "NATEON", "NATERMT",
                                               "NATEPHN", "NATEFILE", "CYWORLD"};
  enum : uint32_t { kNate, kNatevid, kNateon, kNatermt, kNatephn, kNatefile, kCyworld };

  static constexpr uint16_t kMessengerPort = 5004;
  static constexpr uint16_t kRemoteControlPort = 9500;
  // The third store of the rule table: the SIP header store.
  static constexpr ServiceStoreId kThirdStore{kModuleSip, kIfaceKeyValueRules};

  NateonInspector() = default;
  ~NateonInspector() override = default;

  // The command check: a client command with a digit after it, then a
  // reply that starts with a command (NATEFILE for "FRIN").
  InspectFn Inspect;
  // The remote-control framing over the first client packets and the
  // server's first packet.
  InspectFn InspectNatermt;
  // The voice framing: two matching packets.
  InspectFn InspectNatephn;

  // Rule-hit callbacks of the web, TLS and SIP rules.
  InspectFn PushNate;
  InspectFn PushNateVideo;
  InspectFn PushNateon;
  InspectFn PushCyworld;

  // What each rule's first call refuses at once (a first packet of the
  // server always, but for the voice framing): a command of five letters
  // and a digit, in either case (Inspect); a remote-control header of 8
  // bytes and a length below 256 (InspectNatermt); a voice frame opens with
  // its magic and has 6 bytes, at most 0xFFFF past its length
  // (InspectNatephn, TCP and UDP).
  static constexpr FirstDataTest kFirstDataTest =
      FirstDataTest::Sizes(6).FirstBytes('N', 'P', 'R', 'E', 'U', 'A', 'F', 'L', 'W', 'J', 'n', 'p', 'r', 'e', 'u',
                                         'a', 'f', 'l', 'w', 'j');
  static constexpr FirstDataTest kNatermtTest = FirstDataTest::Sizes(8, 8 + 0xFF);
  static constexpr FirstDataTest kNatephnTest = FirstDataTest::Sizes(6, 0xFFFF + 4).FirstBytes(0x1A);

  // The commands on TCP 5004 and any TCP port, the remote-control framing
  // on TCP 5004, 9500 and any, the voice framing on any TCP or UDP port.
  static constexpr PortRule<NateonInspector> kPortRules[] = {
      {kTransportTcp, kMessengerPort},
      {kTransportTcp, 0},
      {kTransportTcp, kMessengerPort, PortCall<&NateonInspector::InspectNatermt>},
      {kTransportTcp, kRemoteControlPort, PortCall<&NateonInspector::InspectNatermt>},
      {kTransportTcp, 0, PortCall<&NateonInspector::InspectNatermt>, kPriorityDefault, &kNatermtTest},
      {kTransportTcp, 0, PortCall<&NateonInspector::InspectNatephn>, kPriorityDefault, &kNatephnTest},
      {kTransportUdp, 0, PortCall<&NateonInspector::InspectNatephn>, kPriorityDefault, &kNatephnTest},
  };
  // The web, TLS and SIP rules of the plug-in (nateon_rules.cpp).
  static const ServiceRule<NateonInspector> kServiceRules[];

  int32_t ProtocolId() const { return protocol_id(kNateon); }
  int32_t nate_id() const { return protocol_id(kNate); }
  int32_t natevid_id() const { return protocol_id(kNatevid); }
  int32_t natermt_id() const { return protocol_id(kNatermt); }
  int32_t natephn_id() const { return protocol_id(kNatephn); }
  int32_t natefile_id() const { return protocol_id(kNatefile); }
  int32_t cyworld_id() const { return protocol_id(kCyworld); }
};

}  // namespace zorv
