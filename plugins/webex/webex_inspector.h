// The webex plug-in's thread instance: names the web-conferencing service
// by its hosts, its user agent and its TLS server names, its media channel
// by the two-datagram handshake on UDP port 9000, and its desktop-sharing
// connections by the shape of the sharing server's name.  Everything is
// done in rule callbacks; nothing is learnt or kept per connection.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/packet_view.h"
#include "zorv/flow_string.h"

namespace zorv::webex {

// What the media test makes of one datagram of a port-9000 flow.
enum class MediaVerdict { Refuse, Wait, Media };
MediaVerdict JudgeMediaHandshake(const PacketView& p);

// True when the first label of `name` (up to its first '.') is five
// lower-case letters and four digits, or two lower-case letters, a digit,
// four lower-case letters and four digits.  A name without a '.' is not.
bool IsShareServerName(const char* name, uint64_t length);

class WebexInspector : public DeclaredPlugin<WebexInspector> {
 public:
  static constexpr uint16_t kMediaPort = 9000;

  static constexpr const char* kProtocols[] = {"WEBEX", "WEBEXMED", "WEBEXSHR"};
  enum : uint32_t { kWebex, kMedia, kShare };

  // Never attached by itself.
  InspectFn Inspect;

  // Every datagram of a UDP port-9000 flow until it decides.
  InspectFn InspectMedia;
  // A TLS name under the main domain: WEBEX, and WEBEXSHR above it when
  // the client asked for a sharing server.
  InspectFn InspectShareTls;
  // WEBEX appended and made current; kDone.
  InspectFn PushWebex;

  static constexpr PortRule<WebexInspector> kPortRules[] = {
      {kTransportUdp, kMediaPort, PortCall<&WebexInspector::InspectMedia>}};
  // The web and TLS rules, in the order they are added (webex_rules.cpp).
  static const ServiceRule<WebexInspector> kServiceRules[];

  int32_t webex_id() const { return protocol_id(kWebex); }
  int32_t media_id() const { return protocol_id(kMedia); }
  int32_t share_id() const { return protocol_id(kShare); }
};

}  // namespace zorv::webex
