// The portal's host names and the user agents of its applications, in the
// order they go in.  Every row names BAIDU, pushed whatever the top is.
#include "baidu_inspector.h"

namespace zorv {

namespace {

using B = BaiduInspector;
constexpr auto kPush = ServiceCallOf<B, &B::AppendProtocolId>;
constexpr Priority kAgent = kPriorityWeak;

}  // namespace

const ServiceRule<BaiduInspector> BaiduInspector::kServiceRules[] = {
    // The main domain; its sub-domains are also TLS names.
    {StoreHttp, "Host", "baidu.com", kPush},
    {StoreHttp | StoreTls, "Host", "*.baidu.com", kPush},
    // Static content, images and the cloud's object storage.
    {StoreHttp, "Host", "bdstatic.com", kPush},
    {StoreHttp, "Host", "*.bdstatic.com", kPush},
    {StoreHttp, "Host", "bdimg.com", kPush},
    {StoreHttp, "Host", "*.bdimg.com", kPush},
    {StoreHttp, "Host", "baidustatic.com", kPush},
    {StoreHttp, "Host", "*.baidustatic.com", kPush},
    {StoreHttp, "Host", "bcebos.com", kPush},
    {StoreHttp, "Host", "*.bcebos.com", kPush},
    {StoreHttp, "Host", "baidubce.com", kPush},
    {StoreHttp, "Host", "*.baidubce.com", kPush},
    // The personal cloud disk.
    {StoreHttp, "Host", "baidupcs.com", kPush},
    {StoreHttp, "Host", "*.baidupcs.com", kPush},
    {StoreHttp, "Host", "baiduyun.com", kPush},
    {StoreHttp, "Host", "*.baiduyun.com", kPush},
    // The delivery network's names and the cached pages.
    {StoreHttp, "Host", "shifen.com", kPush},
    {StoreHttp, "Host", "*.shifen.com", kPush},
    {StoreHttp, "Host", "baiducontent.com", kPush},
    {StoreHttp, "Host", "*.baiducontent.com", kPush},
    // The application engine, the forum's images and the short links.
    {StoreHttp, "Host", "duapp.com", kPush},
    {StoreHttp, "Host", "*.duapp.com", kPush},
    {StoreHttp, "Host", "tiebaimg.com", kPush},
    {StoreHttp, "Host", "*.tiebaimg.com", kPush},
    {StoreHttp, "Host", "dwz.cn", kPush},
    {StoreHttp, "Host", "*.dwz.cn", kPush},
    // National portals.
    {StoreHttp, "Host", "baidu.cn", kPush},
    {StoreHttp, "Host", "*.baidu.cn", kPush},
    {StoreHttp, "Host", "baidu.jp", kPush},
    {StoreHttp, "Host", "*.baidu.jp", kPush},
    // Group buying, the mobile application market and online lessons.
    {StoreHttp, "Host", "nuomi.com", kPush},
    {StoreHttp, "Host", "*.nuomi.com", kPush},
    {StoreHttp, "Host", "91.com", kPush},
    {StoreHttp, "Host", "*.91.com", kPush},
    {StoreHttp, "Host", "chuanke.com", kPush},
    {StoreHttp, "Host", "*.chuanke.com", kPush},
    // The driving and the machine-learning platforms.
    {StoreHttp, "Host", "apollo.auto", kPush},
    {StoreHttp, "Host", "*.apollo.auto", kPush},
    {StoreHttp, "Host", "paddlepaddle.org.cn", kPush},
    {StoreHttp, "Host", "*.paddlepaddle.org.cn", kPush},
    // The wallet.
    {StoreHttp | StoreTls, "Host", "*.baifubao.com", kPush},
    // The applications' user agents.
    {StoreHttp, "User-Agent", "Baidu*", kPush, kAgent},
    {StoreHttp, "User-Agent", "baiduHi/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "bdnews_*", kPush, kAgent},
    {StoreHttp, "User-Agent", "bdvideo_*", kPush, kAgent},
    {StoreHttp, "User-Agent", "com.baidu.*", kPush, kAgent},
    {StoreHttp, "User-Agent", "baike/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "zhidao/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "netdisk;*", kPush, kAgent},
    {StoreHttp, "User-Agent", "IDP", kPush, kAgent},
    {StoreHttp, "User-Agent", "MovieiPhone", kPush, kAgent},
    {StoreHttp, "User-Agent", "yingyinshipin", kPush, kAgent},
    {StoreHttp, "User-Agent", "TravelApp/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "TouchGirl/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "BeautyGirl*", kPush, kAgent},
    {StoreHttp, "User-Agent", "TBClient/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "CloudAlbum/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "MobileMap", kPush, kAgent},
    {StoreHttp, "User-Agent", "IphoneCom/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "PhotoWonder *", kPush, kAgent},
    {StoreHttp, "User-Agent", "WounderCam *", kPush, kAgent},
    // Travel guides, road conditions, the document library and the news,
    // by their percent-encoded Chinese names.
    {StoreHttp, "User-Agent", "%E5%87%BA%E5%8F%91%EF%BC%8C%E5%93%88%E5%B0%94%E6%BB%A8/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E5%87%BA%E5%8F%91%E5%8F%B0%E6%B9%BE/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E5%87%BA%E5%8F%91%E4%B8%89%E4%BA%9A/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E7%99%BE%E5%BA%A6%E8%B7%AF%E5%86%B5/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E5%87%BA%E5%8F%91%E5%8E%A6%E9%97%A8/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E5%87%BA%E5%8F%91%E5%8C%97%E4%BA%AC/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E5%87%BA%E5%8F%91%E4%B8%BD%E6%B1%9F/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E7%99%BE%E5%BA%A6%E6%96%87%E5%BA%93/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E5%87%BA%E5%8F%91%E9%A6%99%E6%B8%AF/*", kPush, kAgent},
    {StoreHttp, "User-Agent", "%E7%99%BE%E5%BA%A6%E6%96%B0%E9%97%BB/*", kPush, kAgent},
    ServiceRuleEnd<BaiduInspector>(),
};

}  // namespace zorv
