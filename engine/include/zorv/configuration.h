// Configuration items: process-wide key/value texts with defaults set by
// the plug-ins, validators, and overrides from the command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/api.h"
#include "zorv/lyx/string.h"

namespace zorv {

// Called with the key, the value in force (null when none) and the
// proposed value; false refuses the change.
using ConfigValidator = bool (*)(const char* key, const char* old_value, const char* new_value);

class MURB_API Configuration {
 public:
  // Sets a default: an item that already has a value keeps it.
  static bool SetItem(const char* key, const char* value);
  static bool SetItem(const lyx::string& key, uint32_t value);
  static bool RegisterValidator(const char* key, ConfigValidator validator);

  // Changes an item after asking its validators; false when one refuses.
  static bool Update(const char* key, const char* value);

  // The item's value, the empty text when it has none.
  static lyx::string GetItem(const char* key) {
    lyx::string out;
    ReadItem(key, &AppendTo, &out);
    return out;
  }
  static lyx::string GetItem(const lyx::string& key) { return GetItem(key.c_str()); }
  static bool HasItem(const char* key);

  // Hands the value to `sink` while the item cannot change; false when the
  // item does not exist.
  static bool ReadItem(const char* key, void (*sink)(void* ctx, const char* value, size_t length),
                       void* ctx);

 private:
  static void AppendTo(void* ctx, const char* value, size_t length) {
    static_cast<lyx::string*>(ctx)->append(value, length);
  }
};

}  // namespace zorv
