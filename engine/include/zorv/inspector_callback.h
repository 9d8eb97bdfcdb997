// The callback that every rule carries and every chain holds: an inspector
// and a member of it, made of a code address and a signed adjustment that
// is added to the inspector's address before the call.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/first_data_test.h"
#include "zorv/inspector.h"

namespace zorv {

// The code of a callback member: called with the adjusted object address.
using InspectorCode = uint32_t (*)(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                   lyx::intrusive_ptr<Conn>& conn);

// The default member: calls the object's virtual Inspect.  One engine
// function, so that every plug-in's default callbacks compare equal.
MURB_API uint32_t InspectDispatch(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                  lyx::intrusive_ptr<Conn>& conn);

class InspectorCallback {
 public:
  // A member of class T with the arguments of Inspect.
  template <typename T>
  using Member = uint32_t (T::*)(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&);

  InspectorCallback() = default;
  // The inspector's own Inspect.
  InspectorCallback(Inspector* object) : object_(object), code_(object ? &InspectDispatch : nullptr) {}
  InspectorCallback(Inspector* object, InspectorCode code, int32_t adjust)
      : object_(object), code_(code), adjust_(adjust) {}

  // Binds member M of T: `InspectorCallback::Bind<&MyPlugin::OnHost>(this)`.
  template <auto M, typename T>
  static InspectorCallback Bind(T* object) {
    static_assert(sizeof(T) > 0, "complete type");
    if (!object) return {};
    Inspector* base = object;
    int32_t adjust = static_cast<int32_t>(reinterpret_cast<char*>(object) - reinterpret_cast<char*>(base));
    return InspectorCallback(base, &Thunk<T, M>, adjust);
  }

  // Calls the member; an empty callback answers no match.
  uint32_t operator()(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) const {
    if (!object_ || !code_) return kNoMatch;
    return code_(reinterpret_cast<char*>(object_.get()) + adjust_, parent, packet, tuple, conn);
  }

  Inspector* object() const { return object_.get(); }
  InspectorCode code() const { return code_; }
  int32_t adjust() const { return adjust_; }
  bool empty() const { return !object_ || !code_; }
  // Drops the object's reference and nulls the member.
  void reset() {
    object_.reset();
    code_ = nullptr;
    adjust_ = 0;
  }

  bool operator==(const InspectorCallback& o) const {
    return object_ == o.object_ && code_ == o.code_ && adjust_ == o.adjust_;
  }

 private:
  template <typename T, auto M>
  static uint32_t Thunk(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                        lyx::intrusive_ptr<Conn>& conn) {
    return (static_cast<T*>(object)->*M)(parent, packet, tuple, conn);
  }

  lyx::intrusive_ptr<Inspector> object_;
  InspectorCode code_ = nullptr;
  int32_t adjust_ = 0;
};

// A chain entry: the callback and its rule's priority (lower runs first).
// An entry of a rule with a first-data test keeps it until its first call
// (docs/first-data-tests.md); the test is no part of the entry's identity.
struct PrioritizedCallback {
  InspectorCallback callback;
  int32_t priority = 0;
  // In a chain with a template part: how many template entries run before
  // this one (include/zorv/inspector_chain.h).
  uint32_t template_at = 0;
  const FirstDataTest* first_test = nullptr;

  PrioritizedCallback() = default;
  PrioritizedCallback(const InspectorCallback& cb, int32_t prio, const FirstDataTest* test = nullptr)
      : callback(cb), priority(prio), first_test(test) {}
  bool operator==(const PrioritizedCallback& o) const { return callback == o.callback && priority == o.priority; }
};

}  // namespace zorv
