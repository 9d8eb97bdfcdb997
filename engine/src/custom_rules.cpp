// Custom rules from configuration: every item "customrule.NAME" goes to the
// ICustomClassify interface of the module named NAME, with the protocol the
// rule names first ("INTRANET url=..."), or NAME's; either is registered
// when new.  NAME is a module's name, which need not be a protocol's: the
// module "TLS" reports the protocol "SSL".  A rule that is not installed
// is kept with the reason (RefusedCustomRules), for the host to refuse the
// run with.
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

namespace {

// What ApplyCustomRules left out on this thread, for the host to tell.
thread_local std::vector<std::string> t_refused;

std::string RefusalReason(int code) {
  switch (code) {
    case ICustomClassify::kInvalid: return "its plug-in finds the rule invalid";
    case ICustomClassify::kExists: return "its plug-in holds the same rule already";
    case ICustomClassify::kNotStored: return "its plug-in did not store the rule";
    default: return "its plug-in refuses the rule (" + std::to_string(code) + ")";
  }
}

}  // namespace

std::vector<std::string> RefusedCustomRules() { return t_refused; }

int ApplyCustomRules() {
  static const std::string kPrefix = "customrule.";
  int installed = 0;
  t_refused.clear();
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
      continue;
    }
    std::string why;
    if (!target) {
      why = "no loaded plug-in takes custom rules under the name " + name;
    } else if (reported_id == 0) {
      why = std::string("the protocol name ") + reported_name + " cannot be registered";
    } else {
      why = RefusalReason(code);
    }
    t_refused.push_back(key + "=" + text.c_str() + ": " + why);
  }
  return installed;
}

}  // namespace zorv
