// The applejuice plug-in: names APPLJUCE the AppleJuice file-sharing
// network's peer handshake on any TCP port and its web sites, and APPLGUI
// (on top of APPLJUCE) the XML interface through which a front end talks
// to an AppleJuice core.  The core that answered such a request is learnt
// (kAppleJuiceCoresEvent): on every worker thread, later TCP connections
// to it are APPLJUCE and APPLGUI for 30 s.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "applejuice_ids.h"

namespace zorv {

class FlowBuffer;

class AppleJuiceInspector : public DeclaredPlugin<AppleJuiceInspector>, public RuleCallbacks<AppleJuiceInspector> {
 public:
  static constexpr const char* kProtocols[] = {"APPLJUCE", "APPLGUI"};
  enum : uint32_t { kNetwork, kGui };
  static constexpr SyncEventId kCoreEvent = kAppleJuiceCoresEvent;
  static constexpr uint32_t kCoreSeconds = 30;
  static constexpr uint16_t kCorePort = 9022;
  // How far into the answer's body the XML root is looked for.
  static constexpr uint64_t kRootWindow = 64;

  static bool OnInitPlugin();
  // kDone with APPLJUCE pushed for a packet that opens with the
  // handshake, kNoMatch otherwise.
  InspectFn Inspect;
  // The front end's information request and its answer.
  InspectFn InspectGuiReply;
  // APPLJUCE made current, APPLGUI after it; kDone.
  InspectFn PushCoreAndGui;
  // kCoreEvent on every worker thread: a TCP rule for the core.
  void OnCoreEvent(const void* payload, uint32_t size);

  // Whether the body [from, end) opens, within kRootWindow bytes, with the
  // interface's XML root.
  static bool HasXmlRoot(const FlowBuffer& body, uint64_t from, uint64_t end);

  int32_t ProtocolId() const { return protocol_id(kNetwork); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kCorePort}, {kTransportTcp, 0}};
  // The packet opens with the 8-byte "ajprot\r\n" handshake.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(8).FirstBytes('a');
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("AppleJuiceInspector::InitThread");
  static constexpr EventRow<AppleJuiceInspector> kEvents[] = {
      {kCoreEvent, EventCall<&AppleJuiceInspector::OnCoreEvent>},
  };
  static const ServiceRule<AppleJuiceInspector> kServiceRules[];
};

}  // namespace zorv
