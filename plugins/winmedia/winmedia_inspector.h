// The winmedia plug-in's main class: names the desktop media player
// WINMEDIA by its HTTP and RTSP User-Agents, its media guide's host and
// pages and the media Content-Types it plays, and the browser's rich-media
// runtime SILVERLT by its Content-Types, download path and download host.
// A rule table alone: no payload is parsed.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "zorv/types.h"

namespace zorv::winmedia {

class WinmediaInspector : public DeclaredPlugin<WinmediaInspector> {
 public:
  static constexpr const char* kProtocols[] = {"WINMEDIA", "SILVERLT"};
  enum : uint32_t { kWinmedia, kSilverlight };

  // Not a rule member.
  InspectFn Inspect;

  // Rule members: push WINMEDIA (or SILVERLT) and make it current unless it
  // is the top already; always kDone.
  InspectFn PushProtocolId;
  InspectFn PushSilverlight;

  // The third store of the table is the RTSP header store.
  static constexpr ServiceStoreId kThirdStore{kModuleRtsp, kIfaceKeyValueRules};
  static constexpr uint32_t StoreRtsp = StoreThird;
  static constexpr auto kPlayer = ServiceCall<&WinmediaInspector::PushProtocolId>;
  static constexpr auto kRuntime = ServiceCall<&WinmediaInspector::PushSilverlight>;
  // The player's guide is windowsmedia.com; the runtime is downloaded from
  // silverlight.dlservice.microsoft.com.
  static constexpr ServiceRule<WinmediaInspector> kServiceRules[] = {
      {StoreHttp, "User-Agent", "Windows-Media-Player/*", kPlayer, kPriorityWeak},
      {StoreHttp, "User-Agent", "NSPlayer/*", kPlayer, kPriorityWeak},
      {StoreHttp, "Host", "*.windowsmedia.com", kPlayer},
      {StoreHttp, "Referer", "http://www.windowsmedia.com/radioui/*", kPlayer},
      {StoreHttp, "Content-Type", "video/x-ms-asf", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "*.asfv1", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "video/x-ms-wmv", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "audio/x-ms-wma", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "audio/x-ms-wax", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "video/x-ms-wvx", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "video/x-ms-wm", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "video/x-ms-wmx", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "application/x-ms-wmz", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "application/x-ms-wmd", kPlayer, kPriorityWeak},
      {StoreHttp, "Content-Type", "application/x-silverlight-*", kRuntime, kPriorityWeak},
      {StoreHttp, "Content-Type", "application/x-ms-xap", kRuntime, kPriorityWeak},
      {StoreHttp, "GET", "/getsilverlight/*", kRuntime, kPriorityWeak},
      {StoreHttp, "Host", "silverlight.dlservice.microsoft.com", kRuntime, kPriorityWeak},
      {StoreRtsp, "User-Agent", "WMPlayer/*", kPlayer, kPriorityWeak},
      ServiceRuleEnd<WinmediaInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(kWinmedia); }
  int32_t SilverlightId() const { return protocol_id(kSilverlight); }
};

}  // namespace zorv::winmedia
