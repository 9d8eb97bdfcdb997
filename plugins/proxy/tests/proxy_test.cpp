// The proxy plug-in bound with the real http plug-in: its table, the Host
// rules and their log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/http_rig.h"
#include "proxy_inspector.h"
#include "zorv/broker.h"
#include "framework/module_ids.h"

namespace zorv::testing {
namespace {

class ProxyTest : public ::testing::Test {
 protected:
  HttpRig<ProxyInspector> rig{&ProxyInspector::InitPlugin};
};

TEST(ProxyTable, PairsOfDomainsThenOneHost) {
  uint64_t rows = 0, flagged = 0;
  while (kProxyHosts[rows].pattern) ++rows;
  ASSERT_EQ(rows, 59u);
  for (uint64_t i = 0; i + 1 < rows; i += 2) {
    const std::string exact = kProxyHosts[i].pattern, any = kProxyHosts[i + 1].pattern;
    EXPECT_EQ(exact.find('*'), std::string::npos) << exact;
    EXPECT_EQ(any, "*." + exact);
    EXPECT_EQ(kProxyHosts[i].tls, kProxyHosts[i + 1].tls) << exact;
    flagged += kProxyHosts[i].tls + kProxyHosts[i + 1].tls;
  }
  EXPECT_EQ(std::string(kProxyHosts[rows - 1].pattern).find('*'), std::string::npos);
  EXPECT_EQ(kProxyHosts[rows - 1].tls, 0);
  EXPECT_EQ(flagged, 2u);
}

TEST_F(ProxyTest, ProxyHostsReadPrivaxOnTopOfHttp) {
  struct Case {
    const char* host;
    const char* names;
  };
  const Case cases[] = {
      {"hidemyass.com", "TCP HTTP PRIVAX"},
      {"www.kproxy.com", "TCP HTTP PRIVAX"},
      {"a.b.proxysite.com", "TCP HTTP PRIVAX"},
      {"KPROXY.COM:8080", "TCP HTTP PRIVAX"},
      {"webproxy.stealthy.co", "TCP HTTP PRIVAX"},
      {"x.webproxy.stealthy.co", "TCP HTTP"},
      {"notkproxy.com", "TCP HTTP"},
      {"kproxy.com.example", "TCP HTTP"},
      {"", "TCP HTTP"},
  };
  for (const Case& c : cases) {
    lyx::intrusive_ptr<Wire> w = rig.Connect();
    w->Send(0, std::string("GET / HTTP/1.1\r\nHost: ") + c.host + "\r\n\r\n");
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.host;
  }
}

TEST_F(ProxyTest, EachRowIsLoggedAsItIsAddedAndExitIsQuiet) {
  PluginEntries<ProxyInspector>::DestroyInstance();
  ASSERT_TRUE(PluginEntries<ProxyInspector>::CreateInstance());
  SetLogFlags(kLogInfo);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(PluginEntries<ProxyInspector>::BindInstance());
  const std::string bound = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  PluginEntries<ProxyInspector>::DestroyInstance();
  const std::string exited = ::testing::internal::GetCapturedStderr();
  SetLogFlags(0);
  uint64_t lines = 0;
  for (size_t at = bound.find("Adding host: "); at != std::string::npos; at = bound.find("Adding host: ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 59u);
  EXPECT_NE(bound.find("zorv::ProxyInspector::Initialize"), std::string::npos) << bound;
  EXPECT_NE(bound.find("Adding host: *.hidemyass.com"), std::string::npos) << bound;
  EXPECT_EQ(exited, "");
}

TEST_F(ProxyTest, PushesOnceAndTheRulesLeaveWithTheInstance) {
  ASSERT_EQ(rig.HeaderRules()->RuleCount(), 59u);
  lyx::intrusive_ptr<Wire> w = rig.Connect();
  PktInfo p(nullptr, 0, 0, nullptr);
  lyx::intrusive_ptr<Conn> conn(w.get());
  EXPECT_EQ(rig.own()->Inspect(nullptr, p, w->tuple, conn), kDone);  // bound to no rule, names nothing
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(rig.own()->Pusher()(nullptr, p, w->tuple, conn), kDone);
  EXPECT_EQ(ProtocolNames(w->app_stack), "TCP PRIVAX");
  PluginEntries<ProxyInspector>::DestroyInstance();
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 0u);
}

// Records what the proxy adds to and removes from the TLS registry.
class RecordingTlsRegistry : public tls::IRegisterTlsEvent {
 public:
  bool AddPortCallback(uint16_t, const InspectorCallback&) override { return false; }
  bool AddHostRule(const lyx::string& pattern, const InspectorCallback& callback, Priority priority, SyncEventId,
                   uint32_t, ExpiryType) override {
    added.push_back(std::string(pattern.c_str()));
    last = callback;
    EXPECT_EQ(priority, kPriorityDefault);
    return true;
  }
  bool AddRandomRule(const lyx::string&, const InspectorCallback&, Priority, SyncEventId, uint32_t,
                     ExpiryType) override {
    return false;
  }
  bool AddNotTlsCallback(const InspectorCallback&) override { return false; }
  bool AddResumeCallback(const InspectorCallback&) override { return false; }
  void RemovePortCallback(uint16_t) override {}
  bool RemoveHostRule(const lyx::string& pattern, const InspectorCallback& callback) override {
    if (callback == last) removed.push_back(std::string(pattern.c_str()));
    return true;
  }
  bool RemoveRandomRule(const lyx::string&, const InspectorCallback&) override { return false; }
  bool RemoveNotTlsCallback(const InspectorCallback&) override { return false; }
  bool RemoveResumeCallback(const InspectorCallback&) override { return false; }
  bool AddClientHelloCallback(const InspectorCallback&) override { return false; }
  bool RemoveClientHelloCallback(const InspectorCallback&) override { return false; }
  bool AddCipherRule(uint16_t, uint8_t, const InspectorCallback&, Priority, SyncEventId, uint32_t,
                     ExpiryType) override {
    return false;
  }
  bool RemoveCipherRule(uint16_t, uint8_t, const InspectorCallback&) override { return false; }
  bool AddAlpnRule(const lyx::string&, const InspectorCallback&, Priority, SyncEventId, uint32_t,
                   ExpiryType) override {
    return false;
  }
  bool RemoveAlpnRule(const lyx::string&, const InspectorCallback&) override { return false; }

  std::vector<std::string> added, removed;
  InspectorCallback last;
};

TEST_F(ProxyTest, OnlyTheFlaggedRowsGoToTheTlsRegistryAndLeaveAtExit) {
  PluginEntries<ProxyInspector>::DestroyInstance();
  RecordingTlsRegistry registry;
  ASSERT_TRUE(InterfaceBroker::RegisterInterface(kModuleTls, kIfaceTlsRules,
                                                 static_cast<tls::IRegisterTlsEvent*>(&registry)));
  ASSERT_TRUE(PluginEntries<ProxyInspector>::CreateInstance());
  ASSERT_TRUE(PluginEntries<ProxyInspector>::BindInstance());
  const std::vector<std::string> flagged = {"hidemyass.com", "*.hidemyass.com"};
  EXPECT_EQ(registry.added, flagged);
  EXPECT_EQ(rig.HeaderRules()->RuleCount(), 59u);  // every row still goes to the HTTP store
  PluginEntries<ProxyInspector>::DestroyInstance();
  registry.last.reset();  // drops the reference to the instance
  EXPECT_EQ(registry.removed, flagged);
  InterfaceBroker::UnregisterInterface(kModuleTls, kIfaceTlsRules, static_cast<tls::IRegisterTlsEvent*>(&registry));
}

}  // namespace
}  // namespace zorv::testing
