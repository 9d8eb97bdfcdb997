// The net2phone plug-in's thread instance: names the calling service's
// control protocol (text messages on any TCP port, hello datagrams on UDP)
// and its web and TLS hosts N2PHN, and follows a control connection after
// its "^mtid_m CommCtr " greeting until a call set-up names the media
// endpoint, which goes to every worker thread as kNet2phoneMediaEvent and becomes a
// UDP rule for 30 s naming the media flow N2PHN with N2PHNMED
// (net2phone_call.cpp).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "zorv/types.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/log.h"
#include "net2phone_ids.h"

namespace zorv {

class FlowBuffer;

// The media endpoint of a call set-up: the text [from, to) holds the
// address up to the first `separator`, then the decimal port up to the next
// one (or the end).  False unless both parse and the endpoint may name one
// host (not unspecified, multicast or broadcast, port not 0).
bool ParseNet2phoneEndpoint(const FlowBuffer& b, uint64_t from, uint64_t to, uint8_t separator, IpAddr* address,
                            uint16_t* port);

class Net2phoneInspector : public DeclaredPlugin<Net2phoneInspector> {
 public:
  static constexpr const char* kProtocols[] = {"N2PHN", "N2PHNMED"};
  enum : uint32_t { kApp, kMedia };

  static constexpr SyncEventId kMediaEvent = kNet2phoneMediaEvent;
  static constexpr uint32_t kMediaSeconds = 30;
  // Packets of a control connection, both directions together, watched for
  // the call set-up.
  static constexpr uint64_t kMaxWatchedPackets = 10;
  static constexpr uint16_t kHelloPort = 6801;

  // The media event's wire form.
  static bool OnInitPlugin();

  // Not a rule member: the work is done in the rule callbacks.
  InspectFn Inspect;

  // Rule members.
  // N2PHN unless it is the top already; kDone.
  InspectFn PushSignalling;
  InspectFn InspectTcp;
  InspectFn InspectHello;
  InspectFn InspectCommCtr;
  // Each later message of a watched control connection.
  InspectFn WatchCallSetup;
  // The member of the learnt media rules: N2PHN, then N2PHNMED; kDone.
  InspectFn PushMedia;

  InspectorCallback MediaCallback() { return InspectorCallback::Bind<&Net2phoneInspector::PushMedia>(this); }

  // kMediaEvent on every worker thread: a UDP rule for each endpoint.
  void OnSyncEvent(const void* payload, uint32_t size);

  // Text messages on any TCP port, hello datagrams on UDP 6801 and any.
  // The TCP signalling opens with "ICSP/" or the "^mtid_m CommCtr "
  // greeting and is at least 44 bytes; the hello datagram with "^hello2_q "
  // and more than 15 bytes.
  static constexpr FirstDataTest kFirstDataTestTcp = FirstDataTest::Sizes(44).FirstBytes('I', '^');
  static constexpr FirstDataTest kFirstDataTestHello = FirstDataTest::Sizes(16).FirstBytes('^');
  static constexpr PortRule<Net2phoneInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&Net2phoneInspector::InspectTcp>, kPriorityDefault, &kFirstDataTestTcp},
      {kTransportUdp, kHelloPort, PortCall<&Net2phoneInspector::InspectHello>},
      {kTransportUdp, 0, PortCall<&Net2phoneInspector::InspectHello>, kPriorityDefault, &kFirstDataTestHello},
  };
  // The service's domain and its trunking domain.
  static constexpr ServiceRule<Net2phoneInspector> kServiceRules[] = {
      {StoreHttp | AlsoSubdomains, "Host", "net2phone.com", ServiceCall<&Net2phoneInspector::PushSignalling>},
      {StoreHttp | AlsoSubdomains, "Host", "n2p.com", ServiceCall<&Net2phoneInspector::PushSignalling>},
      {StoreTls, "Host", "*.net2phone.com", ServiceCall<&Net2phoneInspector::PushSignalling>},
      ServiceRuleEnd<Net2phoneInspector>(),
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("Net2phoneInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Net2Phone sync event";
  static constexpr EventRow<Net2phoneInspector> kEvents[] = {
      {kMediaEvent, EventCall<&Net2phoneInspector::OnSyncEvent>}};

  int32_t ProtocolId() const { return protocol_id(kApp); }
  int32_t media_id() const { return protocol_id(kMedia); }
};

}  // namespace zorv
