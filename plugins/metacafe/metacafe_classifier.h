// The metacafe plug-in's main class: names the video-sharing site's hosts,
// its static content, its resource server and the requests made from its
// pages METACAFE, by HTTP header rules that all carry one pusher.
#pragma once

#include "framework/app_pusher_classifier.h"
#include "framework/plugin.h"

namespace zorv {

class MetaCafeClassifier : public AppPusherClassifier, public PluginImpl<MetaCafeClassifier> {
 public:
  MetaCafeClassifier() : AppPusherClassifier("METACAFE") {}
  void Initialize();
  void ExitThread();
};

bool InitMetaCafePlugin();

}  // namespace zorv
