// The freegate plug-in's thread instance: names the Freegate client
// FREEGATE in two stages (docs/freegate.md).  Its DNS questions and
// answers, its gateway requests and, at aggressiveness 1, TLS names of
// the services it uses make a host a user (kUserEvent keeps the users
// alike on every worker thread, each adding any-port rules for the user's
// address for 360 s); then the first packets of the user's later
// connections are tested for entropy, size and repetition, and a
// confirmed user's new connections are named at once for 180 s.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "freegate_ids.h"
#include "freegate_user.h"
#include "zorv/types.h"

namespace zorv::freegate {

inline constexpr const char* kAggressivenessKey = "freegate.aggressiveness";
inline constexpr uint32_t kUserRuleSeconds = 360;
inline constexpr uint64_t kConfirmedForMs = 180000;

// "0" and "1" exactly, for this key only.
bool ValidateFreegateAggressiveness(const char* key, const char* old_value, const char* new_value);

class FreegateInspector : public DeclaredPlugin<FreegateInspector> {
 public:
  static constexpr const char* kProtocols[] = {"FREEGATE"};

  // Not a rule member.
  InspectFn Inspect;
  // Every DNS answer: the client's question shape, and its answers.
  InspectFn InspectDns;
  // The client's form POST to its web application.
  InspectFn InspectPost;
  // GET "/gwt/x?u=http://*" of the client's news page.
  InspectFn InspectGatewayGet;
  // TLS names of the services the client uses: a suspected user.
  InspectFn OnTlsStorageName;
  InspectFn OnTlsMailName;
  // The learnt users' rules: their connections' first packets.
  InspectFn InspectUdp;
  InspectFn InspectTcp;

  // A candidate or template connection named as something else gives up
  // that role.
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override;

  // kUserEvent: the record stored, the user's rules (re-)added.
  void OnUserLearnt(const void* payload, uint32_t size);

  static bool OnInitPlugin();
  bool OnInitThread();
  void OnBind();
  void OnUnbind();

  void ApplyAggressiveness(const char* value);

  static constexpr const char* kInitThreadPlace = ZORV_PLACE("freegate::FreegateInspector::InitThread");
  static constexpr EventRow<FreegateInspector> kEvents[] = {
      {kUserEvent, EventCall<&FreegateInspector::OnUserLearnt>},
  };
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};
  static constexpr ServiceRule<FreegateInspector> kServiceRules[] = {
      {StoreThird, "Name", "*", ServiceCall<&FreegateInspector::InspectDns>},
      {StoreHttp, "GET", "/gwt/x?u=http://*", ServiceCall<&FreegateInspector::InspectGatewayGet>},
      ServiceRuleEnd<FreegateInspector>(),
  };

  // For tests.
  UserTable& users() { return users_; }
  uint8_t entropy_threshold() const { return entropy_threshold_; }
  uint8_t repeats() const { return repeats_; }
  bool tls_rules_installed() const { return tls_rules_installed_; }

 private:
  // A new record of `state` for the user, applied here and posted.
  void Mark(const IpAddr& user, int32_t state);
  void UpdateUser(const IpAddr& user, const FreegateUser& record);
  // Below kClassified: kMoreData; else FREEGATE pushed, kDone.
  uint32_t Verdict(int32_t state, lyx::intrusive_ptr<Conn>& conn);
  bool FreshConfirmed(const FreegateUser& user) const;
  void SetTlsRules(bool on);

  UserTable users_;
  int32_t tcp_id_ = 0;
  int32_t udp_id_ = 0;
  uint8_t entropy_threshold_ = 90;
  uint8_t repeats_from_classified_ = 2;
  uint8_t repeats_ = 5;
  bool tls_rules_installed_ = false;
  bool listening_ = false;
};

}  // namespace zorv::freegate
