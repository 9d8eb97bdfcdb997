// Configuration items, process-wide.
#include "zorv/configuration.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zorv {
namespace {

struct Item {
  std::string value;
  std::vector<ConfigValidator> validators;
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
  std::lock_guard<std::mutex> lock(t.mutex);
  Item& item = t.items[key];
  const char* old_value = item.has_value ? item.value.c_str() : nullptr;
  for (ConfigValidator v : item.validators) {
    if (!v(key, old_value, value)) return false;
  }
  item.value = value;
  item.has_value = true;
  return true;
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
