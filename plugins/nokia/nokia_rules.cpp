// The services' HTTP and TLS rules, in the order they go in.
#include "nokia_inspector.h"

namespace zorv {

namespace {

using N = NokiaInspector;

}  // namespace

const ServiceRule<NokiaInspector> NokiaInspector::kServiceRules[] = {
    // The maker's web sites.
    {StoreHttp | StoreTls, "Host", "*.nokia.com", PushName<N, N::kNokia>},
    {StoreHttp | StoreTls, "Host", "*.nokia.mobi", PushName<N, N::kNokia>},
    // The application store, its mobile pages, its publishing site and the
    // names that end in the store's.
    {StoreHttp | StoreTls, "Host", "store.ovi.com", PushName<N, N::kStore>},
    {StoreHttp, "Host", "store.ovi.mobi", PushName<N, N::kStore>},
    {StoreHttp, "Host", "publish.ovi.com", PushName<N, N::kStore>},
    {StoreHttp, "Host", "store.nokia.com", PushName<N, N::kStore>},
    {StoreHttp, "Host", "*.store.ovi.com", PushName<N, N::kStore>},
    {StoreHttp, "Host", "*store.ovi.com", PushName<N, N::kStore>},
    {StoreHttp, "Referer", "http://store.ovi.mobi/*", PushName<N, N::kStore>},
    // Synchronisation.
    {StoreTls, "Host", "sync.ovi.com", PushName<N, N::kSync>},
    // Maps: the navigation clients and the map hosts.
    {StoreHttp, "User-Agent", "smart2go *", PushName<N, N::kMaps>},
    {StoreHttp, "Host", "*.maps.ovi.com", PushName<N, N::kMaps>},
    {StoreHttp | StoreTls, "Host", "*.here.com", PushName<N, N::kMaps>},
    {StoreHttp, "Host", "maps.nokia.com", PushName<N, N::kMaps>},
    {StoreHttp, "User-Agent", "NokiaMapsWP8/*", PushName<N, N::kMaps>},
    {StoreHttp, "Host", "*.maps.nokia.com", PushName<N, N::kMaps>},
    // Messaging.
    {StoreTls, "Host", "*.mail.ovi.com", PushName<N, N::kMessaging>},
    // The music client's header (present with any value), then the music
    // service's hosts.
    {StoreHttp, "X-Nokia-iRAPP-Accept", "*", ServiceCall<&N::InspectMusicClient>},
    {StoreHttp, "Host", "*.music.ovi.com", PushName<N, N::kMusic>},
    {StoreHttp, "Host", "*.music.nokia.com", PushName<N, N::kMusic>},
    {StoreHttp, "Host", "*.mixradio.com", PushName<N, N::kMusic>},
    ServiceRuleEnd<NokiaInspector>(),
};

}  // namespace zorv
