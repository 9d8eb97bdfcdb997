// The yahoo plug-in's thread instance: names the YMSG messenger protocol
// (binary and XML framing, on 5050 and any TCP port) and hands each parsed
// message to the services registered for its service number; names the
// provider's web and TLS hosts, the messenger's web and mobile requests,
// its SIP voice calls and their media; learns the voice relay's addresses
// from DNS answers (kYahooVoiceRelaysEvent) and the file-transfer relay
// requests from announcements (kYahooFileTransfersEvent).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "yahoo_ids.h"
#include "yahoo_services.h"
#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/sync_event.h"

namespace zorv {

class YahooInspector : public DeclaredPlugin<YahooInspector>, public YahooServiceRegistry {
 public:
  static constexpr const char* kProtocols[] = {"YAHOO",   "YAHOOVID", "YHOOSLRP", "YMSG",    "YMSGAUD",
                                               "YMSGVID", "YMSGCHAT", "YMSGSMS",  "YMSGFILE"};
  enum : uint32_t { kYahoo, kYahooVideo, kSlurp, kYmsg, kYmsgAudio, kYmsgVideo, kYmsgChat, kYmsgSms, kYmsgFile };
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

  // The file name attribute and the serialisers of both events.
  static bool OnInitPlugin();
  // The warning when the handler cannot be installed.
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("yahoo::YahooInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register ip-port sync event";
  // The services' thread set-up.
  bool OnInitThread();
  // The services, the media labels of YMSG and the relay's DNS rule.
  void OnBind();
  void OnUnbind();

  InspectFn Inspect;

  // Rule callbacks.
  InspectFn InspectYmsgStart;
  InspectFn InspectBinary;
  InspectFn InspectXml;
  InspectFn InspectWebRequest;
  InspectFn PushYahoo;
  InspectFn PushYahooVideo;
  InspectFn PushSlurp;
  InspectFn PushYmsg;
  InspectFn OnRelayAnswer;

  // kRelayEvent on every worker thread: TCP and UDP rules for each address.
  void OnSyncEvent(const void* payload, uint32_t size);

  // 5050 first, then any TCP port.
  // "YMSG" at the start or "<Ymsg " in the first bytes: 4 bytes at least.
  static constexpr FirstDataTest kFirstDataTestYmsgStart = FirstDataTest::Sizes(4);
  static constexpr PortRule<YahooInspector> kPortRules[] = {
      {kTransportTcp, kYmsgPort, PortCall<&YahooInspector::InspectYmsgStart>},
      {kTransportTcp, 0, PortCall<&YahooInspector::InspectYmsgStart>, kPriorityDefault, &kFirstDataTestYmsgStart},
  };
  // The provider's web, TLS and SIP patterns (yahoo_plugin.cpp); the SIP
  // rows go to the sip plug-in's header rule store.
  static const ServiceRule<YahooInspector> kServiceRules[];
  static constexpr ServiceStoreId kThirdStore{kModuleSip, kIfaceKeyValueRules};
  static constexpr EventRow<YahooInspector> kEvents[] = {{kRelayEvent, EventCall<&YahooInspector::OnSyncEvent>}};
  // The file-transfer service's event, whose handler is the service.
  static constexpr SyncEventId kClaimedEvents[] = {kYahooFileTransfersEvent};

  int32_t YmsgId() const { return protocol_id(kYmsg); }
  int32_t ProtocolId() const { return protocol_id(kYmsg); }

 private:
  // Pushes `id` (made current) unless the top already is `id`, then appends
  // `sub` unless the top already is `sub`.
  void PushWithSub(lyx::intrusive_ptr<Conn>& conn, int32_t id, int32_t sub);
  // The message loop of one direction; `xml` selects the framing.
  uint32_t InspectMessages(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, bool xml);
  void Deliver(const YmsgHeader& header, FlowBuffer& b, uint64_t from, uint64_t to, uint8_t first, uint8_t second,
               lyx::intrusive_ptr<Conn>& conn);

  YahooService_Chat chat;
  YahooService_FileXfer fileXfer;
  YahooService_Poll poll;

  bool media_registered_ = false;
  bool relay_rule_ = false;
};

// The return value of a callback that wants later data by the connection's
// policy: kKeepSubclass (sub-classification), kKeepFollow (following),
// both, or kDone.
uint32_t PolicyResult(const Conn& conn);
bool WantsMore(const Conn& conn);

// Pushes `id` and makes it current unless the top already is `id`.
void PushYmsgOnce(lyx::intrusive_ptr<Conn>& conn, int32_t id);
// Removes every entry after the first `id` of the stack.
void TrimAfter(AppStack& stack, int32_t id);

}  // namespace zorv
