// The odnoklassniki plug-in's thread instance: names the social network
// (ODNOKLAS) by its hosts in HTTP requests and TLS handshakes and by the
// Referer of its mobile site, and learns the video servers its movie
// player is sent to: a 302 answer to the playback redirect whose Location
// names a server by its IPv4 address posts that address
// (kOdnoklassnikiServersEvent), and every worker thread then names
// requests with that literal Host for 30 seconds after their last use.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"
#include "zorv/sync_event.h"
#include "odnoklassniki_ids.h"

namespace zorv {

struct FlowString;

class OdnoklassnikiInspector : public DeclaredPlugin<OdnoklassnikiInspector>,
                               public RuleCallbacks<OdnoklassnikiInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ODNOKLAS"};
  static constexpr SyncEventId kServerEvent = kOdnoklassnikiServersEvent;
  static constexpr uint32_t kLearntSeconds = 30;
  static constexpr const char* kDomain = "ok.ru";
  // The movie player's redirect, compared case-sensitively at the start
  // of the request target.
  static constexpr char kRedirectPath[] = "/dk?st.cmd=moviePlaybackRedirect";
  // The longest address text a redirect may carry ("255.255.255.255").
  static constexpr uint64_t kMaxAddressText = 15;

  // The serialization of kServerEvent.
  static bool OnInitPlugin();

  // A request to a sub-domain of the network: ODNOKLAS appended; for the
  // playback redirect the response is watched (kKeepFollow while the
  // connection is followed).  kNoMatch outside a web parser.
  InspectFn Inspect;
  // The response to a playback redirect: a 302 to "http://" + an IPv4
  // address + "/" posts the address.  Always kDone.
  InspectFn InspectResponse;
  // The handler of kServerEvent on every worker thread: the learnt Host
  // rule; false when none was added.
  bool OnServerEvent(const void* payload, uint32_t size);

  // The address text of a Location value: "http://", a dotted quad that
  // may name one server, then "/"; false for anything else.  `out` gets
  // the text (kMaxAddressText + 1 bytes, NUL-terminated), `length` its
  // length.
  static bool ParseLocationAddress(const FlowString& location, char* out, uint64_t* length);
  // Whether a payload is such a text and nothing else.
  static bool IsServerText(const char* text, uint64_t length);

  static constexpr auto kPush = ServiceCallOf<OdnoklassnikiInspector, &OdnoklassnikiInspector::PushProtocolId>;
  static constexpr ServiceRule<OdnoklassnikiInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.ok.ru", ServiceCall<&OdnoklassnikiInspector::Inspect>},
      {StoreHttp, "Host", kDomain, kPush},
      {StoreHttp, "Referer", "http://m.ok.ru/*", kPush},
      {StoreTls | AlsoSubdomains, "Host", kDomain, kPush},
      ServiceRuleEnd<OdnoklassnikiInspector>(),
  };
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("odnoklassniki::OdnoklassnikiInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Odnoklassniki sync event";
  static constexpr EventRow<OdnoklassnikiInspector> kEvents[] = {
      {kServerEvent, EventCall<&OdnoklassnikiInspector::OnServerEvent>},
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

}  // namespace zorv
