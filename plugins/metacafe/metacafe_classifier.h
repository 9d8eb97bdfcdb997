// The metacafe plug-in's main class: names the video-sharing site's hosts,
// its static content, its resource server and the requests made from its
// pages METACAFE, by HTTP header rules that all carry one pusher.
#pragma once

#include "framework/app_pusher_classifier.h"
#include "framework/declared_plugin.h"

namespace zorv {

class MetaCafeClassifier : public DeclaredPlugin<MetaCafeClassifier, AppPusherClassifier> {
 public:
  static constexpr const char* kProtocols[] = {"METACAFE"};

  MetaCafeClassifier() : DeclaredPlugin(kProtocols[0]) {}
  void OnBind();
  void OnUnbind();
};

}  // namespace zorv
