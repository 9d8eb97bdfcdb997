// The amazon plug-in's thread instance: names the storefronts and their
// image servers AMAZON, the cloud web services and the content delivery
// network AMAZONWS (credited, over HTTP, also to the site their Referer
// names), the video service AMAZONIV and the download client AMAZONUB, by
// rules in the HTTP header, TLS name and DNS name stores.  The DNS rule
// learns the video service's streaming servers: the asking host and the
// first answer address become an RTMP host pair on every worker thread
// (kAmazonVideoServersEvent), so the RTMP stream between them is AMAZONIV.
// The plug-in reads no payload itself.
#pragma once

#include <cstdint>

#include "amazon_ids.h"
#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/module_ids.h"
#include "framework/web/http_pusher.h"

namespace zorv::amazon {

class AmazonInspector : public DeclaredPlugin<AmazonInspector> {
 public:
  static constexpr const char* kProtocols[] = {"AMAZONIV", "AMAZONUB", "AMAZON", "AMAZONWS"};
  enum : uint32_t { kVideo, kDownloadClient, kStore, kWebServices };
  // The DNS name rule store takes the streaming host's name.
  static constexpr ServiceStoreId kThirdStore{kModuleDns, kIfaceKeyValueRules};

  // The event's serialisation.
  static bool OnInitPlugin();
  // The web services' pusher, made once the identifiers are known.
  void OnBind();

  // Not a rule member: kNoMatch.
  InspectFn Inspect;

  // AMAZONWS through the pusher: the push, then the Referer hand-off of an
  // HTTP request; without a pusher the push alone.  kDone.
  InspectFn PushWebServices;
  // The DNS rule's member: posts the asking host and the answer's first
  // address; kNoMatch (the DNS flow is not claimed).
  InspectFn OnVideoDnsAnswer;
  // The event's handler on every worker: the pair registered with rtmp's
  // host-pair registry under AMAZONIV.
  void OnVideoServerEvent(const void* payload, uint32_t size);

  static constexpr const char* kInitThreadPlace = "zorv::amazon::AmazonInspector::InitThread";
  static constexpr const char* kSyncEventWarning = "Unable to register AMAZON sync event";
  static constexpr EventRow<AmazonInspector> kEvents[] = {
      {kAmazonVideoServersEvent, EventCall<&AmazonInspector::OnVideoServerEvent>},
  };

  // kProtocols[Index] pushed and made current unless it is the newest entry
  // already; kDone.
  template <uint32_t Index>
  uint32_t PushName(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
    if (conn) Accept(*conn, Index);
    return kDone;
  }

  HttpPusher* pusher() const { return pusher_.get(); }
  // For tests: run without the pusher, as when it could not be made.
  void DropPusher() { pusher_.reset(); }

  static constexpr auto kPushStore = ServiceCallOf<AmazonInspector, &AmazonInspector::PushName<kStore>>;
  static constexpr auto kPushVideo = ServiceCallOf<AmazonInspector, &AmazonInspector::PushName<kVideo>>;
  static constexpr auto kPushDownloadClient = ServiceCallOf<AmazonInspector, &AmazonInspector::PushName<kDownloadClient>>;
  static constexpr auto kWebServicesCall = ServiceCall<&AmazonInspector::PushWebServices>;

  // The rules, defined in amazon_rules.cpp.
  static const ServiceRule<AmazonInspector> kServiceRules[];

 private:
  lyx::intrusive_ptr<HttpPusher> pusher_;
};

}  // namespace zorv::amazon
