// The adobe plug-in's service rule table: one row per domain or host.
// Rows with AlsoSubdomains install the name as written and its
// sub-domains; the others exactly what they say.  Everything pushes ADOBE
// at the default priority except the DNS row, whose answers teach the
// conferencing media servers.
#include "adobe_inspector.h"

namespace zorv {

namespace {
constexpr auto kPush = ServiceCall<&AdobeInspector::PushAdobe>;
constexpr uint32_t kDomain = StoreHttp | AlsoSubdomains;
constexpr uint32_t kWebAndTls = StoreHttp | StoreTls;
}  // namespace

const ServiceRule<AdobeInspector> AdobeInspector::kServiceRules[] = {
    // The company's own sites and former brands: Macromedia, Photoshop, Behance, Typekit.
    {kDomain, "Host", "macromedia.com", kPush},
    {kDomain, "Host", "photoshop.com", kPush},
    {kDomain, "Host", "behance.net", kPush},
    {kDomain, "Host", "typekit.net", kPush},
    {kDomain, "Host", "typekit.com", kPush},
    // Its analytics, tag and audience services (Omniture, Demdex, Efficient Frontier).
    {kDomain, "Host", "adobedtm.com", kPush},
    {kDomain, "Host", "omniture.com", kPush},
    {kDomain, "Host", "omtrdc.net", kPush},
    {kDomain, "Host", "2o7.net", kPush},
    {kDomain, "Host", "demdex.net", kPush},
    {kDomain, "Host", "everesttech.net", kPush},
    {kDomain, "Host", "hitbox.com", kPush},
    {kDomain, "Host", "offermatica.com", kPush},
    {kDomain, "Host", "touchclarity.com", kPush},
    // Stock imagery (Fotolia) and its CDN.
    {kDomain, "Host", "adobestock.com", kPush},
    {kDomain, "Host", "fotolia.com", kPush},
    {kDomain, "Host", "ftcdn.net", kPush},
    // Document signing (EchoSign).
    {kDomain, "Host", "adobesign.com", kPush},
    {kDomain, "Host", "echosign.com", kPush},
    {kDomain, "Host", "echocdn.com", kPush},
    // Creative Cloud's static content.
    {kDomain, "Host", "adobeccstatic.com", kPush},
    // Acquired advertising, social and commerce brands.
    {kDomain, "Host", "tubemogul.com", kPush},
    {kDomain, "Host", "livefyre.com", kPush},
    {kDomain, "Host", "auditude.com", kPush},
    {kDomain, "Host", "magento.com", kPush},
    {kDomain, "Host", "magentocommerce.com", kPush},
    {kDomain, "Host", "magento.cloud", kPush},
    {kDomain, "Host", "marketo.com", kPush},
    {kDomain, "Host", "marketo.net", kPush},
    {kDomain, "Host", "mktoresp.com", kPush},
    // Work management, video review and 3D tools.
    {kDomain, "Host", "frame.io", kPush},
    {kDomain, "Host", "workfront.com", kPush},
    {kDomain, "Host", "allegorithmic.com", kPush},
    {kDomain, "Host", "substance3d.com", kPush},
    {kDomain, "Host", "mixamo.com", kPush},
    {kDomain, "Host", "aviary.com", kPush},
    // Experience Manager, dynamic media, campaigns and the edge network.
    {kDomain, "Host", "scene7.com", kPush},
    {kDomain, "Host", "adobeaemcloud.com", kPush},
    {kDomain, "Host", "adobedc.net", kPush},
    {kDomain, "Host", "adobecqms.net", kPush},
    {kDomain, "Host", "assetsadobe.com", kPush},
    {kDomain, "Host", "neolane.net", kPush},
    {kDomain, "Host", "day.com", kPush},
    // Hosting, mobile tools, the extension marketplace and pre-release programme.
    {kDomain, "Host", "businesscatalyst.com", kPush},
    {kDomain, "Host", "phonegap.com", kPush},
    {kDomain, "Host", "nitobi.com", kPush},
    {kDomain, "Host", "adobeexchange.com", kPush},
    {kDomain, "Host", "adobeprerelease.com", kPush},
    // Short links and campaign sites, used by their bare names.
    {StoreHttp, "Host", "adobe.ly", kPush},
    {StoreHttp, "Host", "adobemax.com", kPush},
    {StoreHttp, "Host", "adobespark.com", kPush},
    {StoreHttp, "Host", "acrobatusers.com", kPush},
    // The main site, documents, sign-in, APIs, Creative Cloud and the
    // conferencing service, on HTTP and TLS.
    {kWebAndTls, "Host", "adobe.com", kPush},
    {kWebAndTls, "Host", "*.adobe.com", kPush},
    {kWebAndTls, "Host", "acrobat.com", kPush},
    {kWebAndTls, "Host", "*.acrobat.com", kPush},
    {kWebAndTls, "Host", "*.adobelogin.com", kPush},
    {kWebAndTls, "Host", "*.adobe.io", kPush},
    {kWebAndTls, "Host", "*.adobecc.com", kPush},
    {kWebAndTls, "Host", "*.adobeconnect.com", kPush},
    // Requests from the download site's pages (the players' and readers'
    // installers).
    {StoreHttp, "Referer", "http://get.adobe.com/*", kPush},
    // The conferencing domain's names: media servers are learnt.
    {StoreThird, kDnsNameKey, "*.adobeconnect.com", ServiceCall<&AdobeInspector::InspectConferenceName>},
    ServiceRuleEnd<AdobeInspector>(),
};

}  // namespace zorv
