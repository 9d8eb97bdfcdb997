// Custom rules from configuration: every item "customrule.NAME" goes to the
// ICustomClassify interface of the module named NAME, with the protocol the
// rule names first ("INTRANET url=..."), or NAME's; either is registered
// when new.  NAME is a module's name, which need not be a protocol's: the
// module "TLS" reports the protocol "SSL".
#include <string>
#include <vector>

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
  static const std::string kPrefix = "customrule.";
  int installed = 0;
  for (const std::string& key : ConfigurationKeys()) {
    if (key.size() <= kPrefix.size() || key.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const std::string name = key.substr(kPrefix.size());
    lyx::string text = Configuration::GetItem(key.c_str());
    if (text.size() == 0) continue;
    uint32_t module = InterfaceBroker::GetModuleId(name.c_str());
    auto* target = module ? InterfaceBroker::Get<ICustomClassify>(module, kIfaceCustomClassify) : nullptr;
    // The protocol the rule reports: the one it names first, or NAME's.
    lyx::string reported;
    const char* rule = SplitReportedProtocol(text.c_str(), reported);
    const char* reported_name = reported.size() != 0 ? reported.c_str() : name.c_str();
    int32_t reported_id = 0;
    if (target) reported_id = RegisterProtocol(reported_name) ? GetProtocolId(reported_name) : 0;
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
