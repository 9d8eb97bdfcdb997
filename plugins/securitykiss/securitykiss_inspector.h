// The securitykiss plug-in's thread instance: names the SecurityKISS VPN
// service SECKISS by its web site (the host name, responses whose Server
// header is "securitykiss"), by its TLS names (the site's name, and the
// certificate of its VPN servers, whose name is "server"), and learns the
// VPN servers from the status page the service shows its client: the
// page's OpenVPN configuration names them in "remote" lines.  A learnt
// server becomes, on every worker thread (kSecuritykissServerEvent), a
// rule of openvpn's hosted store, so that an OpenVPN session with it is
// SECKISS (docs/securitykiss.md).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "securitykiss_ids.h"
#include "zorv/app_pusher.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

namespace securitykiss {

// The service's web site.
inline constexpr const char* kWebHost = "www.securitykiss.com";
// A learnt server's rule lives this long after its last use.
inline constexpr uint32_t kServerSeconds = 400;
// A status page whose configuration has not come within this many bytes
// of its body teaches nothing.
inline constexpr uint64_t kMaxStatusPageWait = 3000;

class SecuritykissInspector : public DeclaredPlugin<SecuritykissInspector>,
                              public RuleCallbacks<SecuritykissInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SECKISS"};

  static bool OnInitPlugin();

  // Not a rule member.
  InspectFn Inspect;
  // TLS "server": the certificate of the service's VPN servers, known by
  // its locality and validity texts at fixed offsets of the server's
  // flight.  kDone with SECKISS, else kNoMatch.
  InspectFn CheckCertificate;
  // A request to the web site: SECKISS, and the response is looked at.
  InspectFn OnServiceHost;
  // A response of the site: SECKISS; a status page also has its servers
  // read (kKeep while its configuration is awaited).
  InspectFn CheckStatusPage;
  // The status page's body: each "remote" line's address, port and
  // transport posted as a learnt server.
  InspectFn ParseServerList;

  // kSecuritykissServerEvent: the server becomes a rule of openvpn's store.
  void AddServerRule(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("securitykiss::SecuritykissInspector::InitThread");
  static constexpr EventRow<SecuritykissInspector> kEvents[] = {
      {kSecuritykissServerEvent, EventCall<&SecuritykissInspector::AddServerRule>},
  };

  static constexpr auto kPushSeckiss = ServiceCallOf<SecuritykissInspector, &SecuritykissInspector::PushProtocolId>;
  static constexpr ServiceRule<SecuritykissInspector> kServiceRules[] = {
      {StoreTls, "Host", "server", ServiceCall<&SecuritykissInspector::CheckCertificate>},
      {StoreTls, "Host", kWebHost, kPushSeckiss},
      {StoreHttp, "Host", kWebHost, ServiceCall<&SecuritykissInspector::OnServiceHost>},
      {StoreHttp, "Server", "securitykiss", ServiceCall<&SecuritykissInspector::CheckStatusPage>},
      ServiceRuleEnd<SecuritykissInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

// Posts one learnt server; false when nothing was posted (an address or
// port that cannot name one server, a transport other than TCP and UDP,
// no memory).
bool PostServer(const IpAddr& address, uint16_t port, uint8_t transport);

// The servers of a status page's configuration in [from, end) of `b`:
// the number posted.
uint32_t PostServerLines(const FlowBuffer& b, uint64_t from, uint64_t end);

}  // namespace securitykiss
}  // namespace zorv
