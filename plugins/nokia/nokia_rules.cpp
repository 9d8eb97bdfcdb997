// The services' HTTP and TLS rules, in the order they go in.
#include "nokia_inspector.h"

namespace zorv {

namespace {

using N = NokiaInspector;
constexpr auto kPushNokia = PushName<N, N::kNokia>;
constexpr auto kPushStore = PushName<N, N::kStore>;
constexpr auto kPushSync = PushName<N, N::kSync>;
constexpr auto kPushMaps = PushName<N, N::kMaps>;
constexpr auto kPushMusic = PushName<N, N::kMusic>;
constexpr auto kPushMessaging = PushName<N, N::kMessaging>;

}  // namespace

const ServiceRule<NokiaInspector> NokiaInspector::kServiceRules[] = {
    // The maker's web sites.
    {StoreHttp | StoreTls, "Host", "*.nokia.com", kPushNokia},
    {StoreHttp | StoreTls, "Host", "*.nokia.mobi", kPushNokia},
    // The application store, its mobile pages, its publishing site and the
    // names that end in the store's.
    {StoreHttp | StoreTls, "Host", "store.ovi.com", kPushStore},
    {StoreHttp, "Host", "store.ovi.mobi", kPushStore},
    {StoreHttp, "Host", "publish.ovi.com", kPushStore},
    {StoreHttp, "Host", "store.nokia.com", kPushStore},
    {StoreHttp, "Host", "*.store.ovi.com", kPushStore},
    {StoreHttp, "Host", "*store.ovi.com", kPushStore},
    {StoreHttp, "Referer", "http://store.ovi.mobi/*", kPushStore},
    // Synchronisation.
    {StoreTls, "Host", "sync.ovi.com", kPushSync},
    // Maps: the navigation clients and the map hosts.
    {StoreHttp, "User-Agent", "smart2go *", kPushMaps},
    {StoreHttp, "Host", "*.maps.ovi.com", kPushMaps},
    {StoreHttp | StoreTls, "Host", "*.here.com", kPushMaps},
    {StoreHttp, "Host", "maps.nokia.com", kPushMaps},
    {StoreHttp, "User-Agent", "NokiaMapsWP8/*", kPushMaps},
    {StoreHttp, "Host", "*.maps.nokia.com", kPushMaps},
    // Messaging.
    {StoreTls, "Host", "*.mail.ovi.com", kPushMessaging},
    // The music client's header (present with any value), then the music
    // service's hosts.
    {StoreHttp, "X-Nokia-iRAPP-Accept", "*", ServiceCall<&N::InspectMusicClient>},
    {StoreHttp, "Host", "*.music.ovi.com", kPushMusic},
    {StoreHttp, "Host", "*.music.nokia.com", kPushMusic},
    {StoreHttp, "Host", "*.mixradio.com", kPushMusic},
    ServiceRuleEnd<NokiaInspector>(),
};

}  // namespace zorv
