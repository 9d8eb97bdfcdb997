// The interface registry (kModuleEpmap, kIfaceEpmapUuids) and the "uuid=" custom
// rules (kModuleEpmap, kIfaceCustomClassify).
#include <cstring>

#include "epmap_inspector.h"
#include "zorv/rule_string.h"

namespace zorv {

namespace {

constexpr const char* kUuidKey = "uuid";

// A custom rule's key: "uuid" exactly, its value a key text.
bool ParseCustomRule(const char* text, EpmapKey& key) {
  KeyValueRuleString rule;
  if (!text || !rule.Parse(text)) return false;
  if (std::strcmp(rule.key.c_str(), kUuidKey) != 0) return false;
  return ParseEpmapKeyText(rule.value.c_str(), rule.value.size(), key);
}

}  // namespace

const EpmapEntry* EpmapInspector::Lookup(const EpmapKey& key) {
  EntryMap::iterator hit = custom_.find(key);
  if (hit != custom_.end()) return &hit->second;
  hit = registered_.find(key);
  if (hit != registered_.end()) return &hit->second;
  return nullptr;
}

bool EpmapInspector::Insert(EntryMap& map, const EpmapKey& key, const lyx::list<int32_t>& ids, int32_t parent) {
  if (ids.empty()) return false;
  EpmapEntry entry;
  entry.key = key;
  entry.ids = ids;
  if (entry.ids.size() != ids.size()) return false;  // a node was refused
  entry.parent = parent;
  return map.insert(EntryMap::value_type(key, entry)) != map.end();
}

bool EpmapInspector::RegisterList(const EpmapKey& key, const lyx::list<int32_t>& ids, int32_t parent) {
  if (registered_.find(key) != registered_.end() || ids.empty()) return false;
  return Insert(registered_, key, ids, parent != 0 ? parent : *ids.back());
}

bool EpmapInspector::Register(const EpmapKey& key, int32_t id, int32_t parent) {
  if (registered_.find(key) != registered_.end()) return false;
  lyx::list<int32_t> ids;
  if (parent == 0 || parent == id) {
    parent = id;
  } else if (!ids.push_back(parent)) {
    return false;
  }
  if (!ids.push_back(id)) return false;
  return Insert(registered_, key, ids, parent);
}

void EpmapInspector::Unregister(const EpmapKey& key) { registered_.erase(key); }

int EpmapInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  EpmapKey key;
  if (!ParseCustomRule(text, key)) return kInvalid;
  if (custom_.find(key) != custom_.end()) return kExists;
  lyx::list<int32_t> ids;
  if (!ids.push_back(protocol_id) || !Insert(custom_, key, ids, protocol_id)) return kNotStored;
  handle = nullptr;
  return kOk;
}

int EpmapInspector::RemoveCustomRule(const char* text, int32_t protocol_id, Inspector*) {
  EpmapKey key;
  if (!ParseCustomRule(text, key)) return kInvalid;
  EntryMap::iterator hit = custom_.find(key);
  if (hit == custom_.end() || hit->second.ids.empty() || *hit->second.ids.back() != protocol_id) return kNoSuchRule;
  custom_.erase(hit);
  return kOk;
}

}  // namespace zorv
