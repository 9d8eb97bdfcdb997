#include "winmedia_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv::winmedia {

namespace {

using W = WinmediaInspector;
constexpr auto kPlayer = ServiceCall<&W::PushProtocolId>;
constexpr auto kRuntime = ServiceCall<&W::PushSilverlight>;
// The third store of this table is the RTSP header store.
constexpr uint32_t StoreRtsp = StoreThird;

// The player's guide is windowsmedia.com; the runtime is downloaded from
// silverlight.dlservice.microsoft.com.
const ServiceRule<W> kRules[] = {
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
    ServiceRuleEnd<W>(),
};

constexpr ServiceStoreId kRtspStore{kModuleRtsp, kIfaceKeyValueRules};

}  // namespace

bool InitWinmediaPlugin() {
  RegisterProtocol("WINMEDIA");
  RegisterProtocol("SILVERLT");
  return true;
}

void WinmediaInspector::Initialize() {
  winmedia_id_ = GetProtocolId("WINMEDIA");
  silverlight_id_ = GetProtocolId("SILVERLT");
  stores_ = FetchServiceRuleStores(kRtspStore);
  AddServiceRules(this, kRules, stores_);
}

void WinmediaInspector::ExitThread() {
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t WinmediaInspector::PushProtocolId(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, winmedia_id_);
  return kDone;
}

uint32_t WinmediaInspector::PushSilverlight(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, silverlight_id_);
  return kDone;
}

}  // namespace zorv::winmedia
