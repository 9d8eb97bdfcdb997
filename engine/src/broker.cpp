// The interface broker: module names process-wide, published objects per
// worker thread and engine instance.
#include "zorv/broker.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine_internal.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

struct ModuleTable {
  std::mutex mutex;
  std::map<uint32_t, std::string> names;
};

ModuleTable& Modules() {
  static ModuleTable table;
  return table;
}

uint64_t Key(uint32_t module, uint32_t iface) { return (uint64_t{module} << 32) | iface; }

thread_local std::unordered_map<uint64_t, void*> t_interfaces[kMaxInstances];

std::unordered_map<uint64_t, void*>& ThreadInterfaces() {
  uint32_t instance = Runtime::_InstanceId();
  return t_interfaces[instance < kMaxInstances ? instance : 0];
}

}  // namespace

bool InterfaceBroker::RegisterModule(uint32_t module, const char* name) {
  if (!name || !*name) return false;
  auto& m = Modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  for (auto& [id, n] : m.names) {
    if (n == name) return id == module;
  }
  auto [it, inserted] = m.names.emplace(module, name);
  return inserted || it->second == name;
}

uint32_t InterfaceBroker::GetModuleId(const char* name) {
  if (!name) return 0;
  auto& m = Modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  for (auto& [id, n] : m.names) {
    if (n == name) return id;
  }
  return 0;
}

const char* InterfaceBroker::GetModuleName(uint32_t module) {
  auto& m = Modules();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = m.names.find(module);
  return it == m.names.end() ? nullptr : it->second.c_str();
}

bool InterfaceBroker::RegisterInterface(uint32_t module, uint32_t iface, void* object) {
  if (!object) return false;
  return ThreadInterfaces().emplace(Key(module, iface), object).second;
}

bool InterfaceBroker::UnregisterInterface(uint32_t module, uint32_t iface, void* object) {
  auto& table = ThreadInterfaces();
  auto it = table.find(Key(module, iface));
  if (it == table.end() || it->second != object) return false;
  table.erase(it);
  return true;
}

void* InterfaceBroker::GetInterface(uint32_t module, uint32_t iface) {
  auto& table = ThreadInterfaces();
  auto it = table.find(Key(module, iface));
  return it == table.end() ? nullptr : it->second;
}

void ClearThreadInterfaces() { ThreadInterfaces().clear(); }

}  // namespace zorv
