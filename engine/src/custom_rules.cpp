// Custom rules from configuration: every item "customrule.NAME" goes to the
// ICustomClassify interface of the module named NAME.
#include <string>

#include "engine_internal.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/interfaces.h"
#include "zorv/murb_c.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"

namespace zorv {

int ApplyCustomRules() {
  int installed = 0;
  for (int id = 1;; ++id) {
    const char* name = GetProtocolName(id);
    if (!name) break;
    const std::string key = std::string("customrule.") + name;
    if (!Configuration::HasItem(key.c_str())) continue;
    lyx::string text = Configuration::GetItem(key.c_str());
    if (text.size() == 0) continue;
    uint32_t module = InterfaceBroker::GetModuleId(name);
    auto* target = module ? InterfaceBroker::Get<ICustomClassify>(module, kIfaceCustomClassify) : nullptr;
    int code = ICustomClassify::kNotStored;
    if (target) {
      Inspector* handle = nullptr;
      code = target->AddCustomRule(text.c_str(), id, handle);
    }
    if (code == ICustomClassify::kOk) {
      ++installed;
    } else if (get_log_flags() & 8) {
      murb_log_message("W", "zorv::ApplyCustomRules", "%s: rule \"%s\" not installed (%d)", key.c_str(),
                       text.c_str(), target ? code : -1);
    }
  }
  return installed;
}

}  // namespace zorv
