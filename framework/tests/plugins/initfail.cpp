// A plug-in whose process-wide initialisation fails.
#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace {

class FailingInspector : public zorv::Inspector, public zorv::PluginImpl<FailingInspector> {
 public:
  void Initialize() {}
  void ExitThread() {}
  uint32_t Inspect(zorv::ParentDpi*, zorv::PktInfo&, zorv::Tuple&, zorv::lyx::intrusive_ptr<zorv::Conn>&) override {
    return zorv::kNoMatch;
  }
};

bool InitFails() { return false; }

}  // namespace

ZORV_PLUGIN(FailingInspector, "INITFAIL", "0", InitFails)
