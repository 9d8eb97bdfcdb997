#include "skype_settings.h"

#include <cstdio>
#include <cstring>

#include "zorv/configuration.h"
#include "zorv/murb_c.h"

namespace zorv {

bool ConfigHelperConversionPolicy_int::FromString(const char* text, int32_t& out) {
  if (!text) return false;
  const int32_t value = murb_atoi(text);
  if (value == 0 && std::strcmp(text, "0") != 0) return false;
  out = value;
  return true;
}

namespace skype {

bool ValidateSetting(const char* key, const char*, const char* new_value) {
  if (!key) return false;
  for (const SettingRow& row : kSettings) {
    if (std::strcmp(row.key, key) != 0) continue;
    int32_t value = 0;
    return ConfigHelperConversionPolicy_int::FromString(new_value, value) && value >= row.low && value <= row.high;
  }
  return false;
}

void RegisterSettings() {
  for (const SettingRow& row : kSettings) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", row.default_value);
    Configuration::SetItem(row.key, text);
    Configuration::RegisterValidator(row.key, &ValidateSetting);
  }
}

}  // namespace skype

ConfigHelper::~ConfigHelper() = default;

ConfigHelper::Binding* ConfigHelper::Find(const char* key) {
  for (Binding& b : bindings_)
    if (b.key && std::strcmp(b.key, key) == 0) return &b;
  return nullptr;
}

bool ConfigHelper::Bind(const char* key, int32_t* target) {
  if (!key || !target) return false;
  Binding* slot = Find(key);
  if (!slot)
    for (Binding& b : bindings_)
      if (!b.key) {
        slot = &b;
        break;
      }
  if (!slot) return false;
  slot->key = key;
  slot->target = target;
  Configuration::AddListener(key, lyx::intrusive_ptr<ConfigHelper>(this), &ConfigHelper::OnChange);
  ConfigHelperConversionPolicy_int::FromString(Configuration::GetItem(key).c_str(), *target);
  return true;
}

void ConfigHelper::Unbind(const char* key) {
  if (!key) return;
  if (Binding* b = Find(key)) *b = Binding{};
  Configuration::RemoveListener(key, lyx::intrusive_ptr<ConfigHelper>(this), &ConfigHelper::OnChange);
}

void ConfigHelper::OnChange(void* object, const char* key, const char*, const char* value) {
  auto* self = static_cast<ConfigHelper*>(object);
  if (!self || !key) return;
  if (Binding* b = self->Find(key)) ConfigHelperConversionPolicy_int::FromString(value, *b->target);
}

}  // namespace zorv
