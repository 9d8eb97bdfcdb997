// The salesforce plug-in's main class: names the customer-relationship
// service SALSFRCE by HTTP Host and TLS name rules for its main domain and
// its application platform's domain, all carrying one pusher.
#pragma once

#include "framework/app_pusher_classifier.h"
#include "framework/declared_plugin.h"

namespace zorv {

class SalesforceClassifier : public DeclaredPlugin<SalesforceClassifier, AppPusherClassifier> {
 public:
  static constexpr const char* kProtocols[] = {"SALSFRCE"};

  SalesforceClassifier() : DeclaredPlugin(kProtocols[0]) {}
  void OnBind();
  void OnUnbind();
};

}  // namespace zorv
