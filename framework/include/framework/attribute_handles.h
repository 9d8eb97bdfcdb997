// The ids of a plug-in's table of plain attribute names, kept up to date by
// the engine's subscription callback, and how many of them are subscribed.
#pragma once

#include <cstdint>

#include "zorv/attribute.h"
#include "zorv/murb_c.h"

namespace zorv {

template <uint32_t N>
class AttributeHandles {
 public:
  explicit AttributeHandles(const char* const (&names)[N]) : names_(names) {}
  AttributeHandles(const AttributeHandles&) = delete;
  AttributeHandles& operator=(const AttributeHandles&) = delete;

  // Registers the name at `index` on the calling thread.
  bool Register(uint32_t index) { return index < N && AttributeMgr::Register(names_[index], &Notify, this); }
  void RegisterAll() {
    for (uint32_t i = 0; i < N; ++i) Register(i);
  }
  void UnregisterAll() {
    for (uint32_t i = 0; i < N; ++i) AttributeMgr::Unregister(names_[i]);
    for (int32_t& id : ids_) id = 0;
    subscribed_ = 0;
  }

  int32_t operator[](uint32_t index) const { return index < N ? ids_[index] : 0; }
  // Names with a subscriber.
  int32_t subscribed() const { return subscribed_; }

 private:
  static void Notify(const char* name, int32_t old_id, int32_t new_id, void* context) {
    auto* self = static_cast<AttributeHandles*>(context);
    if (!self || !name) return;
    for (uint32_t i = 0; i < N; ++i) {
      if (murb_strcmp(name, self->names_[i]) != 0) continue;
      if (old_id != 0 && new_id == 0) --self->subscribed_;
      if (old_id == 0 && new_id != 0) ++self->subscribed_;
      self->ids_[i] = new_id;
      return;
    }
  }

  const char* const* names_;
  int32_t ids_[N] = {};
  int32_t subscribed_ = 0;
};

}  // namespace zorv
