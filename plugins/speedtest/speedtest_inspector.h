// The speedtest plug-in: the speed-test service's TCP test protocol on any
// port (the client's "HI", the server's "HELLO"), its web traffic by rules
// in the HTTP and TLS stores, and the download, upload and latency figures
// of a result form posted to the service.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"

namespace zorv {

class FlowBuffer;

// Where a form field's value lies: the bytes after "name=" up to the next
// "&", both within [from, to).
struct FormValue {
  bool found = false;
  uint64_t start = 0;
  uint64_t length = 0;
};
FormValue FindFormValue(const FlowBuffer& b, uint64_t from, uint64_t to, const char* name, uint64_t name_length);

class SpeedtestInspector : public DeclaredPlugin<SpeedtestInspector> {
 public:
  static constexpr const char* kProtocols[] = {"SPEEDTST"};
  // Every TCP port.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, 0}};
  // The client's first piece is "HI" and a line end, three bytes: any
  // other first data the first call refuses at once (the server's always).
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(3, 3).FirstBytes('H');
  // A result body is waited for while shorter than this.
  static constexpr uint64_t kMaxWaitedBody = 500;

  SpeedtestInspector() = default;
  ~SpeedtestInspector() override = default;

  // Creates the three figures' attribute names.
  static bool OnInitPlugin();
  // Subscribes to them (after the port and web rules).
  void OnBind();
  void OnUnbind();

  // The any-port TCP rule: "HI" then "HELLO".
  InspectFn Inspect;
  // The Host, User-Agent and X-Requested-With rules: names the request and
  // watches for a result form.
  InspectFn CheckRequest;
  // The body of a result form.
  InspectFn ParseResults;
  // The other web rules: push "SPEEDTST".
  InspectFn PushSpeedtest;

  // The web and TLS rules (speedtest_inspector.cpp).
  static const ServiceRule<SpeedtestInspector> kServiceRules[];

  bool AttributesWanted(const Conn& conn) const;
  int32_t ProtocolId() const { return protocol_id(); }

 private:
  int32_t download_attr_ = 0;
  int32_t upload_attr_ = 0;
  int32_t latency_attr_ = 0;
};

}  // namespace zorv
