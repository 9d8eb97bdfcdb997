// The main-inspector base of the plug-ins built on the web parser (HTTP,
// SIP, RTSP), one per worker thread: the protocol's hosted key and value
// rule store, its request methods, its web attributes, the recognition of
// a connection's first start line (which creates the connection's parser
// T, a WebDpi) and the generic custom rules (a key and value rule that
// pushes a protocol).
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "framework/custom_pusher_rule.h"
#include "framework/hosted_rule_store.h"
#include "zorv/interfaces.h"
#include "zorv/key_value_rule_store.h"
#include "framework/log.h"
#include "zorv/memtag_guard.h"
#include "zorv/rule_string.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/web/web_dpi.h"

namespace zorv {

// The validator of the "NAME.maxpersist" settings: "0", or a number whose
// murb_atoi is at least 1.
inline bool ValidateMaxPersist(const char*, const char*, const char* value) {
  if (!value) return false;
  return (value[0] == '0' && value[1] == '\0') || murb_atoi(value) >= 1;
}

template <typename T>
class WebInspector : public Inspector, public ICustomClassify {
 public:
  WebInspector(const char* protocol_name, SyncEventId rules_event)
      : protocol_name_(protocol_name), sync_event_(rules_event) {}
  ~WebInspector() override {
    if (rule_store_) ClearSyncHandler(sync_event_, rule_store_.get());
    rule_store_.reset();
    for (WebMethod& m : methods_)
      if (m.owned) murb_free_local(const_cast<char*>(m.name));
  }

  // The first data of a connection (the protocol's port rules attach it).
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    MemTagGuard tag(MemTagGuard::kSubTag, GetMemTag());
    if (!conn) return kNoMatch;
    const uint32_t d = conn->GetDirection() & 1;
    FlowBuffer& b = conn->buffers[d];
    uint64_t position = b.read_position;
    StartLine line(&methods_, protocol_name_);
    if (!line.Parse(b, position, true)) {
      if (position != b.End()) b.Sync();
      return kMoreData;
    }
    if (line.kind == StartLine::kRejected) {
      conn->app_stack.ResetCurrent(protocol_id_);
      return kNoMatch;
    }
    AppStack& stack = conn->app_stack;
    if (parent) {
      AppStack::iterator it = stack.find(parent->GetProtocolId());
      if (it != stack.end() && it != stack.back()) {
        ++it;
        stack.erase_from(it);
      }
    }
    stack.Push(protocol_id_, true);
    T* dpi = new (kLocalPool) T(rule_store_.get(), &methods_, &attributes_);
    if (!dpi) {
      ThrowError(kErrorNoMemory);
      return kDone;
    }
    lyx::intrusive_ptr<T> hold(dpi);
    if (parent) parent->AddCallback(conn, d ^ 1, InspectorCallback(static_cast<Inspector*>(dpi)), Inspector::Data);
    b.read_position = position;
    return dpi->OnStartLine(line, parent, packet, tuple, conn);
  }

  virtual uint16_t GetMemTag() const { return 0; }

  // ICustomClassify: "KEY=PATTERN" pushes the protocol identifier.
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override {
    KeyValueRuleString rule;
    if (!rule.Parse(text)) return kInvalid;
    return AddCustomPusherRule(rule_store_.get(), rule.key, rule.value, protocol_id, handle);
  }
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override {
    (void)protocol_id;
    KeyValueRuleString rule;
    if (!rule.Parse(text)) return kInvalid;
    return RemoveCustomPusherRule(rule_store_.get(), rule.key, rule.value, handle);
  }

  // Appends a method whose text lives as long as the instance (not copied,
  // no check for an equal entry).
  bool AddMethod(const char* name) {
    if (!name) return false;
    uint64_t n = murb_strlen(name);
    if (n == 0 || n > 0xFFFF) return false;
    return methods_.push_back(WebMethod{name, static_cast<uint16_t>(n), false});
  }
  // Appends a copy of the text unless an equal method is listed.
  bool AddMethodCopy(const char* name) {
    if (!name) return false;
    for (const WebMethod& m : methods_)
      if (m.name && murb_strcmp(m.name, name) == 0) return false;
    uint64_t n = murb_strlen(name);
    if (n == 0 || n > 0xFFFF) return false;
    char* copy = static_cast<char*>(murb_malloc_local(n + 1));
    if (!copy) return false;
    murb_memcpy(copy, name, n + 1);
    if (methods_.push_back(WebMethod{copy, static_cast<uint16_t>(n), true})) return true;
    murb_free_local(copy);
    return false;
  }

  // The thread's rule store, created and registered for its events.
  bool InitRuleStore() { return InitHostedKeyValueStore(sync_event_, rule_store_); }

  KeyValueRuleStore* rule_store() const { return rule_store_.get(); }
  const WebMethodList& methods() const { return methods_; }
  WebAttributes& attributes() { return attributes_; }
  const char* protocol_name() const { return protocol_name_; }
  int32_t protocol_id() const { return protocol_id_; }
  void set_protocol_id(int32_t id) { protocol_id_ = id; }
  SyncEventId sync_event() const { return sync_event_; }

 protected:
  lyx::intrusive_ptr<KeyValueRuleStore> rule_store_;
  WebMethodList methods_;
  WebAttributes attributes_;
  const char* protocol_name_;
  int32_t protocol_id_ = 0;
  SyncEventId sync_event_;
};

}  // namespace zorv
