// The craigslist plug-in's main class: names the classifieds site
// CRAIGSLI by the HTTP Host rules of its country domains, all carrying one
// pusher.
#pragma once

#include "framework/app_pusher_classifier.h"
#include "framework/declared_plugin.h"

namespace zorv {

class CraigslistClassifier : public DeclaredPlugin<CraigslistClassifier, AppPusherClassifier> {
 public:
  static constexpr const char* kProtocols[] = {"CRAIGSLI"};

  CraigslistClassifier() : DeclaredPlugin(kProtocols[0]) {}
  void OnBind();
  void OnUnbind();
};

}  // namespace zorv
