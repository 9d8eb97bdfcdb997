// The anon plug-in's thread instance: names the Tor network TOR by the
// ports of its directory authorities, by its link handshake (made-up
// server and certificate names, docs/anon.md) and, with TORDIR after it,
// by directory requests over HTTP.  It keeps no state and learns nothing.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/tls/register_tls_event.h"
#include "zorv/app_pusher.h"
#include "zorv/types.h"

namespace zorv {

// One directory authority: its address and its two TCP ports.
struct DirectoryAuthority {
  const char* address;
  uint16_t dir_port;
  uint16_t relay_port;
};

// Today's authorities of the public network, ended by a null address.
extern const DirectoryAuthority kDirectoryAuthorities[];

class AnonInspector : public DeclaredPlugin<AnonInspector>, public RuleCallbacks<AnonInspector> {
 public:
  static constexpr const char* kProtocols[] = {"TOR", "TORDIR"};
  enum : uint32_t { kTor, kTorDirectory };

  // Not a rule member.
  InspectFn Inspect;
  // TOR, then TORDIR, both made current; kDone.
  InspectFn PushDirectory;
  // A client hello without session id or ticket whose server name, when
  // it has one, is a made-up name: waits for the server hello.
  InspectFn OnClientHello;
  // A server hello without session id: waits for the certificate.
  InspectFn OnServerHello;
  // One-attribute subject and issuer whose common names are made-up names
  // not containing the requested name: TOR.
  InspectFn OnCertificate;

  static constexpr ServiceRule<AnonInspector> kServiceRules[] = {
      {StoreHttp, "GET", "/tor/status-vote/*", ServiceCall<&AnonInspector::PushDirectory>},
      {StoreHttp, "GET", "/tor/status/*", ServiceCall<&AnonInspector::PushDirectory>},
      {StoreHttp, "GET", "/tor/server/*", ServiceCall<&AnonInspector::PushDirectory>},
      {StoreHttp, "GET", "/tor/keys/*", ServiceCall<&AnonInspector::PushDirectory>},
      {StoreHttp, "User-Agent", "Tor", ServiceCall<&AnonInspector::PushDirectory>},
      {StoreHttp, "X-Your-Address-Is", "*", ServiceCall<&AnonInspector::PushDirectory>},
      {StoreHttp, "X-Desc-Gen-Reason", "*", ServiceCall<&AnonInspector::PushDirectory>},
      ServiceRuleEnd<AnonInspector>(),
  };

  void OnBind();
  void OnUnbind();

  int32_t ProtocolId() const { return protocol_id(kTor); }

 private:
  // Adds (or removes) the two port rules of every authority whose address
  // parses.
  void WalkAuthorityRules(bool add);
  void LogMissing(const char* what) const;

  IpPortRuleStore* port_rules_ = nullptr;
  tls::IRegisterTlsEvent* tls_events_ = nullptr;
};

}  // namespace zorv
