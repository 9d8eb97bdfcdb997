// Test support: a TLS name rule registry (kModuleTls, kIfaceTlsRules) that keeps the host
// rules it is given as a list of {pattern, callback, priority} and takes a
// rule out only when pattern and callback both equal an entry; cipher-suite
// rules are kept the same way; every other operation refuses.
// PublishedTlsNames publishes one on the test thread while it lives (make
// it before the rig that binds the plug-in).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/module_ids.h"
#include "framework/tls/register_tls_event.h"
#include "zorv/broker.h"

namespace zorv::testing {

class RecordingTlsNames : public tls::IRegisterTlsEvent {
 public:
  struct Rule {
    std::string pattern;
    InspectorCallback callback;
    Priority priority;
    SyncEventId event = SyncEventId::None;
    uint32_t expiry = 0;
  };

  bool AddHostRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority,
                   SyncEventId event, uint32_t expiry, ExpiryType) override {
    rules.push_back(Rule{pattern.c_str(), callback, priority, event, expiry});
    return true;
  }
  bool RemoveHostRule(const lyx::string& pattern, const InspectorCallback& callback) override {
    ++removals;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      if (it->pattern == pattern.c_str() && it->callback == callback) {
        rules.erase(it);
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> Patterns() const {
    std::vector<std::string> out;
    for (const Rule& r : rules) out.push_back(r.pattern);
    return out;
  }

  bool AddPortCallback(uint16_t, const InspectorCallback&) override { return false; }
  bool AddRandomRule(const lyx::string&, const InspectorCallback&, Priority, SyncEventId, uint32_t,
                     ExpiryType) override {
    return false;
  }
  bool AddNotTlsCallback(const InspectorCallback&) override { return false; }
  bool AddResumeCallback(const InspectorCallback&) override { return false; }
  void RemovePortCallback(uint16_t) override {}
  bool RemoveRandomRule(const lyx::string&, const InspectorCallback&) override { return false; }
  bool RemoveNotTlsCallback(const InspectorCallback&) override { return false; }
  bool RemoveResumeCallback(const InspectorCallback&) override { return false; }
  bool AddClientHelloCallback(const InspectorCallback&) override { return false; }
  bool RemoveClientHelloCallback(const InspectorCallback&) override { return false; }
  bool AddCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback, Priority priority,
                     SyncEventId, uint32_t, ExpiryType) override {
    cipher_rules.push_back(CipherRule{suite, compression, callback, priority});
    return true;
  }
  bool RemoveCipherRule(uint16_t suite, uint8_t compression, const InspectorCallback& callback) override {
    for (auto it = cipher_rules.begin(); it != cipher_rules.end(); ++it) {
      if (it->suite == suite && it->compression == compression && it->callback == callback) {
        cipher_rules.erase(it);
        return true;
      }
    }
    return false;
  }
  bool AddAlpnRule(const lyx::string&, const InspectorCallback&, Priority, SyncEventId, uint32_t,
                   ExpiryType) override {
    return false;
  }
  bool RemoveAlpnRule(const lyx::string&, const InspectorCallback&) override { return false; }

  std::vector<Rule> rules;
  int removals = 0;
  // The cipher-suite rules, kept the same way.
  struct CipherRule {
    uint16_t suite;
    uint8_t compression;
    InspectorCallback callback;
    Priority priority;
  };
  std::vector<CipherRule> cipher_rules;
};

struct PublishedTlsNames {
  PublishedTlsNames() {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&names)));
  }
  ~PublishedTlsNames() {
    InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&names));
  }
  PublishedTlsNames(const PublishedTlsNames&) = delete;
  PublishedTlsNames& operator=(const PublishedTlsNames&) = delete;
  RecordingTlsNames names;
};

}  // namespace zorv::testing
