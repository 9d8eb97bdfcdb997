// The aim plug-in's thread instance: names the messenger's own TCP framings
// (a FLAP frame, an OFT or ODC header, a length-prefixed block ending in
// "DEST") as OSCAR with AOL_IM above it, on the first delivery of any TCP
// connection, and the service's web and TLS traffic by its host names and
// referers.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

namespace zorv {

class FlowBuffer;

// Whether the bytes from `at` to the buffer's End are exactly one frame of
// the messenger's framings.
bool IsOscarFraming(const FlowBuffer& b, uint64_t at);

class AimInspector : public DeclaredPlugin<AimInspector> {
 public:
  static constexpr const char* kProtocols[] = {"AOL_IM", "OSCAR"};
  enum : uint32_t { kAim, kOscar };
  // Every TCP port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // The data is one whole frame: at least 6 bytes, at most a 16-bit length
  // behind the 6-byte FLAP header.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(6, 0xFFFF + 6);

  // Warns of the stores that were not there.
  void OnBind();

  // Any TCP port: one decision on the first delivery.
  InspectFn Inspect;
  // AOL_IM, current.
  InspectFn PushAim;
  // Portal pages: AOL_IM when the Referer holds "src=aim".
  InspectFn InspectReferer;

  // The messenger domain aim.com (its sites and its web host's referers)
  // and two service hosts of the portal domain aol.com; portal pages count
  // when the referer says they were opened from the messenger.
  static constexpr ServiceRule<AimInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.aim.com", ServiceCall<&AimInspector::PushAim>},
      {StoreHttp, "Referer", "http://www.aim.com/*", ServiceCall<&AimInspector::PushAim>},
      {StoreHttp, "Referer", "http://www.aol.com/*", ServiceCall<&AimInspector::InspectReferer>},
      {StoreHttp | StoreTls, "Host", "api.screenname.aol.com", ServiceCall<&AimInspector::PushAim>},
      {StoreHttp | StoreTls, "Host", "login.oscar.aol.com", ServiceCall<&AimInspector::PushAim>},
      ServiceRuleEnd<AimInspector>(),
  };
};

}  // namespace zorv
