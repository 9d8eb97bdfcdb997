// The xbox plug-in: Xbox Live consoles on any UDP flow by fixed payload
// forms, on every Kerberos flow by their version text, and inside Teredo
// (the IPv6 key exchange of two consoles); the service's web sites and
// client by HTTP and TLS rules.  A console that shows its version text is
// learnt: kXboxConsoleEvent gives every worker thread TCP and UDP rules for
// its port 3074, which name later flows XBOX for kLearntSeconds after the
// last one.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "xbox_ids.h"

namespace zorv {

namespace xbox {

// The console's game port, which the learnt rules name.
inline constexpr uint16_t kConsolePort = 3074;

// Whether the datagram at [start, start + size) of `b` carries a Teredo
// (IPv6 in UDP) IKEv2 initiator request with the consoles' key exchange
// marker.
bool IsTeredoKeyExchange(const FlowBuffer& b, uint64_t start, uint64_t size);

class XboxInspector : public DeclaredPlugin<XboxInspector> {
 public:
  static constexpr const char* kProtocols[] = {"XBOX", "TEREDO", "XBOXLIVE"};
  enum : uint32_t { kXbox, kTeredo, kXboxLive };
  static constexpr SyncEventId kConsoleEvent = kXboxConsoleEvent;
  static constexpr uint32_t kLearntSeconds = 300;
  // A UDP flow is given up after this many payload packets of both sides.
  static constexpr uint64_t kUdpPacketLimit = 5;

  static bool OnInitPlugin();
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("xbox::XboxInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register sync event";

  // Never attached on its own: kNoMatch.
  InspectFn Inspect;
  // Every UDP flow, for its first five packets: the console forms and
  // Teredo.
  InspectFn InspectUdp;
  // Every Kerberos packet: "Xbox Version=" names XBOX and teaches the
  // console.
  InspectFn InspectKerberos;
  // XBOX, and XBOXLIVE, made current whatever the top is.
  InspectFn PushXbox;
  InspectFn PushXboxLive;

  // kConsoleEvent on every worker thread: UDP and TCP rules for the
  // console's port.
  void AddServerRules(const void* payload, uint32_t size);

  static constexpr EventRow<XboxInspector> kEvents[] = {
      {kConsoleEvent, EventCall<&XboxInspector::AddServerRules>},
  };

  static constexpr PortRule<XboxInspector> kPortRules[] = {
      {kTransportUdp, 0, PortCall<&XboxInspector::InspectUdp>},
  };

  static constexpr ServiceRule<XboxInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.xbox.com", ServiceCall<&XboxInspector::PushXboxLive>},
      {StoreHttp, "Host", "xbox.com", ServiceCall<&XboxInspector::PushXboxLive>},
      {StoreHttp, "Host", "*.xboxlive.com", ServiceCall<&XboxInspector::PushXboxLive>},
      {StoreHttp, "Host", "xboxlive.com", ServiceCall<&XboxInspector::PushXboxLive>},
      {StoreHttp, "Host", "*.xboxservices.com", ServiceCall<&XboxInspector::PushXboxLive>},
      {StoreHttp, "Host", "xboxservices.com", ServiceCall<&XboxInspector::PushXboxLive>},
      {StoreHttp, "User-Agent", "Xbox Live Client*", ServiceCall<&XboxInspector::PushXboxLive>, kPrioritySites},
      {StoreTls, "Host", "*.xboxlive.com", ServiceCall<&XboxInspector::PushXboxLive>},
      ServiceRuleEnd<XboxInspector>(),
  };

  void OnBind();
  void OnUnbind();

 private:
  // Posts the console: the side that opened the connection.
  static void NotifyServer(const Tuple& tuple, Conn& conn);
  uint32_t NameConsole(Conn& conn);
};

}  // namespace xbox

}  // namespace zorv
