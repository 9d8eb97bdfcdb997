#include "yahoo_service.h"

#include "zorv/flow_buffer.h"

namespace zorv {

bool TextBeginsWith(const FlowString& value, const char* text) {
  uint64_t n = 0;
  while (text[n]) ++n;
  return value.length >= n && value.buffer && value.buffer->Compare(value.start, text, n) == 0;
}

bool YahooServiceRegistry::RegisterService(IYahooService* service, uint16_t number) {
  auto* node = ymsgServices.find(number);
  if (!node) node = ymsgServices.insert(number, lyx::list<IYahooService*>());
  if (!node) return false;
  if (node->value.second.push_back(service)) return true;
  if (node->value.second.empty()) ymsgServices.erase(node);
  return false;
}

void YahooServiceRegistry::UnregisterService(IYahooService* service, uint16_t number) {
  auto* node = ymsgServices.find(number);
  if (!node) return;
  auto& list = node->value.second;
  auto it = list.find(service);
  if (it != list.end()) list.erase(it);
  if (list.empty()) ymsgServices.erase(node);
}

const lyx::list<IYahooService*>* YahooServiceRegistry::FindServices(uint16_t number) const {
  auto* node = ymsgServices.find(number);
  return node ? &node->value.second : nullptr;
}

bool YahooServiceRegistry::RegisterName(NameMap& map, IYahooService* service, const char* name) {
  const lyx::string key(name);
  if (key.empty() || map.find(key)) return false;
  return map.insert(key, service) != nullptr;
}

void YahooServiceRegistry::UnregisterName(NameMap& map, IYahooService* service, const char* name) {
  auto* node = map.find(lyx::string(name));
  if (node && node->value.second == service) map.erase(node);
}

IYahooService* YahooServiceRegistry::FindName(const NameMap& map, const FlowString& name) {
  for (auto it = map.begin(); it != map.end(); ++it)
    if (TextBeginsWith(name, it->first.c_str())) return it->second;
  return nullptr;
}

bool YahooServiceRegistry::RegisterWebName(IYahooService* service, const char* name) {
  return RegisterName(webServices, service, name);
}
void YahooServiceRegistry::UnregisterWebName(IYahooService* service, const char* name) {
  UnregisterName(webServices, service, name);
}
bool YahooServiceRegistry::RegisterJsonKey(IYahooService* service, const char* name) {
  return RegisterName(jsonServices, service, name);
}
void YahooServiceRegistry::UnregisterJsonKey(IYahooService* service, const char* name) {
  UnregisterName(jsonServices, service, name);
}
IYahooService* YahooServiceRegistry::FindWebName(const FlowString& name) const { return FindName(webServices, name); }
IYahooService* YahooServiceRegistry::FindJsonKey(const FlowString& name) const { return FindName(jsonServices, name); }

}  // namespace zorv
