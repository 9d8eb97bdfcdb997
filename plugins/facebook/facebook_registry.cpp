// The application registry (IRegisterFacebookApp) and the
// "customrule.FACEBOOK" rules (ICustomClassify): application names bound
// to protocols, looked up by ResolveApp.
#include "facebook_inspector.h"
#include "zorv/murb_c.h"
#include "zorv/rule_string.h"

namespace zorv::facebook {

namespace {

constexpr const char* kUrlKey = "url";

// The application name of a "url=NAME" rule; false for any other text.
bool ParseUrlRule(const char* text, lyx::string& name) {
  KeyValueRuleString rule;
  if (!text || !rule.Parse(text) || !(rule.key == kUrlKey) || rule.value.empty()) return false;
  name = rule.value;
  return true;
}

}  // namespace

bool AppNameLess::operator()(const lyx::string& a, const lyx::string& b) const {
  const uint64_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n ? murb_memcmp(a.c_str(), b.c_str(), n) : 0;
  return c < 0 || (c == 0 && a.size() < b.size());
}

bool FacebookInspector::Register(const lyx::string& name, int32_t protocol_id) {
  if (app_registry_.find(name)) return false;
  lyx::string key(name);
  if (key.size() != name.size()) return false;  // the copy could not be made
  return app_registry_.insert(key, protocol_id) != nullptr;
}

void FacebookInspector::Unregister(const lyx::string& name) {
  if (AppMap::node* n = app_registry_.find(name)) app_registry_.erase(n);
}

int FacebookInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  lyx::string name;
  if (!ParseUrlRule(text, name)) return kInvalid;
  if (url_rules_.find(name)) return kExists;
  if (!url_rules_.insert(name, protocol_id)) {
    ThrowError(kErrorNoMemory);
    return kNotStored;
  }
  handle = nullptr;
  return kOk;
}

int FacebookInspector::RemoveCustomRule(const char* text, int32_t protocol_id, Inspector*) {
  lyx::string name;
  if (!ParseUrlRule(text, name)) return kInvalid;
  AppMap::node* n = url_rules_.find(name);
  if (!n || n->value.second != protocol_id) return kNoSuchRule;
  url_rules_.erase(n);
  return kOk;
}

}  // namespace zorv::facebook
