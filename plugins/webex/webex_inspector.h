// The webex plug-in's thread instance: names the web-conferencing service
// by its hosts, its user agent and its TLS server names, its media channel
// by the two-datagram handshake on UDP port 9000, and its desktop-sharing
// connections by the shape of the sharing server's name.  Everything is
// done in rule callbacks; nothing is learnt or kept per connection.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/inspector.h"
#include "framework/packet_view.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

namespace zorv::webex {

// What the media test makes of one datagram of a port-9000 flow.
enum class MediaVerdict { Refuse, Wait, Media };
MediaVerdict JudgeMediaHandshake(const PacketView& p);

// True when the first label of `name` (up to its first '.') is five
// lower-case letters and four digits, or two lower-case letters, a digit,
// four lower-case letters and four digits.  A name without a '.' is not.
bool IsShareServerName(const char* name, uint64_t length);

class WebexInspector : public Inspector, public PluginImpl<WebexInspector> {
 public:
  static constexpr uint16_t kMediaPort = 9000;

  void Initialize();
  void ExitThread();

  // Never attached by itself.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Every datagram of a UDP port-9000 flow until it decides.
  uint32_t InspectMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A TLS name under the main domain: WEBEX, and WEBEXSHR above it when
  // the client asked for a sharing server.
  uint32_t InspectShareTls(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // WEBEX appended and made current; 0x80.
  uint32_t PushWebex(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  int32_t webex_id() const { return webex_id_; }
  int32_t media_id() const { return media_id_; }
  int32_t share_id() const { return share_id_; }

 private:
  void SetMediaRule(bool add);

  int32_t webex_id_ = 0;
  int32_t media_id_ = 0;
  int32_t share_id_ = 0;
  ServiceRuleStores stores_;
};

// The web and TLS rules, in the order they are added.
extern const ServiceRule<WebexInspector> kWebexRules[];

bool InitWebexPlugin();

}  // namespace zorv::webex
