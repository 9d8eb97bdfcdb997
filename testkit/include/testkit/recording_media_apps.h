// Test support: a media-application registry (kModuleSip, kIfaceMediaApps) that keeps what it
// is given as a map {(application, media type) -> media id}.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "framework/sip/register_media_app.h"

namespace zorv::testing {

struct RecordingMediaApps final : IRegisterMediaApp {
  using Entries = std::map<std::pair<int32_t, std::string>, int32_t>;
  bool Register(int32_t app, const lyx::string& type, int32_t media) override {
    entries[{app, type.c_str()}] = media;
    return true;
  }
  void Unregister(int32_t app, const lyx::string& type) override { entries.erase({app, type.c_str()}); }
  Entries entries;
};

}  // namespace zorv::testing
