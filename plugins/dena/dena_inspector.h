// The dena plug-in: the DeNA platform's web traffic (DENA) by HTTP Host
// rules, and its Comm application (COMM) by TLS server names.  A client
// that reaches Comm's main host is learnt: kDenaMediaEvent gives every
// worker thread a rule on the rtp plug-in's media store for that address,
// which names its RTP flows COMM when they have the application's header
// form, for kLearntSeconds after the last one.
#pragma once

#include <cstdint>

#include "dena_ids.h"
#include "framework/declared_plugin.h"
#include "zorv/app_pusher.h"

namespace zorv {

class DenaInspector : public DeclaredPlugin<DenaInspector>, public RuleCallbacks<DenaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"DENA", "COMM"};
  enum : uint32_t { kDena, kComm };
  static constexpr SyncEventId kMediaEvent = kDenaMediaEvent;
  static constexpr uint32_t kLearntSeconds = 200;

  static bool OnInitPlugin();
  static constexpr const char* kInitThreadPlace = ZORV_PLACE("DenaInspector::InitThread");
  static constexpr const char* kSyncEventWarning = "Unable to register Dena sync event";

  // Never attached on its own: kNoMatch.
  InspectFn Inspect;
  // DENA made current whatever the top is.
  InspectFn PushDena;
  // Comm's main host: the client goes out as kMediaEvent, then COMM.
  InspectFn ReportMediaServer;
  // A learnt client's UDP flow: COMM for RTP version 2 with an extension
  // header, no marker, payload type 96 and a zero extension profile.
  InspectFn ClassifyMedia;

  // kMediaEvent on every worker thread: the rtp store's rule.
  void AddMediaServerRule(const void* payload, uint32_t size);

  static constexpr EventRow<DenaInspector> kEvents[] = {
      {kMediaEvent, EventCall<&DenaInspector::AddMediaServerRule>},
  };

 private:
  int32_t comm_id_ = 0;
  template <int32_t DenaInspector::*Id>
  static constexpr auto Always = ServiceCallOf<DenaInspector, &DenaInspector::PushSecondProtocol<Id>>;

 public:
  static constexpr ServiceRule<DenaInspector> kServiceRules[] = {
      {StoreHttp | AlsoSubdomains, "Host", "dena.com", ServiceCall<&DenaInspector::PushDena>},
      {StoreHttp | AlsoSubdomains, "Host", "dena.jp", ServiceCall<&DenaInspector::PushDena>},
      {StoreHttp | AlsoSubdomains, "Host", "dena.ne.jp", ServiceCall<&DenaInspector::PushDena>},
      {StoreHttp | AlsoSubdomains, "Host", "mbga.jp", ServiceCall<&DenaInspector::PushDena>},
      {StoreHttp | AlsoSubdomains, "Host", "mobage.jp", ServiceCall<&DenaInspector::PushDena>},
      {StoreHttp | AlsoSubdomains, "Host", "mobage.com", ServiceCall<&DenaInspector::PushDena>},
      {StoreHttp | AlsoSubdomains, "Host", "ngmoco.com", ServiceCall<&DenaInspector::PushDena>},
      {StoreTls, "Host", "api.comm.jp", ServiceCall<&DenaInspector::ReportMediaServer>},
      {StoreTls, "Host", "*.comm.jp", Always<&DenaInspector::comm_id_>},
      ServiceRuleEnd<DenaInspector>(),
  };

  void OnBind() { comm_id_ = protocol_id(kComm); }
};

}  // namespace zorv
