// Configuration items, process-wide, and the listeners of each worker
// thread.
//
// Every change gets a sequence number.  A thread hands the changes made
// since it last looked to its own listeners: at once on the changing thread,
// after the current job on the others (DeliverConfigurationChanges), so that
// a listener only ever runs on the thread that owns its object.
#include "zorv/configuration.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine_internal.h"

namespace zorv {
namespace {

struct Item {
  std::string value;
  std::string previous;  // the value before the last change
  std::vector<ConfigValidator> validators;
  uint64_t changed = 0;  // sequence number of the last change
  bool has_value = false;
};

struct ConfigTable {
  std::mutex mutex;
  std::map<std::string, Item> items;
};

ConfigTable& Table() {
  static ConfigTable table;
  return table;
}

std::atomic<uint64_t> g_change_seq{0};  // written under the table's mutex

struct Listener {
  std::string key;
  void* object;
  ConfigListener listener;
  ConfigRelease release;
};

struct ThreadListeners {
  std::vector<Listener> entries;
  uint64_t seen = 0;  // last change handed to this thread's listeners
};
thread_local ThreadListeners* t_listeners = nullptr;

void Drop(const Listener& l) {
  if (l.release) l.release(l.object);
}

std::vector<Listener>::iterator FindListener(std::vector<Listener>& v, const char* key, const void* object,
                                             ConfigListener listener) {
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->key == key && it->object == object && it->listener == listener) return it;
  return v.end();
}

}  // namespace

bool Configuration::SetItem(const char* key, const char* value) {
  if (!key || !*key || !value) return false;
  auto& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  Item& item = t.items[key];
  if (!item.has_value) {
    item.value = value;
    item.has_value = true;
  }
  return true;
}

bool Configuration::SetItem(const lyx::string& key, uint32_t value) {
  return SetItem(key.c_str(), std::to_string(value).c_str());
}

bool Configuration::RegisterValidator(const char* key, ConfigValidator validator) {
  if (!key || !*key || !validator) return false;
  auto& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.items[key].validators.push_back(validator);
  return true;
}

bool Configuration::Update(const char* key, const char* value) {
  if (!key || !*key || !value) return false;
  auto& t = Table();
  std::unique_lock<std::mutex> lock(t.mutex);
  Item& item = t.items[key];
  const char* old_value = item.has_value ? item.value.c_str() : nullptr;
  for (ConfigValidator v : item.validators) {
    if (!v(key, old_value, value)) return false;
  }
  item.previous = item.has_value ? item.value : std::string();
  item.value = value;
  item.has_value = true;
  item.changed = g_change_seq.load() + 1;
  g_change_seq.store(item.changed);
  lock.unlock();
  DeliverConfigurationChanges();
  return true;
}

std::vector<std::string> ConfigurationKeys() {
  auto& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::vector<std::string> keys;
  for (auto& [key, item] : t.items)
    if (item.has_value) keys.push_back(key);
  return keys;
}

std::vector<std::string> DeclaredConfigurationKeys() {
  auto& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::vector<std::string> keys;
  for (auto& [key, item] : t.items)
    if (item.has_value || !item.validators.empty()) keys.push_back(key);
  return keys;
}

bool Configuration::AddListenerEntry(const char* key, void* object, ConfigListener listener,
                                     ConfigRelease release) {
  Listener entry{key ? key : "", object, listener, release};
  if (!key || !*key || !object || !listener) {
    Drop(entry);
    return false;
  }
  if (!t_listeners) {
    t_listeners = new ThreadListeners;
    t_listeners->seen = g_change_seq.load();
  }
  auto& v = t_listeners->entries;
  if (FindListener(v, key, object, listener) != v.end()) {
    Drop(entry);
    return false;
  }
  v.push_back(entry);
  return true;
}

bool Configuration::RemoveListenerEntry(const char* key, const void* object, ConfigListener listener) {
  if (!t_listeners || !key) return false;
  auto& v = t_listeners->entries;
  auto it = FindListener(v, key, object, listener);
  if (it == v.end()) return false;
  Listener entry = *it;
  v.erase(it);
  Drop(entry);
  return true;
}

void DeliverConfigurationChanges() {
  ThreadListeners* t = t_listeners;
  if (!t || t->seen == g_change_seq.load()) return;
  struct Call {
    Listener entry;
    std::string previous;
    std::string value;
  };
  std::vector<Call> calls;
  {
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const Listener& l : t->entries) {
      auto it = table.items.find(l.key);
      if (it != table.items.end() && it->second.changed > t->seen)
        calls.push_back({l, it->second.previous, it->second.value});
    }
    t->seen = g_change_seq.load();
  }
  for (const Call& c : calls) {
    // An earlier listener may have removed this one.
    auto& v = t->entries;
    if (FindListener(v, c.entry.key.c_str(), c.entry.object, c.entry.listener) == v.end()) continue;
    c.entry.listener(c.entry.object, c.entry.key.c_str(), c.previous.c_str(), c.value.c_str());
  }
}

void ReleaseThreadListeners() {
  ThreadListeners* t = t_listeners;
  if (!t) return;
  t_listeners = nullptr;
  for (const Listener& l : t->entries) Drop(l);
  delete t;
}

bool Configuration::HasItem(const char* key) {
  auto& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.items.find(key ? key : "");
  return it != t.items.end() && it->second.has_value;
}

bool Configuration::ReadItem(const char* key, void (*sink)(void*, const char*, size_t), void* ctx) {
  auto& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.items.find(key ? key : "");
  if (it == t.items.end() || !it->second.has_value) return false;
  sink(ctx, it->second.value.data(), it->second.value.size());
  return true;
}

}  // namespace zorv
