// The ultraviolet plug-in's main class: names the digital-locker service's
// own site, its sites at partner retailers and its content hosts UVVU by
// HTTP Host, Referer and request path and by TLS server name, and learns the
// service's servers from DNS answers for its names: every worker thread then
// names new TCP connections to those addresses UVVU for 120 s.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/log.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/module_ids.h"
#include "ultraviolet_ids.h"
#include "zorv/types.h"

namespace zorv {

class UltravioletInspector : public DeclaredPlugin<UltravioletInspector> {
 public:
  static constexpr const char* kProtocols[] = {"UVVU"};
  // The DNS name rule store takes the names whose answers are learnt.
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};

  // The learnt-server event's serialisation.
  static bool OnInitPlugin();

  // Not a rule member.
  InspectFn Inspect;

  // The member of the HTTP, TLS and learnt rules: pushes UVVU and makes it
  // current, even when it is the top already; always kDone.
  InspectFn PushProtocolId;
  // The member of the DNS name rules: posts the answer's addresses; the DNS
  // flow itself is never named (kNoMatch).
  InspectFn PostServerAddresses;
  // The handler of kUltravioletServersEvent: one any-port TCP rule per
  // address on this thread.
  void OnSyncEvent(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("UltravioletInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register sync event";
  static constexpr EventRow<UltravioletInspector> kEvents[] = {
      {kUltravioletServersEvent, EventCall<&UltravioletInspector::OnSyncEvent>}};

  static constexpr auto kPush = ServiceCall<&UltravioletInspector::PushProtocolId>;
  static constexpr auto kLearn = ServiceCall<&UltravioletInspector::PostServerAddresses>;
  // The service's own domain uvvu.com (web host www.uvvu.com), its sites at
  // three partner retailers (uv.flixster.*, uv.vudu.*, uv.cinemanow.*) and
  // the content hosts of the consortium behind it (dece*).  HTTP rows
  // first, then the TLS names, then the DNS names whose answers are learnt
  // (the third store).
  static constexpr ServiceRule<UltravioletInspector> kServiceRules[] = {
      {StoreHttp, "Referer", "http://uv.*", kPush},
      {StoreHttp, "Host", "uvvu.com", kPush},
      {StoreHttp, "Host", "*.uvvu.com", kPush},
      {StoreHttp, "Referer", "http://www.uvvu*", kPush},
      {StoreHttp, "GET", "/uv/spe/*", kPush},
      {StoreHttp, "Host", "uv.flixster.*", kPush},
      {StoreHttp, "Host", "uv.vudu.*", kPush},
      {StoreHttp, "Host", "uv.cinemanow.*", kPush},
      {StoreTls, "Host", "*.uvvu.com", kPush},
      {StoreTls, "Host", "dece*", kPush},
      {StoreTls, "Host", "uv*", kPush},
      {StoreThird, kDnsNameKey, "uv.flixster.*", kLearn},
      {StoreThird, kDnsNameKey, "uv.vudu.*", kLearn},
      {StoreThird, kDnsNameKey, "uv.cinemanow.*", kLearn},
      {StoreThird, kDnsNameKey, "uvvu.*", kLearn},
      {StoreThird, kDnsNameKey, "dece*", kLearn},
      {StoreThird, kDnsNameKey, "*.uvvu.com", kLearn},
      ServiceRuleEnd<UltravioletInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }
};

// Learnt servers are claimed on any TCP port for this long.
inline constexpr uint32_t kLearntServerSeconds = 120;

}  // namespace zorv
