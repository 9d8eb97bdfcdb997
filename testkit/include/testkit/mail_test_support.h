// Test support for the mail plug-ins (smtp, imap, pop3): every dispatched
// value with its continued flag and index, and a plug-in bound against a
// port store of the test's own with the names a test subscribes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorv/host_services.h"
#include "testkit/port_rule_rig.h"
#include "zorv/conn.h"

namespace zorv::testing {

struct MailLog {
  struct Value {
    std::string name;
    std::string value;
    int32_t more;
    int32_t index;
  };
  MailLog() { SetAttributeSink(&Record, this); }
  ~MailLog() { SetAttributeSink(nullptr, nullptr); }
  MailLog(const MailLog&) = delete;
  MailLog& operator=(const MailLog&) = delete;
  static void Record(void* self, void*, const char* name, const uint8_t* value, uint64_t length, int32_t more,
                     int32_t index) {
    static_cast<MailLog*>(self)->values.push_back(
        Value{name, std::string(reinterpret_cast<const char*>(value), length), more, index});
  }
  std::vector<std::string> Texts(const std::string& name) const {
    std::vector<std::string> out;
    for (const Value& v : values)
      if (v.name == name) out.push_back(v.value);
    return out;
  }
  std::vector<Value> Named(const std::string& name) const {
    std::vector<Value> out;
    for (const Value& v : values)
      if (v.name == name) out.push_back(v);
    return out;
  }
  // Whether any value of any name holds the text.
  bool Mentions(const std::string& text) const {
    for (const Value& v : values)
      if (v.value.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<Value> values;
};

// The plug-in T bound on the test thread; Subscribe binds it again so that
// its handles and tries see the names.
template <typename T>
class MailRig {
 public:
  explicit MailRig(bool (*init_plugin)()) : rig_(init_plugin) {}
  ~MailRig() {
    for (const std::string& name : subscribed_) UnsubscribeAttribute(name.c_str());
  }
  T* own() const { return rig_.own(); }
  IpPortRuleStore* ports() const { return rig_.ports.get(); }
  void Subscribe(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      ASSERT_TRUE(SubscribeAttribute(name)) << name;
      subscribed_.push_back(name);
    }
    own()->ExitThread();
    own()->Initialize();
  }
  // A TCP flow to `port` that wants metadata.
  static lyx::intrusive_ptr<Wire> Session(uint16_t port, bool metadata = true) {
    lyx::intrusive_ptr<Wire> w = FlowTo(6, port);
    if (metadata) w->flags |= ConnFlags::Metadata;
    return w;
  }

 private:
  PortRuleRig<T> rig_;
  std::vector<std::string> subscribed_;
};

}  // namespace zorv::testing
