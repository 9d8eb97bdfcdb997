// Loads plug-in libraries and drives their entry points in the order the
// plug-ins rely on: InitPlugin once; per worker thread every CreateInstance,
// then every RegisterInterfaces, then every BindInstance; at the end every
// DestroyInstance on each thread and FiniPlugin once.  Plug-ins are taken in
// the alphabetical order of their names at every step.
#pragma once

#include <string>
#include <vector>

#include "zorv/api.h"
#include "zorv/plugin_api.h"

namespace zorv {

struct LoadedPlugin {
  std::string name;  // what GetName answers
  std::string path;
  void* handle = nullptr;
  const QueryTable* table = nullptr;
  PluginVersion version;
  bool initialised = false;
};

class MURB_API PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads every *.plg of `directory`, checks its version and runs its
  // InitPlugin.  A library that cannot be used is reported in errors() and
  // skipped.  False when the directory cannot be read.
  bool LoadDirectory(const std::string& directory);
  // Loads one library; false (with a message in errors()) when refused.
  bool LoadFile(const std::string& path);

  // Entry points for the calling worker thread.
  void CreateThreadInstances();
  void DestroyThreadInstances();

  // FiniPlugin of every plug-in, then unloads them.
  void Unload();

  const std::vector<LoadedPlugin>& plugins() const { return plugins_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  bool Open(const std::string& path);
  bool Accept(const std::string& path, void* handle);
  // InitPlugin of every plug-in not yet initialised, in name order.
  void InitialisePending();
  void SortByName();

  std::vector<LoadedPlugin> plugins_;
  std::vector<std::string> errors_;
  bool finished_ = false;
};

}  // namespace zorv
