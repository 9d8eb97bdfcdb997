#include "plugin_host.h"

#include "identifier_claims.h"
#include "zorv/future_flow.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

namespace zorv {

PluginHost::~PluginHost() { Unload(); }

bool PluginHost::LoadDirectory(const std::string& directory) {
  std::error_code ec;
  std::vector<std::string> paths;
  for (auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    if (entry.path().extension() == ".plg") paths.push_back(entry.path().string());
  }
  if (ec) {
    errors_.push_back(directory + ": cannot read plug-in directory: " + ec.message());
    return false;
  }
  std::sort(paths.begin(), paths.end());
  for (auto& p : paths) Open(p);
  InitialisePending();
  return true;
}

bool PluginHost::LoadFile(const std::string& path) {
  size_t before = plugins_.size();
  if (!Open(path)) return false;
  InitialisePending();
  return plugins_.size() > before;
}

bool PluginHost::Open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    errors_.push_back(path + ": cannot load: " + (why ? why : "unknown error"));
    return false;
  }
  if (!Accept(path, handle)) {
    dlclose(handle);
    return false;
  }
  return true;
}

bool PluginHost::Accept(const std::string& path, void* handle) {
  auto query = reinterpret_cast<QueryFunction>(dlsym(handle, kQuerySymbol));
  if (!query) {
    errors_.push_back(path + ": not a plug-in: no 'query' entry");
    return false;
  }
  const QueryTable* table = query();
  if (!table || !table->GetName || !table->CheckVersion || !table->InitPlugin ||
      !table->CreateInstance || !table->RegisterInterfaces || !table->BindInstance ||
      !table->DestroyInstance || !table->FiniPlugin) {
    errors_.push_back(path + ": refused: incomplete entry table");
    return false;
  }
  const char* name = table->GetName();
  LoadedPlugin p;
  p.name = name ? name : "";
  p.path = path;
  p.handle = handle;
  p.table = table;
  if (p.name.empty()) {
    errors_.push_back(path + ": refused: plug-in has no name");
    return false;
  }
  for (auto& other : plugins_) {
    if (other.name == p.name) {
      errors_.push_back(path + ": refused: plug-in " + p.name + " is already loaded from " + other.path);
      return false;
    }
  }
  PluginVersion engine = kEngineVersion;
  if (!table->CheckVersion(&engine, &p.version)) {
    errors_.push_back(path + ": refused: plug-in " + p.name + " is built for version " +
                      std::to_string(p.version.major) + "." + std::to_string(p.version.minor) + "." +
                      std::to_string(p.version.patch) + ", the engine is " +
                      std::to_string(engine.major) + "." + std::to_string(engine.minor) + "." +
                      std::to_string(engine.patch));
    return false;
  }
  p.version.text[sizeof p.version.text - 1] = 0;
  plugins_.push_back(std::move(p));
  return true;
}

void PluginHost::InitialisePending() {
  SortByName();
  for (auto it = plugins_.begin(); it != plugins_.end();) {
    if (it->initialised) {
      ++it;
      continue;
    }
    BeginIdentifierClaims(it->name);
    const bool initialised = it->table->InitPlugin();
    const std::string conflict = EndIdentifierClaims();
    if (initialised && conflict.empty()) {
      it->initialised = true;
      ++it;
      continue;
    }
    ReleaseIdentifierClaims(it->name);
    if (!conflict.empty())
      errors_.push_back(it->path + ": refused: plug-in " + it->name + " claims " + conflict);
    else
      errors_.push_back(it->path + ": refused: plug-in " + it->name + " failed to initialise");
    dlclose(it->handle);
    it = plugins_.erase(it);
  }
}

void PluginHost::SortByName() {
  std::sort(plugins_.begin(), plugins_.end(),
            [](const LoadedPlugin& a, const LoadedPlugin& b) { return a.name < b.name; });
}

void PluginHost::CreateThreadInstances() {
  for (auto& p : plugins_) p.table->CreateInstance();
  for (auto& p : plugins_) p.table->RegisterInterfaces();
  for (auto& p : plugins_) p.table->BindInstance();
}

void PluginHost::DestroyThreadInstances() {
  for (auto& p : plugins_) p.table->DestroyInstance();
  // Announcements may name plug-in objects: they go while the code is loaded.
  FutureFlow::Clear();
}

void PluginHost::Unload() {
  if (finished_) return;
  finished_ = true;
  for (auto& p : plugins_) p.table->FiniPlugin();
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
    ReleaseIdentifierClaims(it->name);
    dlclose(it->handle);
  }
  plugins_.clear();
}

}  // namespace zorv
