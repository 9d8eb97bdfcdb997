// The flixster plug-in's main class: names the movie site, its content
// hosts and its desktop application FLIXSTER by HTTP Host and Referer and
// TLS server name; on the hosts of the partner video archive only the
// requests that carry the site's customer id; and registers the network
// name "flixster" with the meebo plug-in, which then names the messenger's
// requests made for that network FLIXSTER too.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/meebo/register_meebo_app.h"
#include "zorv/types.h"

namespace zorv {

class FlixsterInspector : public DeclaredPlugin<FlixsterInspector> {
 public:
  static constexpr const char* kProtocols[] = {"FLIXSTER"};

  // The network name goes to the meebo plug-in's registry, and out again.
  void OnBind();
  void OnUnbind();

  // The member of the site rules: pushes FLIXSTER and makes it current,
  // even when it is the top already; always kDone.
  InspectFn Inspect;
  // The member of the partner-host rule: FLIXSTER (kDone) when the request
  // URI's first "=300120" is the value of a parameter c, customerid or
  // CustomerId; kNoMatch otherwise.
  InspectFn MatchCustomerId;

  // The site rows' member.
  static constexpr auto kSite = ServiceCall<&FlixsterInspector::Inspect>;
  // The site flixster.com (web host www.flixster.com), its content hosts
  // under flxst.com, the desktop application's page, and the video archive
  // internetvideoarchive.net whose players carry the site's customer id.
  static constexpr ServiceRule<FlixsterInspector> kServiceRules[] = {
      {StoreHttp, "Host", "*.flixster.com", kSite},
      {StoreHttp, "Host", "www.flixster.*", kSite},
      {StoreHttp, "Host", "*.flxst.com", kSite},
      {StoreHttp, "Referer", "http://www.flixster.com", kSite, kPriorityWeak},
      {StoreHttp, "Referer", "http://www.flixster.com/*", kSite, kPriorityWeak},
      {StoreHttp, "Referer", "app:/FlixsterCollections.swf", kSite, kPriorityWeak},
      {StoreHttp, "Host", "*.internetvideoarchive.net", ServiceCall<&FlixsterInspector::MatchCustomerId>},
      {StoreTls, "Host", "*.flixster.com", kSite},
      {StoreTls, "Host", "*.flxst.com", kSite},
      ServiceRuleEnd<FlixsterInspector>(),
  };

  int32_t ProtocolId() const { return protocol_id(); }

 private:
  IRegisterMeeboApp* meebo_ = nullptr;
};

// Whether `uri` carries the site's customer id as the value of one of its
// parameter names (only the first "=300120" is looked at).
bool HasCustomerId(const FlowString& uri);

}  // namespace zorv
