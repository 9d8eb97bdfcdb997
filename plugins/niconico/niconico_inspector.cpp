#include "niconico_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using N = NiconicoInspector;

// The video domain, the streaming domain, the two image domains, the live
// subdomain, and in RTMP Referers the live hosts of the portal and of the
// video domain.
const ServiceRule<N> kRules[] = {
    {StoreHttp, "Host", "*.nicovideo.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "nicovideo.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "*.smilevideo.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "smilevideo.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "*.nimg.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "nimg.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "*.nicoseiga.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "nicoseiga.jp", ServiceCall<&N::PushNiconico>},
    {StoreHttp, "Host", "*.live.nicovideo.jp", ServiceCall<&N::PushNicolive>},
    {StoreHttp, "Host", "live.nicovideo.jp", ServiceCall<&N::PushNicolive>},
    {StoreTls, "Host", "*.nicovideo.jp", ServiceCall<&N::PushNiconico>},
    {StoreTls, "Host", "nicovideo.jp", ServiceCall<&N::PushNiconico>},
    {StoreThird, "Referer", "http://live.nicovideo.jp*", ServiceCall<&N::PushNicolive>},
    {StoreThird, "Referer", "http://live.niconico.com*", ServiceCall<&N::PushNicolive>},
    ServiceRuleEnd<N>(),
};

constexpr ServiceStoreId kRtmpStore{kModuleRtmp, kIfaceKeyValueRules};

}  // namespace

bool InitNiconicoPlugin() { return RegisterProtocol("NICONICO") && RegisterProtocol("NICOLIVE"); }

void NiconicoInspector::Initialize() {
  niconico_id_ = GetProtocolId("NICONICO");
  nicolive_id_ = GetProtocolId("NICOLIVE");
  stores_ = FetchServiceRuleStores(kRtmpStore);
  AddServiceRules(this, kRules, stores_);
}

void NiconicoInspector::ExitThread() {
  RemoveServiceRules(this, kRules, StillPublished(stores_));
  stores_ = {};
}

uint32_t NiconicoInspector::PushNiconico(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, niconico_id_);
  return kDone;
}

uint32_t NiconicoInspector::PushNicolive(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolAlways(conn, nicolive_id_);
  return kDone;
}

}  // namespace zorv
