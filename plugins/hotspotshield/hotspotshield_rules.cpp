// The service's web and TLS names, and its address blocks.
#include "hotspotshield_inspector.h"

namespace zorv::hotspotshield {

// No list of the service's address blocks is published that could be
// kept current here, so IKE is recognised towards none until blocks are
// listed above the end row.
const AddressBlock HotspotShieldInspector::kAddressBlocks[] = {
    {nullptr, nullptr},
};

// The client's update and delivery requests, its user agent, and the
// domains of the service and of its maker: the site, the premium tier's,
// the company's and its parent's, and the client's back end.
const ServiceRule<HotspotShieldInspector> HotspotShieldInspector::kServiceRules[] = {
    {StoreHttp, "GET", "/delivery/*", ServiceCall<&HotspotShieldInspector::CheckDeliveryUrl>},
    {StoreHttp, "POST", "/hss-sd/hss-sdu.php*", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "hotspotshield.com", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "hsselite.com", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "anchorfree.com", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "anchorfree.net", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "pango.co", kPush},
    {StoreHttp | AlsoSubdomains, "Host", "northghost.com", kPush},
    {StoreHttp, "User-Agent", "Hotspot%20VPN/*", kPush, kPriorityWeak},
    {StoreTls, "Host", "*.hotspotshield.com", kPush},
    ServiceRuleEnd<HotspotShieldInspector>(),
};

}  // namespace zorv::hotspotshield
