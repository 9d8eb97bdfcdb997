// The lync plug-in's thread instance: names the unified-communications
// client and its online service by HTTP User-Agents and address-book URIs,
// TLS server names of the service's hosts, SIP User-Agents, the relay
// attributes of its STUN messages and three first-payload signatures of its
// file-transfer and sharing connections.  The SDP media of its SIP calls
// carry LYNCAUDO and LYNCVIDO through sip's media registry; the client
// address of a TLS connection to the infrastructure hosts is taught to every
// worker thread (kLyncClientsEvent) so that its RTP flows read LYNCMDIA for
// 10 s.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "framework/module_ids.h"
#include "zorv/app_pusher.h"
#include "zorv/types.h"
#include "lync_ids.h"

namespace zorv {

class FlowBuffer;
class IStunParent;

class LyncInspector : public DeclaredPlugin<LyncInspector>, public RuleCallbacks<LyncInspector> {
 public:
  // Learnt client addresses are claimed in rtp's store for this long.
  static constexpr uint32_t kClientSeconds = 10;

  static constexpr const char* kProtocols[] = {"LYNC", "LYNCMDIA", "LYNCAUDO", "LYNCVIDO", "LYNCCTRL", "LYNCSHRE"};
  enum : uint32_t { kLync, kMedia, kAudio, kVideo, kControl, kShare };

  // The serialization of kLyncClientsEvent.
  static bool OnInitPlugin();
  // The STUN user name rule and the SDP media types.
  void OnBind();
  void OnUnbind();

  // The first-payload signatures of every TCP connection.
  InspectFn Inspect;
  // The relay attributes of a STUN message.
  InspectFn InspectStun;
  // A TLS connection to an infrastructure host: learns its client.
  InspectFn InspectInfraTls;
  // An address-book download.
  InspectFn InspectAddressBook;
  // LYNC, unless it is the newest entry already.
  InspectFn PushLync;
  // LYNC current, then LYNCMDIA appended.
  InspectFn PushLyncMedia;

  // The handler of kLyncClientsEvent: one learnt client endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // The sharing signatures open with 00, 'V' or 'p' and the shortest has 4
  // bytes: any other first data Inspect refuses at once.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(4).FirstBytes(0x00, 'V', 'p');
  // The HTTP, TLS and SIP rules; the third store is sip's header store
  // (kModuleSip, kIfaceKeyValueRules).
  static constexpr ServiceStoreId kThirdStore{kModuleSip, kIfaceKeyValueRules};
  static const ServiceRule<LyncInspector> kServiceRules[];
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("LyncInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;
  static constexpr EventRow<LyncInspector> kEvents[] = {
      {kLyncClientsEvent, EventCall<&LyncInspector::OnSyncEvent>}};

  int32_t ProtocolId() const { return protocol_id(kLync); }
  int32_t media_id() const { return protocol_id(kMedia); }
  int32_t audio_id() const { return protocol_id(kAudio); }
  int32_t video_id() const { return protocol_id(kVideo); }
  int32_t control_id() const { return protocol_id(kControl); }
  int32_t share_id() const { return protocol_id(kShare); }

 private:
  void SetStunRule(bool add);
  void SetMediaTypes(bool add);
};

// Payload checks (lync_checks.cpp).
// Which of the three sharing signatures the data at `at` begins with.
bool StartsWithLyncShareSignature(const FlowBuffer& b, uint64_t at);
// The STUN message at the buffer's read position carries the client's
// relay attributes (implementation version 1 or 2, or the candidate
// identifier with the 12-byte relay user name).
bool HasLyncRelayAttributes(IStunParent& stun, FlowBuffer& message);
// An address-book download URI: at least 24 bytes after the handler path.
bool IsLyncAddressBookUri(const FlowString& uri);

// Posts kLyncClientsEvent for the client address; false when nothing was
// posted.
bool PostLyncClient(const IpAddr& client);

}  // namespace zorv
