// Configuration items: process-wide key/value texts with defaults set by
// the plug-ins, validators, and overrides from the command line; and the
// listeners through which each worker thread's instances follow changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorv/api.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/string.h"

namespace zorv {

// Called with the key, the value in force (null when none) and the
// proposed value; false refuses the change.
using ConfigValidator = bool (*)(const char* key, const char* old_value, const char* new_value);

// Called on the listener's own worker thread with the listening object, the
// key, the value before the change (empty when there was none) and the new
// value.
using ConfigListener = void (*)(void* object, const char* key, const char* previous, const char* value);
// Drops the reference a listener entry holds on its object.
using ConfigRelease = void (*)(void* object);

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

  // Listeners belong to the calling worker thread: each thread's instance
  // adds its own, and a change reaches the listeners of every thread, the
  // changing thread's at once, the others' after their current job.  One
  // entry per (key, object, listener); adding it again returns false.
  // The entry holds a reference on `object` until it is removed or the
  // thread ends.
  template <typename T>
  static bool AddListener(const char* key, const lyx::intrusive_ptr<T>& object, ConfigListener listener) {
    T* p = object.get();
    if (!p) return false;
    p->AddRef();
    return AddListenerEntry(key, p, listener, &DropReference<T>);  // drops the reference when refused
  }
  // Erases the entry with this key, object and listener; false when there
  // is none on the calling thread.
  template <typename T>
  static bool RemoveListener(const char* key, const lyx::intrusive_ptr<T>& object, ConfigListener listener) {
    return RemoveListenerEntry(key, object.get(), listener);
  }

  // The untyped forms.  AddListenerEntry takes over one reference, which it
  // drops with `release` (may be null) when the entry is refused or erased.
  static bool AddListenerEntry(const char* key, void* object, ConfigListener listener, ConfigRelease release);
  static bool RemoveListenerEntry(const char* key, const void* object, ConfigListener listener);

 private:
  static void AppendTo(void* ctx, const char* value, size_t length) {
    static_cast<lyx::string*>(ctx)->append(value, length);
  }
  template <typename T>
  static void DropReference(void* object) {
    static_cast<T*>(object)->Release();
  }
};

}  // namespace zorv
