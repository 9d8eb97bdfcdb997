// The paltalk plug-in's thread instance: names the Paltalk service (PT) by
// its web, TLS and RTMP rules, and sorts the service's own TCP connections
// into chat, voice, video and file transfer (PT, then PT_CHAT, PT_VOICE,
// PT_VIDEO or PT_FILE appended) by four first-packet probes attached to
// every TCP connection.  The chat probe also learns the chat server that a
// 12-byte announcement names, on every worker thread (event 45).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "paltalk_ids.h"

namespace zorv {

class IpPortRuleStore;

// The service's domain and the address of its web client page.
inline constexpr const char* kPaltalkDomain = "paltalk.com";
inline constexpr const char* kPaltalkWebClient = "https://www.paltalk.com/";

class PaltalkInspector : public Inspector,
                         public PluginImpl<PaltalkInspector>,
                         public RuleCallbacks<PaltalkInspector> {
 public:
  static constexpr SyncEventId kChatServerEvent = kPaltalkChatServersEvent;
  static constexpr uint32_t kChatServerSeconds = 30;

  PaltalkInspector() = default;
  ~PaltalkInspector() override = default;

  // Registers the handler of event 45.
  bool InitThread();
  // The four probes on every TCP connection, the web, TLS and RTMP rules.
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // PT pushed and made current unless it is the top already.
  uint32_t PushService(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushIfNotCurrent<&PaltalkInspector::pt_id_>(parent, packet, tuple, conn);
  }

  // The first-packet probes.
  uint32_t OnVoiceProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnVideoProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnChatProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnFileProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // PT (unless on top) and the sub-protocol appended (unless on top).
  uint32_t MarkChat(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, chat_id_); }
  uint32_t MarkVoice(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, voice_id_); }
  uint32_t MarkVideo(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, video_id_); }
  uint32_t MarkFile(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) { return Mark(conn, file_id_); }

  // Event 45 on every worker thread: a learnt TCP rule for the announced
  // chat server; false when it was not added.
  bool OnSyncEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return pt_id_; }
  int32_t ChatId() const { return chat_id_; }
  int32_t VoiceId() const { return voice_id_; }
  int32_t VideoId() const { return video_id_; }
  int32_t FileId() const { return file_id_; }

 private:
  uint32_t Mark(lyx::intrusive_ptr<Conn>& conn, int32_t sub);
  void SetProbes(bool add);

  int32_t chat_id_ = 0;
  int32_t voice_id_ = 0;
  int32_t video_id_ = 0;
  int32_t file_id_ = 0;
  int32_t pt_id_ = 0;
  ServiceRuleStores stores_;
  IpPortRuleStore* ports_ = nullptr;
};

bool InitPaltalkPlugin();

}  // namespace zorv
