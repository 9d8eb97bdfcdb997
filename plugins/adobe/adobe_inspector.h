// The adobe plug-in's thread instance: names the software company's web
// sites, downloads, services and acquired brands ADOBE by its service rule
// table (adobe_rules.cpp) in the HTTP header and TLS name stores, and
// learns its web-conferencing media servers from DNS: an answer for a
// media server's name under the conferencing domain registers (the host
// that asked, the first answer address) as an RTMP host pair on every
// worker thread (kAdobeHostPairEvent), so the RTMP stream between them is
// ADOBE.  The plug-in reads no payload itself.
#pragma once

#include <cstdint>

#include "adobe_ids.h"
#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/module_ids.h"

namespace zorv {

class AdobeInspector : public DeclaredPlugin<AdobeInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ADOBE"};
  // The DNS name rule store takes the conferencing domain.
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  // What a conferencing name must contain to name a media server.
  static constexpr const char* kMediaServerMarks[] = {"emea", "fms"};

  // The event's serialisation.
  static bool OnInitPlugin();

  // Not a rule member: kNoMatch.
  InspectFn Inspect;
  // ADOBE pushed and made current unless it is the newest entry already;
  // kDone.
  InspectFn PushAdobe;
  // The DNS rule's member: for a media server's name, posts the asking host
  // and the answer's first address; kNoMatch (the DNS flow is not claimed).
  InspectFn InspectConferenceName;
  // The event's handler on every worker: the pair registered with rtmp's
  // host-pair registry under ADOBE.
  void OnHostPairEvent(const void* payload, uint32_t size);

  // Whether a question name names a conferencing media server.
  static bool IsMediaServerName(const char* name, uint64_t length);

  static constexpr const char* kInitThreadPlace = "zorv::AdobeInspector::InitThread";
  static constexpr const char* kSyncEventWarning = "Unable to register Adobe sync event";
  static constexpr EventRow<AdobeInspector> kEvents[] = {
      {kAdobeHostPairEvent, EventCall<&AdobeInspector::OnHostPairEvent>},
  };

  // The table, defined in adobe_rules.cpp.
  static const ServiceRule<AdobeInspector> kServiceRules[];
};

}  // namespace zorv
