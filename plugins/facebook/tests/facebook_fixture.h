// The facebook plug-in bound on the test thread with the real http plug-in,
// a recording TLS name registry and XMPP and RTMP key stores of the test's
// own, with requests sent through the web parser and what they leave on the
// connection's protocol list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facebook_inspector.h"
#include "stack_names.h"
#include "testkit/attribute_subscriptions.h"
#include "testkit/http_rig.h"
#include "testkit/recording_tls_names.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/conn.h"
#include "zorv/key_value_rule_store.h"
#include "framework/module_ids.h"

namespace zorv::testing {

using facebook::FacebookInspector;

// A key and value store published under (module, kIfaceKeyValueRules)
// while it lives.
struct PublishedKeyStore {
  explicit PublishedKeyStore(uint32_t m) : module(m) {
    EXPECT_TRUE(InterfaceBroker::RegisterInterface(module, kIfaceKeyValueRules, store.get()));
  }
  ~PublishedKeyStore() { InterfaceBroker::UnregisterInterface(module, kIfaceKeyValueRules, store.get()); }
  uint32_t module;
  lyx::intrusive_ptr<KeyValueRuleStore> store{new (kLocalPool) KeyValueRuleStore(SyncEventId::None)};
};

// "facebook.subclassification" set for the scope, "1" again after it.
struct SubclassificationSetting {
  explicit SubclassificationSetting(const char* value) { EXPECT_TRUE(Configuration::Update(kKey, value)); }
  ~SubclassificationSetting() { EXPECT_TRUE(Configuration::Update(kKey, "1")); }
  static constexpr const char* kKey = FacebookInspector::kSubclassificationKey;
};

// A web request: method, URI, Host and further header lines.
inline std::string Request(const std::string& uri, const std::string& host, const std::string& headers = "",
                           const std::string& body = "") {
  const std::string method = body.empty() ? "GET" : "POST";
  std::string r = method + " " + uri + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers;
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// The protocol list with the current identifier's name after a '|'.
inline std::string StackOf(const Conn& conn) {
  const char* current = GetProtocolName(conn.app_stack.Current());
  return ProtocolNames(conn.app_stack) + " | " + (current ? current : "?");
}

class FacebookFixture : public ::testing::Test {
 protected:
  FacebookInspector* fb() const { return rig.own(); }

  // A TCP connection to port 80; `metadata` asks for attributes.
  lyx::intrusive_ptr<Wire> Connect(bool metadata = false) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    if (metadata)
      w->flags |= ConnFlags::Metadata;
    else
      w->flags &= ~ConnFlags::Metadata;
    return w;
  }
  // One request on a new connection: its list as StackOf shows it.
  std::string Names(const std::string& request, bool metadata = false) {
    lyx::intrusive_ptr<Wire> w = Connect(metadata);
    w->Send(0, request);
    return StackOf(*w);
  }

  PublishedTlsNames tls;
  PublishedKeyStore xmpp{kModuleXmpp};
  PublishedKeyStore rtmp{kModuleRtmp};
  HttpRig<FacebookInspector> rig{&FacebookInspector::InitPlugin};
  AttributeSubscriptions subscriptions;
};

}  // namespace zorv::testing
