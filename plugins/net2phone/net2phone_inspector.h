// The net2phone plug-in's thread instance: names the calling service's
// control protocol (text messages on any TCP port, hello datagrams on UDP)
// and its web and TLS hosts N2PHN, and follows a control connection after
// its "^mtid_m CommCtr " greeting until a call set-up names the media
// endpoint, which goes to every worker thread as event 120 and becomes a
// UDP rule for 30 s naming the media flow N2PHN with N2PHNMED
// (net2phone_call.cpp).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/port_rule_binding.h"
#include "framework/service_rule_table.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "net2phone_ids.h"

namespace zorv {

class FlowBuffer;

// The media endpoint of a call set-up: the text [from, to) holds the
// address up to the first `separator`, then the decimal port up to the next
// one (or the end).  False unless both parse and the endpoint may name one
// host (not unspecified, multicast or broadcast, port not 0).
bool ParseNet2phoneEndpoint(const FlowBuffer& b, uint64_t from, uint64_t to, uint8_t separator, IpAddr* address,
                            uint16_t* port);

class Net2phoneInspector : public Inspector,
                           public PluginImpl<Net2phoneInspector>,
                           public RuleCallbacks<Net2phoneInspector> {
 public:
  static constexpr SyncEventId kMediaEvent = kNet2phoneMediaEvent;
  static constexpr uint32_t kMediaSeconds = 30;
  // Packets of a control connection, both directions together, watched for
  // the call set-up.
  static constexpr uint64_t kMaxWatchedPackets = 10;

  bool InitThread();
  void Initialize();
  void ExitThread();

  // Not a rule member: the work is done in the rule callbacks.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  // Rule members.
  // N2PHN unless it is the top already; 0x80.
  uint32_t PushSignalling(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectHello(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectCommCtr(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // Each later message of a watched control connection.
  uint32_t WatchCallSetup(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The member of the learnt media rules: N2PHN, then N2PHNMED.
  InspectorCallback MediaCallback() {
    return InspectorCallback::Bind<&Net2phoneInspector::PushAppThenMediaIds<&Net2phoneInspector::app_id_,
                                                                            &Net2phoneInspector::media_id_>>(this);
  }

  // Event 120 on every worker thread: a UDP rule for each endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  int32_t ProtocolId() const { return app_id_; }
  int32_t media_id() const { return media_id_; }

 private:
  PortRuleBinding tcp_rules_;
  PortRuleBinding hello_rules_;

  int32_t app_id_ = 0;
  int32_t media_id_ = 0;
  ServiceRuleStores stores_;
};

extern const ServiceRule<Net2phoneInspector> kNet2phoneRules[];

bool InitNet2phonePlugin();

}  // namespace zorv
