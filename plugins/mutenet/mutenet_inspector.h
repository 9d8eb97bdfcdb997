// The mutenet plug-in: names MUTENET the anonymous MUTE file-sharing
// network's TCP connections, whose data opens with "PublicKey: ", and the
// requests to its service site; when the site answers with a plain-text
// list of URLs, every host of the list is learnt (kMuteHostsEvent) and
// becomes, on every worker thread, an exact Host rule that names later
// requests to it.  A learnt host is taken as it stands unless it holds a
// '*' (it would make a wildcard rule); the rules
// have no lifetime and stay in the HTTP store when the instance goes
// (docs/mutenet.md, docs/bounded-tables.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"
#include "zorv/lyx/string.h"
#include "zorv/sync_event.h"
#include "mutenet_ids.h"

namespace zorv {

class FlowBuffer;

class MuteNetInspector : public DeclaredPlugin<MuteNetInspector>, public RuleCallbacks<MuteNetInspector> {
 public:
  static constexpr const char* kProtocols[] = {"MUTENET"};
  static constexpr SyncEventId kHostEvent = kMuteHostsEvent;

  static bool OnInitPlugin();
  // kDone with MUTENET pushed when the direction's data opens with the
  // key line, kNoMatch otherwise.
  InspectFn Inspect;
  // The service host's request: the answer is handed to ParseHostList;
  // kKeep.
  InspectFn OnServiceHost;
  // The answer: MUTENET, and the hosts of a plain-text URL list posted;
  // kDone.
  InspectFn ParseHostList;
  // kHostEvent on every worker thread: an exact Host rule without
  // lifetime (the store renews a host learnt again).
  void OnHostEvent(const void* payload, uint32_t size);

  // Posts the host of every "http://HOST/" line in [from, to): the list
  // as far as it is buffered, every line of it; the number posted.
  static uint32_t PostListedHosts(const FlowBuffer& body, uint64_t from, uint64_t to);

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // The data opens with the 11-byte "PublicKey: " line head.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(11).FirstBytes('P');
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("MuteNetInspector::InitThread");
  static constexpr EventRow<MuteNetInspector> kEvents[] = {
      {kHostEvent, EventCall<&MuteNetInspector::OnHostEvent>},
  };
  static const ServiceRule<MuteNetInspector> kServiceRules[];

 private:
  // The callback of the learnt Host rules: MUTENET appended and current.
  InspectorCallback LearntHostPusher();
};

}  // namespace zorv
