// The generic part of every plug-in: the thread-local slots, the per-thread
// instance of the main class and the eight entry points that `query` hands
// the engine.
//
// A plug-in's main class T derives from its inspector base and from
// PluginImpl<T>, has a default constructor and the hooks
//   bool InitThread();          optional: reads configuration, registers handlers
//   bool RegisterInterfaces();  optional: publishes objects
//   void Initialize();          binds: fetches interfaces, adds rules
//   void ExitThread();          removes everything the others installed
// and the plug-in's one source file says
//   ZORV_PLUGIN(T, "NAME", "revision", InitPluginFunction)
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "zorv/lyx/refcnt.h"
#include "zorv/plugin_api.h"
#include "zorv/runtime.h"

namespace zorv {

// Empty marker base of a plug-in's main class.
template <typename T>
struct PluginImpl {};

// Registers `index` for release when the library is unloaded; handlers run
// in the reverse order of registration.
void RegisterThreadLocalExit(uint32_t index);

// The calling thread's slot array of its engine instance.
inline uint64_t* CurrentThreadBase() { return ThreadBase(Runtime::_InstanceId()); }

// A per-thread variable of the engine: an index into the slot array.  The
// slot holds a pointer-sized value; T* for object slots.
template <typename T>
class ThreadLocal {
 public:
  ThreadLocal() : index_(RegisterThreadLocal()) {
    if (index_ == ~0u) std::abort();  // the library cannot work without its slots
    RegisterThreadLocalExit(index_);
  }
  ThreadLocal(const ThreadLocal&) = delete;
  ThreadLocal& operator=(const ThreadLocal&) = delete;

  uint32_t index() const { return index_; }
  uint64_t* address() const { return CurrentThreadBase() + index_; }
  T* get() const { return reinterpret_cast<T*>(*address()); }
  void set(T* p) const { *address() = reinterpret_cast<uint64_t>(p); }

 private:
  uint32_t index_;
};

// The generic entry points for main class T.
template <typename T>
struct PluginEntries {
  static ThreadLocal<T>& Slot() {
    static ThreadLocal<T> slot;
    return slot;
  }

  static bool CheckVersion(const PluginVersion* engine, PluginVersion* out, const PluginVersion& own) {
    *out = own;
    return engine && out->CompatibleWith(*engine);
  }

  static bool CreateInstance() {
    auto& slot = Slot();
    T* object = new (kLocalPool) T();
    if (!object) {
      ThrowError(kErrorNoMemory);
      slot.set(nullptr);
      return false;
    }
    if constexpr (requires(T& t) { t.InitThread(); }) {
      slot.set(object);
      bool ok = object->InitThread();
      object->AddRef();
      if (ok) return true;
      object->ExitThread();
      delete object;  // the half-built instance goes whatever its count
      slot.set(nullptr);
      return false;
    } else {
      slot.set(object);
      object->AddRef();
      return true;
    }
  }

  static bool RegisterInterfaces() {
    if constexpr (requires(T& t) { t.RegisterInterfaces(); }) {
      T* object = Slot().get();
      return object ? static_cast<bool>(object->RegisterInterfaces()) : false;
    } else {
      (void)CurrentThreadBase();
      return true;
    }
  }

  static bool BindInstance() {
    T* object = Slot().get();
    if (!object) return false;
    if constexpr (std::is_same_v<decltype(object->Initialize()), void>) {
      object->Initialize();
      return true;
    } else {
      return static_cast<bool>(object->Initialize());
    }
  }

  static bool DestroyInstance() {
    auto& slot = Slot();
    T* object = slot.get();
    if (!object) return true;  // creation failed: nothing to do
    object->ExitThread();
    object->Release();
    slot.set(nullptr);
    return true;
  }

  static bool FiniPlugin() { return true; }
};

// The thread instance of T on the calling thread, null when there is none.
template <typename T>
T* ThreadInstance() {
  return PluginEntries<T>::Slot().get();
}

}  // namespace zorv

#define ZORV_PLUGIN(MainClass, NameText, RevisionText, InitFunction)                            \
  namespace {                                                                                   \
  ::zorv::PluginVersion zorv_plugin_version{4, 1, 0, 42};                                       \
  struct ZorvRevisionInit {                                                                     \
    ZorvRevisionInit() {                                                                        \
      zorv_plugin_version.SetText(RevisionText);                                                \
      (void)::zorv::PluginEntries<MainClass>::Slot();                                           \
    }                                                                                           \
  } zorv_revision_init;                                                                         \
  const char* ZorvGetName() { return NameText; }                                                \
  bool ZorvCheckVersion(const ::zorv::PluginVersion* engine, ::zorv::PluginVersion* out) {      \
    return ::zorv::PluginEntries<MainClass>::CheckVersion(engine, out, zorv_plugin_version);    \
  }                                                                                             \
  const ::zorv::QueryTable zorv_query_table = {                                                 \
      &ZorvGetName,                                                                             \
      &ZorvCheckVersion,                                                                        \
      &InitFunction,                                                                            \
      &::zorv::PluginEntries<MainClass>::CreateInstance,                                        \
      &::zorv::PluginEntries<MainClass>::RegisterInterfaces,                                    \
      &::zorv::PluginEntries<MainClass>::BindInstance,                                          \
      &::zorv::PluginEntries<MainClass>::DestroyInstance,                                       \
      &::zorv::PluginEntries<MainClass>::FiniPlugin,                                            \
  };                                                                                            \
  }                                                                                             \
  extern "C" __attribute__((visibility("default"))) const ::zorv::QueryTable* query() {         \
    return &zorv_query_table;                                                                   \
  }
