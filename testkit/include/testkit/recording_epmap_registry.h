// An interface registry (kModuleEpmap, kIfaceEpmapUuids) that records what the directory and
// Exchange plug-ins register, for their tests.
#pragma once

#include <cstdint>
#include <vector>

#include "zorv/broker.h"
#include "framework/epmap/register_epmap_uuid.h"
#include "framework/module_ids.h"

namespace zorv::testing {

struct RecordingEpmapRegistry : IRegisterEpmapUuid {
  struct Entry {
    EpmapKey key;
    int32_t id;
    int32_t parent;
  };
  RecordingEpmapRegistry() { InterfaceBroker::RegisterInterface(kModuleEpmap, kIfaceEpmapUuids, this); }
  ~RecordingEpmapRegistry() { InterfaceBroker::UnregisterInterface(kModuleEpmap, kIfaceEpmapUuids, this); }

  bool RegisterList(const EpmapKey&, const lyx::list<int32_t>&, int32_t) override { return false; }
  bool Register(const EpmapKey& key, int32_t id, int32_t parent) override {
    registered.push_back({key, id, parent});
    return true;
  }
  void Unregister(const EpmapKey& key) override { unregistered.push_back(key); }

  std::vector<Entry> registered;
  std::vector<EpmapKey> unregistered;
};

}  // namespace zorv::testing
