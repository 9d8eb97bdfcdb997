// The youku plug-in's thread instance: names the Youku video portal and
// its clients "YOUKU" by HTTP and TLS rules, by the client's own message
// framing on any TCP or UDP port, by upload requests carrying an upload
// token, and by the playback-session identifier of an HLS playlist
// request, learnt as an HTTP rule on every worker thread for 90 s (event
// 93) so that the session's segment requests are named whatever host they
// go to.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "youku_ids.h"

namespace zorv {

class FlowBuffer;

class YoukuInspector : public Inspector, public PluginImpl<YoukuInspector> {
 public:
  static constexpr SyncEventId kSessionEvent = kYoukuSessionsEvent;
  static constexpr uint32_t kSessionSeconds = 90;
  // The longest session identifier learnt.
  static constexpr uint64_t kMaxSessionId = 128;

  YoukuInspector() = default;
  ~YoukuInspector() override = default;

  bool InitThread();
  void Initialize();
  void ExitThread();

  // The client message framing, any TCP or UDP port.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t PushYouku(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnPlaylist(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t CheckUmeng(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t CheckUploadBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t CheckUploadUri(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t CheckSliceUri(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Event 93 on every worker thread: a literal rule for the identifier.
  void OnSessionEvent(const void* payload, uint32_t size);

  // The framing over [from, from + n) of the buffer.
  static bool IsClientMessage(const FlowBuffer& b, uint64_t from, uint64_t n);
  // "upload_token=", a 148-character token, "&file_size=", then "&ext="
  // and "&slice_length=" further on, in [from, to).
  static bool HasUploadToken(const FlowBuffer& b, uint64_t from, uint64_t to);
  // Whether a header value may become a learnt rule: 1 to 128 letters,
  // digits and "-_.:" (no pattern character, no blank).
  static bool IsLearnableSessionId(const char* text, uint64_t length);

  int32_t ProtocolId() const { return youku_id_; }

 private:
  int32_t youku_id_ = 0;
  ServiceRuleStores stores_;
  PortRuleBinding port_rules_;
};

bool InitYoukuPlugin();

}  // namespace zorv
