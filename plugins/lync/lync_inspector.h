// The lync plug-in's thread instance: names the unified-communications
// client and its online service by HTTP User-Agents and address-book URIs,
// TLS server names of the service's hosts, SIP User-Agents, the relay
// attributes of its STUN messages and three first-payload signatures of its
// file-transfer and sharing connections.  The SDP media of its SIP calls
// carry LYNCAUDO and LYNCVIDO through sip's media registry; the client
// address of a TLS connection to the infrastructure hosts is taught to every
// worker thread (event 40) so that its RTP flows read LYNCMDIA for 10 s.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;
class IStunParent;

class LyncInspector : public Inspector, public PluginImpl<LyncInspector>, public RuleCallbacks<LyncInspector> {
 public:
  // Learnt client addresses are claimed in rtp's store for this long.
  static constexpr uint32_t kClientSeconds = 10;

  bool InitThread();
  void Initialize();
  void ExitThread();

  // The first-payload signatures of every TCP connection.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The relay attributes of a STUN message.
  uint32_t InspectStun(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A TLS connection to an infrastructure host: learns its client.
  uint32_t InspectInfraTls(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // An address-book download.
  uint32_t InspectAddressBook(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // LYNC, unless it is the newest entry already.
  uint32_t PushLync(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolId(parent, packet, tuple, conn);
  }
  // LYNC current, then LYNCMDIA appended.
  uint32_t PushLyncMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return PushProtocolIds<&LyncInspector::lync_id_, &LyncInspector::media_id_>(parent, packet, tuple, conn);
  }

  // The handler of event 40: one learnt client endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return lync_id_; }
  int32_t media_id() const { return media_id_; }
  int32_t audio_id() const { return audio_id_; }
  int32_t video_id() const { return video_id_; }
  int32_t control_id() const { return control_id_; }
  int32_t share_id() const { return share_id_; }

 private:
  void SetOwnRules(bool add);
  void SetMediaTypes(bool add);

  int32_t lync_id_ = 0;
  int32_t media_id_ = 0;
  int32_t audio_id_ = 0;
  int32_t video_id_ = 0;
  int32_t control_id_ = 0;
  int32_t share_id_ = 0;
  ServiceRuleStores stores_;
};

// The HTTP, TLS and SIP (third store) rules.
extern const ServiceRule<LyncInspector> kLyncServiceRules[];

// Payload checks (lync_checks.cpp).
// Which of the three sharing signatures the data at `at` begins with.
bool StartsWithLyncShareSignature(const FlowBuffer& b, uint64_t at);
// The STUN message at the buffer's read position carries the client's
// relay attributes (implementation version 1 or 2, or the candidate
// identifier with the 12-byte relay user name).
bool HasLyncRelayAttributes(IStunParent& stun, FlowBuffer& message);
// An address-book download URI: at least 24 bytes after the handler path.
bool IsLyncAddressBookUri(const FlowString& uri);

// Posts event 40 for the client address; false when nothing was posted.
bool PostLyncClient(const IpAddr& client);

bool InitLyncPlugin();

}  // namespace zorv
