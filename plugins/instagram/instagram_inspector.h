// The instagram plug-in: the photo service's HTTP and TLS traffic
// (INSTAGRM), and on its content-delivery hosts the kind of the object
// each response carries, by its Content-Type: INSTAIMG for an image,
// INSTAVID for a video, appended above INSTAGRM.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

struct FlowString;

class InstagramInspector : public DeclaredPlugin<InstagramInspector> {
 public:
  static constexpr const char* kProtocols[] = {"INSTAGRM", "INSTAVID", "INSTAIMG"};
  enum : uint32_t { kInstagram, kVideo, kImage };

  // A request to a content-delivery host: INSTAGRM, then the response is
  // waited for (kKeep); on the response the Content-Type's kind is
  // appended and the answer is kDone.
  InspectFn Inspect;

  // The media label of a Content-Type value: kImage, kVideo, or kNone for
  // any other (or too short) value.
  enum Media : uint32_t { kNone = ~0u };
  static uint32_t MediaOf(const FlowString& content_type);

  static constexpr auto kPush = ServiceCallOf<InstagramInspector, &InstagramInspector::PushNamed<kInstagram>>;
  static constexpr ServiceRule<InstagramInspector> kServiceRules[] = {
      // The delivery hosts: the service's own "ak." hosts and its current
      // delivery domain.
      {StoreHttp, "Host", "*.ak.instagram.com", ServiceCall<&InstagramInspector::Inspect>},
      {StoreHttp, "Host", "*.cdninstagram.com", ServiceCall<&InstagramInspector::Inspect>},
      {StoreHttp | StoreTls, "Host", "*.instagram.com", kPush},
      {StoreHttp | StoreTls, "Host", "instagram.com", kPush},
      // The service's static files on the shared delivery network's domain.
      {StoreHttp, "Host", "instagramstatic-a.akamaihd.net", kPush},
      {StoreHttp, "User-Agent", "Instagram *", kPush},
      {StoreHttp, "Origin", "http://instagram.com", kPush},
      ServiceRuleEnd<InstagramInspector>(),
  };
};

}  // namespace zorv
