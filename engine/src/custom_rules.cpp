// Custom rules from configuration: every item "customrule.NAME" goes to the
// ICustomClassify interface of the module named NAME, with the protocol the
// rule names first ("INTRANET url=..."), registered when new, or NAME's.
#include <string>

#include "engine_internal.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/interfaces.h"
#include "zorv/murb_c.h"
#include "zorv/protocol.h"
#include "zorv/rule_string.h"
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
    // The protocol the rule reports: the one it names first, or NAME's.
    lyx::string reported;
    const char* rule = SplitReportedProtocol(text.c_str(), reported);
    int32_t reported_id = id;
    if (reported.size() != 0) reported_id = RegisterProtocol(reported.c_str()) ? GetProtocolId(reported.c_str()) : 0;
    int code = ICustomClassify::kNotStored;
    if (target && reported_id != 0) {
      Inspector* handle = nullptr;
      code = target->AddCustomRule(rule, reported_id, handle);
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
