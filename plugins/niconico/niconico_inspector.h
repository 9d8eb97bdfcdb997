// The niconico plug-in: the video site, its video-streaming and image hosts
// (NICONICO) and its live-broadcast hosts (NICOLIVE) by HTTP Host and TLS
// server name, and RTMP streams opened from live pages (NICOLIVE) by the
// connect command's Referer.  Rules only: nothing parsed, nothing learnt.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"

namespace zorv {

class NiconicoInspector : public DeclaredPlugin<NiconicoInspector> {
 public:
  static constexpr const char* kProtocols[] = {"NICONICO", "NICOLIVE"};
  enum : uint32_t { kNiconico, kNicolive };
  // The RTMP plug-in's key and value store takes the Referer rows.
  static constexpr ServiceStoreId kThirdStore{kModuleRtmp, kIfaceKeyValueRules};

  // Not a rule member.
  InspectFn Inspect;

  // Rule members: push the identifier, even when it is the newest entry.
  InspectFn PushNiconico;
  InspectFn PushNicolive;

  // The video domain, the streaming domain, the two image domains, the
  // live subdomain, and in RTMP Referers the live hosts of the portal and
  // of the video domain.
  static constexpr ServiceRule<NiconicoInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.nicovideo.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "nicovideo.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "*.smilevideo.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "smilevideo.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "*.nimg.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "nimg.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "*.nicoseiga.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "nicoseiga.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreHttp, "Host", "*.live.nicovideo.jp", ServiceCall<&NiconicoInspector::PushNicolive>},
      {StoreHttp, "Host", "live.nicovideo.jp", ServiceCall<&NiconicoInspector::PushNicolive>},
      {StoreTls, "Host", "*.nicovideo.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreTls, "Host", "nicovideo.jp", ServiceCall<&NiconicoInspector::PushNiconico>},
      {StoreThird, "Referer", "http://live.niconico.com*", ServiceCall<&NiconicoInspector::PushNicolive>},
      {StoreThird, "Referer", "http://live.nicovideo.jp*", ServiceCall<&NiconicoInspector::PushNicolive>},
      ServiceRuleEnd<NiconicoInspector>(),
  };

  int32_t niconico_id() const { return protocol_id(kNiconico); }
  int32_t nicolive_id() const { return protocol_id(kNicolive); }
};

}  // namespace zorv
