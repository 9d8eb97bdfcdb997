// The speedtest plug-in: the speed-test service's TCP test protocol on any
// port (the client's "HI", the server's "HELLO"), its web traffic by rules
// in the HTTP and TLS stores, and the download, upload and latency figures
// of a result form posted to the service.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "framework/service_rule_table.h"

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

class SpeedtestInspector : public Inspector, public PluginImpl<SpeedtestInspector> {
 public:
  // A result body is waited for while shorter than this.
  static constexpr uint64_t kMaxWaitedBody = 500;

  SpeedtestInspector() = default;
  ~SpeedtestInspector() override = default;

  void Initialize();
  void ExitThread();

  // The any-port TCP rule: "HI" then "HELLO".
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The Host, User-Agent and X-Requested-With rules: names the request and
  // watches for a result form.
  uint32_t CheckRequest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The body of a result form.
  uint32_t ParseResults(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // The other web rules: push "SPEEDTST".
  uint32_t PushSpeedtest(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  bool AttributesWanted(const Conn& conn) const;
  int32_t ProtocolId() const { return speedtest_id_; }

 private:
  int32_t speedtest_id_ = 0;
  int32_t download_attr_ = 0;
  int32_t upload_attr_ = 0;
  int32_t latency_attr_ = 0;
  ServiceRuleStores stores_;
};

extern const ServiceRule<SpeedtestInspector> kSpeedtestRules[];

bool InitSpeedtestPlugin();

}  // namespace zorv
