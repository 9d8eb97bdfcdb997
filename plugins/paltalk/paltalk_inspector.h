// The paltalk plug-in's thread instance: names the Paltalk service (PT) by
// its web, TLS and RTMP rules, and sorts the service's own TCP connections
// into chat, voice, video and file transfer (PT, then PT_CHAT, PT_VOICE,
// PT_VIDEO or PT_FILE appended) by four first-packet probes attached to
// every TCP connection.  The chat probe also learns the chat server that a
// 12-byte announcement names, on every worker thread
// (kPaltalkChatServersEvent).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "zorv/inspector.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "paltalk_ids.h"

namespace zorv {

// The service's domain and the address of its web client page.
inline constexpr const char* kPaltalkDomain = "paltalk.com";
inline constexpr const char* kPaltalkWebClient = "https://www.paltalk.com/";

class PaltalkInspector : public DeclaredPlugin<PaltalkInspector>, public RuleCallbacks<PaltalkInspector> {
 public:
  static constexpr const char* kProtocols[] = {"PT", "PT_CHAT", "PT_VOICE", "PT_VIDEO", "PT_FILE"};
  enum : uint32_t { kPt, kPtChat, kPtVoice, kPtVideo, kPtFile };
  static constexpr SyncEventId kChatServerEvent = kPaltalkChatServersEvent;
  static constexpr uint32_t kChatServerSeconds = 30;

  PaltalkInspector() = default;
  ~PaltalkInspector() override = default;

  // The serialisation of kChatServerEvent between engine instances.
  static bool OnInitPlugin();
  InspectFn Inspect;

  // PT pushed and made current unless it is the top already.
  uint32_t PushService(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolId(parent, packet, tuple, conn);
  }

  // The first-packet probes.
  InspectFn OnVoiceProbe;
  InspectFn OnVideoProbe;
  InspectFn OnChatProbe;
  InspectFn OnFileProbe;

  // The four probes on every TCP connection.
  // The chat probe takes the 12-byte server announcement or the 24-byte
  // greeting; the file probe a "CONNECT" or "INTRO" opening.  (The voice
  // and video probes wait on short first data whatever its bytes: no
  // test.)
  static constexpr FirstDataTest kFirstDataTestChat = FirstDataTest::Sizes(12, 24);
  static constexpr FirstDataTest kFirstDataTestFile = FirstDataTest::Sizes(5).FirstBytes('C', 'I');
  static constexpr PortRule<PaltalkInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&PaltalkInspector::OnVoiceProbe>},
      {kTransportTcp, 0, PortCall<&PaltalkInspector::OnVideoProbe>},
      {kTransportTcp, 0, PortCall<&PaltalkInspector::OnChatProbe>, kPriorityDefault, &kFirstDataTestChat},
      {kTransportTcp, 0, PortCall<&PaltalkInspector::OnFileProbe>, kPriorityDefault, &kFirstDataTestFile},
  };
  // Sub-domains of the service by Host and TLS server name, and RTMP
  // connections made from its web client page (the RTMP connect-command
  // store is the third).
  static constexpr ServiceStoreId kThirdStore{kModuleRtmp, kIfaceKeyValueRules};
  static constexpr ServiceRule<PaltalkInspector> kServiceRules[] = {
      {StoreHttp | StoreTls, "Host", "*.paltalk.com", ServiceCall<&PaltalkInspector::PushService>},
      {StoreThird, "Referer", "https://www.paltalk.com/*", ServiceCall<&PaltalkInspector::PushService>},
      ServiceRuleEnd<PaltalkInspector>(),
  };

  // PT (unless on top) and the sub-protocol appended (unless on top).
  uint32_t MarkChat(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, ChatId()); }
  uint32_t MarkVoice(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, VoiceId()); }
  uint32_t MarkVideo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, VideoId()); }
  uint32_t MarkFile(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, FileId()); }

  // kChatServerEvent on every worker thread: a learnt TCP rule for the
  // announced chat server; false when it was not added.
  bool OnSyncEvent(const void* payload, uint32_t size);
  static constexpr EventRow<PaltalkInspector> kEvents[] = {
      {kChatServerEvent, EventCall<&PaltalkInspector::OnSyncEvent>}};
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("PaltalkInspector::InitThread");

  int32_t ProtocolId() const { return protocol_id(kPt); }
  int32_t ChatId() const { return protocol_id(kPtChat); }
  int32_t VoiceId() const { return protocol_id(kPtVoice); }
  int32_t VideoId() const { return protocol_id(kPtVideo); }
  int32_t FileId() const { return protocol_id(kPtFile); }

 private:
  uint32_t Mark(lyx::intrusive_ptr<Conn>& conn, int32_t sub);
};

}  // namespace zorv
