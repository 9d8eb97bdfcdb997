// The sccp plug-in's thread instance: names Skinny call control on TCP
// (port 2000 and any other port) by its message header, and learns the
// media endpoints that messages 34 and 138 announce.  Each endpoint goes to
// every worker thread as kSccpMediaEvent, whose handler adds a rule to the
// rtp plug-in's media store (kModuleRtp, kIfaceIpPortRules): the RTP flow to
// that endpoint, once rtp has named it, also gets SCCP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/sync_event.h"
#include "sccp_ids.h"

namespace zorv {

class SccpInspector : public DeclaredPlugin<SccpInspector> {
 public:
  static constexpr uint16_t kPort = 2000;
  static constexpr const char* kProtocols[] = {"SCCP"};
  // One whole message: at least its 12-byte header.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest::Sizes(12);
  // TCP 2000, then any TCP port.
  // A refusal gives way to the port table's guess of this name, which only
  // the well-known ports' rows see: they carry no test, the any-port row
  // does (a connection both match is tested by its port row's entry).
  static constexpr PortRule<SccpInspector> kPortRules[] = {
      {kTransportTcp, kPort},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };
  static constexpr SyncEventId kMediaEvent = kSccpMediaEvent;
  // A learnt media rule serves one flow, within this many seconds.
  static constexpr uint32_t kMediaSeconds = 300;

  // The serialisers of kMediaEvent.
  static bool OnInitPlugin();
  // The warning when the handler cannot be installed.
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("SccpInspector::InitThread");
  static constexpr const char* kSyncEventWarning = ZORV_UNABLE_TO_REGISTER_SYNC_EVENT;

  // A connection's first data: one whole message names it SCCP (then as
  // OnMessage), anything else is refused.
  InspectFn Inspect;
  // Every message while the connection is followed: announces the media
  // endpoint of messages 34 and 138; kKeepFollow to go on, kDone to stop.
  InspectFn OnMessage;
  // The callback of a learnt media rule: SCCP on top of the media flow.
  InspectFn PushSccp;
  // kMediaEvent on every worker thread: a rule in this thread's media store
  // for every whole endpoint record of the payload.
  void AddMediaRule(const void* payload, uint32_t size);

  static constexpr EventRow<SccpInspector> kEvents[] = {{kMediaEvent, EventCall<&SccpInspector::AddMediaRule>}};

  int32_t sccp_id() const { return protocol_id(); }
};

}  // namespace zorv
