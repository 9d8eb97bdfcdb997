// The ultrasurf plug-in's thread instance: names the Ultrasurf proxy
// client ULTRASRF.  Five recognisers feed three learnt tables kept alike on
// every worker thread (kClientEvent, kServerEvent, kDomainEvent):
// high-entropy TCP and UDP flows of known clients, TCP connections to port
// 443 that close without payload (they teach client and server), the
// client's fixed SSL 3.0 resumption, the CNAME shape of its DNS answers
// (teaching the domain) and its requests through a mobile web proxy
// (docs/ultrasurf.md).  Nothing is kept per connection.
#pragma once

#include <cstdint>

#include "client_cache.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "framework/tcp_interfaces.h"
#include "framework/tls/register_tls_event.h"
#include "ultrasurf_ids.h"
#include "zorv/lyx/key_functors.h"
#include "zorv/lyx/lru_set.h"
#include "zorv/types.h"

namespace zorv::ultrasurf {

inline constexpr const char* kCacheSizeKey = "ultrasurf.cache_size_limit";
inline constexpr const char* kAggressivenessKey = "ultrasurf.aggressiveness";
inline constexpr uint64_t kMinTableLimit = 1024;
inline constexpr uint64_t kMaxTableLimit = 8192;
// The longest domain text a learnt-domain event may carry.
inline constexpr uint32_t kMaxDomainLength = 255;

enum Aggressiveness : int32_t {
  kKnownServersOnly = 0,  // a known client's first packet only towards a known server
  kAnyServer = 1,
};

// The settings' validators: the limit's number in 1024..8192; the
// aggressiveness "0" exactly or a text whose number is 1.
bool ValidateCacheSizeLimit(const char* key, const char* old_value, const char* new_value);
bool ValidateAggressiveness(const char* key, const char* old_value, const char* new_value);

class UltrasurfInspector : public DeclaredPlugin<UltrasurfInspector> {
 public:
  static constexpr const char* kProtocols[] = {"ULTRASRF"};

  UltrasurfInspector();

  // Not a rule member.
  InspectFn Inspect;
  // Every TCP and UDP connection: high entropy from a known client.
  InspectFn InspectTcp;
  InspectFn InspectUdp;
  // The tcp plug-in's call for a connection closed without payload.
  InspectFn OnTcpClosed;
  // The TLS plug-in's resume call, then the next packets of both sides.
  InspectFn InspectTls;
  // Every DNS answer: the CNAME shape.
  InspectFn InspectDns;
  // GET "/gwt/n?u=http://*".
  InspectFn InspectHttp;

  void OnClientLearnt(const void* payload, uint32_t size);
  void OnServerLearnt(const void* payload, uint32_t size);
  void OnDomainLearnt(const void* payload, uint32_t size);

  static bool OnInitPlugin();
  bool OnInitThread();
  void OnBind();
  void OnUnbind();

  // The settings as applied on this thread.
  void ApplyCacheSizeLimit(const char* value);
  void ApplyAggressiveness(const char* value);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("ultrasurf::UltrasurfInspector::InitThread");
  static constexpr EventRow<UltrasurfInspector> kEvents[] = {
      {kClientEvent, EventCall<&UltrasurfInspector::OnClientLearnt>},
      {kServerEvent, EventCall<&UltrasurfInspector::OnServerLearnt>},
      {kDomainEvent, EventCall<&UltrasurfInspector::OnDomainLearnt>},
  };
  // A datagram shorter than this is never the client's: InspectUdp's first
  // call refuses it at once (no table is looked at).
  static constexpr uint32_t kMinDatagram = 40;
  static constexpr FirstDataTest kUdpFirstTest = FirstDataTest::Sizes(kMinDatagram);
  static constexpr PortRule<UltrasurfInspector> kPortRules[] = {
      {kTransportTcp, 0, PortCall<&UltrasurfInspector::InspectTcp>},
      {kTransportUdp, 0, PortCall<&UltrasurfInspector::InspectUdp>, kPriorityDefault, &kUdpFirstTest},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static constexpr ServiceRule<UltrasurfInspector> kServiceRules[] = {
      {StoreThird, "Name", "*", ServiceCall<&UltrasurfInspector::InspectDns>},
      {StoreHttp, "GET", "/gwt/n?u=http://*", ServiceCall<&UltrasurfInspector::InspectHttp>, kPriorityWeak},
      ServiceRuleEnd<UltrasurfInspector>(),
  };

  // For tests.
  int32_t aggressiveness() const { return aggressiveness_; }
  ClientCache& clients() { return clients_; }
  lyx::lru_set<IpAddr>& servers() { return servers_; }
  lyx::lru_set<lyx::string, lyx::string_hash, lyx::string_equal>& domains() { return domains_; }

 private:
  // Pushes ULTRASRF (even when current) and teaches the client; kDone.
  uint32_t Classify(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // A first packet of direction 0 may be tested: a known client and, at
  // aggressiveness 0, a known server.
  bool KnownEndpoints(const Tuple& tuple, Conn& conn);
  // Re-arms InspectTls for the next packet of both directions.
  bool ArmResumption(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  void DisarmResumption(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);

  int32_t aggressiveness_ = kKnownServersOnly;
  ClientCache clients_;
  lyx::lru_set<IpAddr> servers_;
  lyx::lru_set<lyx::string, lyx::string_hash, lyx::string_equal> domains_;
  IRegisterTcpEvent* tcp_events_ = nullptr;
  tls::IRegisterTlsEvent* tls_events_ = nullptr;
  bool listening_size_ = false;
  bool listening_aggressiveness_ = false;
};

}  // namespace zorv::ultrasurf
