// The seven integer settings of the skype plug-in, their ranges, and the
// per-thread helper that keeps a thread's copy in step with the
// configuration.
#pragma once

#include <cstdint>

#include "zorv/lyx/refcnt.h"

namespace zorv {

// The text form of an int32 setting.
struct ConfigHelperConversionPolicy_int {
  // atoi of the text; a 0 from anything but the exact text "0" is refused
  // and leaves `out` unchanged.
  static bool FromString(const char* text, int32_t& out);
};

namespace skype {

// One thread's values, read by every test at the moment it runs.
struct SkypeSettings : public lyx::refcnt {
  int32_t probe_thresh = 2;
  int32_t packet_thresh = 4;
  int32_t random_thresh = 95;
  int32_t confidence_thresh = 75;
  int32_t seq_cache_time = 30000;
  int32_t require_history = 1;
  int32_t monitor_service = 0;
};

struct SettingRow {
  const char* key;
  int32_t default_value;
  int32_t low;
  int32_t high;
  int32_t SkypeSettings::*field;
};

// In registration order.
inline constexpr SettingRow kSettings[] = {
    {"skype.probe_thresh", 2, 1, 3, &SkypeSettings::probe_thresh},
    {"skype.packet_thresh", 4, 2, 4, &SkypeSettings::packet_thresh},
    {"skype.random_thresh", 95, 0, 100, &SkypeSettings::random_thresh},
    {"skype.confidence_thresh", 75, 0, 100, &SkypeSettings::confidence_thresh},
    {"skype.seq_cache_time", 30000, 0, 65535, &SkypeSettings::seq_cache_time},
    {"skype.require_history", 1, 0, 1, &SkypeSettings::require_history},
    {"skype.monitor_service", 0, 0, 1, &SkypeSettings::monitor_service},
};

// The validator of every key above: the proposed text converts and lies
// in the key's range.
bool ValidateSetting(const char* key, const char* old_value, const char* new_value);
// Writes the defaults and registers the validators.
void RegisterSettings();

}  // namespace skype

// One per worker thread: binds configuration keys to the thread's int32
// variables and follows their changes through configuration listeners.
class ConfigHelper : public lyx::refcnt {
 public:
  static constexpr int kMaxBindings = 8;

  ConfigHelper() = default;
  ~ConfigHelper() override;

  // Stores key -> target (replacing an earlier target of the key), adds
  // the listener and reads the current text into the target.
  bool Bind(const char* key, int32_t* target);
  // Forgets the key and removes its listener.
  void Unbind(const char* key);
  static void OnChange(void* object, const char* key, const char* previous, const char* value);

  // Keeps the variables the bindings point into alive while they are bound.
  lyx::intrusive_ptr<skype::SkypeSettings> owner;

 private:
  struct Binding {
    const char* key = nullptr;
    int32_t* target = nullptr;
  };
  Binding* Find(const char* key);
  Binding bindings_[kMaxBindings];
};

}  // namespace zorv
