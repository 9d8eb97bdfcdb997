// The facebook plug-in's rule tables and its life: what it registers once,
// what each worker thread installs at bind and removes at its end.
#include "facebook_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/murb_c.h"
#include "zorv/rule_string.h"

namespace zorv::facebook {

namespace {

using F = FacebookInspector;

constexpr const char* kEnabled = "1";
constexpr const char* kDisabled = "0";

}  // namespace

// The network's main domain, its own delivery domain, its SDK and
// sandbox domains, the delivery domain it shares with other customers and
// its messaging domain; then the Referers of its pages, of its
// applications and of its advertising host.  Every rule has the usual
// priority.
const ServiceRule<F> FacebookInspector::kServiceRules[] = {
    {StoreHttp, "Host", "*.facebook.com", ServiceCall<&F::InspectHost>},
    {StoreHttp, "Host", "*.fbcdn.net", ServiceCall<&F::InspectHost>},
    {StoreHttp, "Host", "*.facebook.net", ServiceCall<&F::InspectHost>},
    {StoreHttp, "Host", "*.fbsbx.com", ServiceCall<&F::InspectHost>},
    {StoreHttp, "Host", "*.akamaihd.net", ServiceCall<&F::InspectCdnHost>},
    {StoreHttp, "Host", "*.messenger.com", ServiceCall<&F::PushMessaging>},
    {StoreHttp, "Referer", "http://www.facebook.*", ServiceCall<&F::PushFacebook>},
    {StoreHttp, "Referer", "http://apps.facebook.com/*", ServiceCall<&F::InspectAppsReferer>},
    {StoreHttp, "Referer", "http://ads.facebook.*", ServiceCall<&F::PushFacebook>},
    {StoreTls, "Host", "*.facebook.com", ServiceCall<&F::InspectTlsName>},
    {StoreTls, "Host", "*.fbcdn.net", ServiceCall<&F::InspectTlsName>},
    {StoreTls, "Host", "*.facebook.net", ServiceCall<&F::InspectTlsName>},
    {StoreTls, "Host", "*.akamaihd.net", ServiceCall<&F::InspectCdnName>},
    {StoreTls, "Host", "*.messenger.com", ServiceCall<&F::PushMessaging>},
    {StoreThird, "Referer", "https://www.facebook.com*", ServiceCall<&F::InspectRtmp>},
    ServiceRuleEnd<F>(),
};

// The chat service's XMPP server.
const ServiceRule<F> FacebookInspector::kChatRules[] = {
    {StoreThird, "to", "chat.facebook.com", ServiceCall<&F::InspectChat>},
    ServiceRuleEnd<F>(),
};

// ---- Process-wide ----

bool FacebookInspector::OnInitPlugin() {
  for (const char* name : kAttributeNames)
    if (!AttributeMgr::Create(name)) return false;
  return Configuration::RegisterValidator(kCustomRuleKey, &KeyValueRuleString::ValidateRule) &&
         Configuration::SetItem(kSubclassificationKey, kEnabled) &&
         Configuration::RegisterValidator(kSubclassificationKey, &ValidateSubclassification);
}

bool FacebookInspector::ValidateSubclassification(const char* key, const char*, const char* value) {
  if (!key || murb_strcmp(key, kSubclassificationKey) != 0 || !value) return false;
  return murb_strcmp(value, kEnabled) == 0 || murb_strcmp(value, kDisabled) == 0;
}

void FacebookInspector::OnConfigChange(void* object, const char* key, const char*, const char* value) {
  if (!object || !key || murb_strcmp(key, kSubclassificationKey) != 0) return;
  static_cast<F*>(object)->subclassification_ = value && murb_strcmp(value, kEnabled) == 0;
}

// ---- The thread instance ----

FacebookInspector::~FacebookInspector() {
  url_rules_.clear();
  app_registry_.clear();
}

uint32_t FacebookInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

bool FacebookInspector::OnInitThread() {
  lyx::intrusive_ptr<F> self(this);
  listening_ = Configuration::AddListener(kSubclassificationKey, self, &OnConfigChange);
  return listening_;
}

bool FacebookInspector::RegisterInterfaces() {
  const bool apps =
      InterfaceBroker::RegisterInterface(kModuleFacebook, kIfaceFacebookApps, static_cast<IRegisterFacebookApp*>(this));
  const bool custom =
      InterfaceBroker::RegisterInterface(kModuleFacebook, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  return apps && custom;
}

void FacebookInspector::OnBind() {
  chat_stores_ = FetchServiceRuleStores(kChatStore);
  AddServiceRules(this, kChatRules, chat_stores_);
  attributes_.RegisterAll();
  subclassification_ = Configuration::GetItem(kSubclassificationKey) == kEnabled;
}

void FacebookInspector::OnUnbind() {
  RemoveServiceRules(this, kChatRules, StillPublished(chat_stores_));
  chat_stores_ = {};
  InterfaceBroker::UnregisterInterface(kModuleFacebook, kIfaceFacebookApps, static_cast<IRegisterFacebookApp*>(this));
  InterfaceBroker::UnregisterInterface(kModuleFacebook, kIfaceCustomClassify, static_cast<ICustomClassify*>(this));
  attributes_.UnregisterAll();
  if (listening_) {
    lyx::intrusive_ptr<F> self(this);
    Configuration::RemoveListener(kSubclassificationKey, self, &OnConfigChange);
    listening_ = false;
  }
}

}  // namespace zorv::facebook
