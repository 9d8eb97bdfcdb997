// A plug-in that counts its thread instances in configuration items, so a
// test can see how many were created and destroyed.
#include <mutex>
#include <string>

#include "zorv/configuration.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"

namespace {

// Worker threads create their instances at the same time.
std::mutex g_bump_mutex;

void Bump(const char* key) {
  std::lock_guard<std::mutex> lock(g_bump_mutex);
  int n = 0;
  auto v = zorv::Configuration::GetItem(key);
  n = std::stoi(std::string(v.c_str()).empty() ? "0" : v.c_str());
  zorv::Configuration::Update(key, std::to_string(n + 1).c_str());
}

class CountingInspector : public zorv::Inspector, public zorv::PluginImpl<CountingInspector> {
 public:
  CountingInspector() { Bump("counting.constructed"); }
  ~CountingInspector() override { Bump("counting.destroyed"); }
  bool InitThread() { return true; }
  void Initialize() { Bump("counting.bound"); }
  void ExitThread() {}
  uint32_t Inspect(zorv::ParentDpi*, zorv::PktInfo&, zorv::Tuple&, zorv::lyx::intrusive_ptr<zorv::Conn>&) override {
    return zorv::kNoMatch;
  }
};

bool InitCounting() {
  return zorv::RegisterProtocol("COUNTING") && zorv::Configuration::SetItem("counting.constructed", "0") &&
         zorv::Configuration::SetItem("counting.destroyed", "0") && zorv::Configuration::SetItem("counting.bound", "0");
}

}  // namespace

ZORV_PLUGIN(CountingInspector, "COUNTING", "3", InitCounting)
