// Test support: registries of other plug-ins that keep what they are
// given, published under their module while the object lives: the
// bittorrent plug-in's tracker registry (host pattern -> protocol id), the
// facebook plug-in's application registry (name -> protocol id) and the
// kerberos plug-in's listener list.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/bittorrent/torrent_tracker.h"
#include "framework/facebook/register_facebook_app.h"
#include "framework/kerberos/register_all.h"
#include "zorv/broker.h"

namespace zorv::testing {

struct RecordingTorrentTrackers final : IRegisterTorrentTracker {
  RecordingTorrentTrackers() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleBittorrent, kIfaceTorrentTracker,
                                                   static_cast<IRegisterTorrentTracker*>(this)));
  }
  ~RecordingTorrentTrackers() {
    InterfaceBroker::UnregisterInterface(kModuleBittorrent, kIfaceTorrentTracker,
                                         static_cast<IRegisterTorrentTracker*>(this));
  }
  bool Register(const lyx::string& pattern, int32_t id) override {
    return trackers.emplace(pattern.c_str(), id).second;
  }
  void Unregister(const lyx::string& pattern) override { trackers.erase(pattern.c_str()); }
  std::map<std::string, int32_t> trackers;
};

struct RecordingFacebookApps final : IRegisterFacebookApp {
  RecordingFacebookApps() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleFacebook, kIfaceFacebookApps,
                                                   static_cast<IRegisterFacebookApp*>(this)));
  }
  ~RecordingFacebookApps() {
    InterfaceBroker::UnregisterInterface(kModuleFacebook, kIfaceFacebookApps, static_cast<IRegisterFacebookApp*>(this));
  }
  bool Register(const lyx::string& name, int32_t id) override { return apps.emplace(name.c_str(), id).second; }
  void Unregister(const lyx::string& name) override { apps.erase(name.c_str()); }
  std::map<std::string, int32_t> apps;
};

struct RecordingKerberosListeners final : IRegisterAll {
  RecordingKerberosListeners() {
    EXPECT_TRUE(
        InterfaceBroker::RegisterInterface(kModuleKerberos, kIfaceKerberosAll, static_cast<IRegisterAll*>(this)));
  }
  ~RecordingKerberosListeners() {
    InterfaceBroker::UnregisterInterface(kModuleKerberos, kIfaceKerberosAll, static_cast<IRegisterAll*>(this));
  }
  bool Register(InspectorCallback callback) override {
    Unregister(callback);
    listeners.push_back(callback);
    return true;
  }
  bool Unregister(InspectorCallback callback) override {
    for (auto it = listeners.begin(); it != listeners.end(); ++it)
      if (*it == callback) {
        listeners.erase(it);
        return true;
      }
    return false;
  }
  std::vector<InspectorCallback> listeners;
};

}  // namespace zorv::testing
