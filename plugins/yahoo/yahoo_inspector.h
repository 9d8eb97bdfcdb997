// The yahoo plug-in's thread instance: names the YMSG messenger protocol
// (binary and XML framing, on 5050 and any TCP port) and hands each parsed
// message to the services registered for its service number; names the
// provider's web and TLS hosts, the messenger's web and mobile requests,
// its SIP voice calls and their media; learns the voice relay's addresses
// from DNS answers (event 89) and the file-transfer relay requests from
// announcements (event 90).
#pragma once

#include <cstdint>

#include "yahoo_services.h"
#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "yahoo_ids.h"

namespace zorv {

class YahooInspector : public Inspector, public PluginImpl<YahooInspector>, public YahooServiceRegistry {
 public:
  static constexpr SyncEventId kRelayEvent = kYahooVoiceRelaysEvent;
  static constexpr uint32_t kRelaySeconds = 300;
  static constexpr uint16_t kYmsgPort = 5050;
  // Incomplete messages are kept only while fewer bytes are buffered.
  static constexpr uint64_t kMaxBuffered = 4096;
  // "<Ymsg " must start within this many bytes of the flow.
  static constexpr uint64_t kXmlWindow = 32;
  // The voice relay whose DNS answers are learnt.
  static constexpr const char* kRelayHost = "relay.msg.yahoo.com";

  YahooInspector();
  ~YahooInspector() override = default;

  bool InitThread();
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Rule callbacks.
  uint32_t InspectYmsgStart(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectBinary(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectXml(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectWebRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushYahoo(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushYahooVideo(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushSlurp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushYmsg(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnRelayAnswer(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Event 89 on every worker thread: TCP and UDP rules for each address.
  void OnSyncEvent(const void* payload, uint32_t size);

  int32_t YmsgId() const { return ymsgId; }
  int32_t ProtocolId() const { return ymsgId; }

 private:
  // Pushes `id` (made current) unless the top already is `id`, then appends
  // `sub` unless the top already is `sub`.
  void PushWithSub(lyx::intrusive_ptr<Conn>& conn, int32_t id, int32_t sub);
  // The message loop of one direction; `xml` selects the framing.
  uint32_t InspectMessages(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, bool xml);
  void Deliver(const YmsgHeader& header, FlowBuffer& b, uint64_t from, uint64_t to, uint8_t first, uint8_t second,
               lyx::intrusive_ptr<Conn>& conn);
  PortRuleBinding ymsg_rules_;

  int32_t yahooId = 0;
  int32_t yahooVideoId = 0;
  int32_t slurpId = 0;
  int32_t ymsgId = 0;
  int32_t ymsgAudioId = 0;
  int32_t ymsgVideoId = 0;

  YahooService_Chat chat;
  YahooService_FileXfer fileXfer;
  YahooService_Poll poll;

  ServiceRuleStores stores_;
  bool media_registered_ = false;
  bool relay_rule_ = false;
};

// The return value of a callback that wants later data by the connection's
// policy: 4 (sub-classification), 8 (following), 12 (both) or 0x80.
uint32_t PolicyResult(const Conn& conn);
bool WantsMore(const Conn& conn);

// Pushes `id` and makes it current unless the top already is `id`.
void PushYmsgOnce(lyx::intrusive_ptr<Conn>& conn, int32_t id);
// Removes every entry after the first `id` of the stack.
void TrimAfter(AppStack& stack, int32_t id);

bool InitYahooPlugin();

}  // namespace zorv
