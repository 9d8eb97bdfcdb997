// The nimbuzz plug-in's thread instance: names the mobile messenger by
// rules only (HTTP Host rules for its web, shop and file-store hosts and
// its file bucket on Amazon S3, TLS server names, and the domain that XMPP
// clients name in their stream header).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"

namespace zorv {

class NimbuzzInspector : public DeclaredPlugin<NimbuzzInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NBUZZ", "NBUZZWLD", "NBUZZMMS"};
  enum : uint32_t { kNbuzz, kWorld, kMms };
  // The XMPP plug-in's domain store takes the stream header's "to" row.
  static constexpr ServiceStoreId kThirdStore{kModuleXmpp, kIfaceKeyValueRules};

  NimbuzzInspector() = default;
  ~NimbuzzInspector() override = default;

  // The amazon plug-in's name, when it is loaded.
  void OnBind();

  InspectFn Inspect;
  // NBUZZ, current.
  InspectFn PushNimbuzz;
  // NBUZZ current, then the shop's NBUZZWLD appended.
  InspectFn PushWorld;
  // NBUZZ current, then the file store's NBUZZMMS appended.
  InspectFn PushMms;
  // AMAZONWS appended (when the amazon plug-in is loaded), then NBUZZ
  // current.
  InspectFn PushBucket;

  // HTTP Host rules in their order (the exact hosts before the sub-domain
  // pattern that also covers them), the TLS names, and the XMPP stream
  // header's "to" domain in the XMPP plug-in's domain store.
  static constexpr ServiceRule<NimbuzzInspector> kServiceRules[] = {
      {StoreHttp | StoreTls, "Host", "nimbuzz.com", ServiceCall<&NimbuzzInspector::PushNimbuzz>},
      {StoreHttp, "Host", "world.nimbuzz.com", ServiceCall<&NimbuzzInspector::PushWorld>},
      {StoreHttp, "Host", "mms.nimbuzz.com", ServiceCall<&NimbuzzInspector::PushMms>},
      {StoreHttp | StoreTls, "Host", "*.nimbuzz.com", ServiceCall<&NimbuzzInspector::PushNimbuzz>},
      {StoreHttp, "Host", "nimbuzz.s3.amazonaws.com", ServiceCall<&NimbuzzInspector::PushBucket>},
      {StoreThird, "to", "nimbuzz.com", ServiceCall<&NimbuzzInspector::PushNimbuzz>},
      ServiceRuleEnd<NimbuzzInspector>(),
  };

 private:
  int32_t amazon_id_ = 0;
};

}  // namespace zorv
