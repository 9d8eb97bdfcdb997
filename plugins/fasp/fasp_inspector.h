// The fasp plug-in: a UDP bulk-transfer protocol whose datagrams carry the
// transfer's identifier (36 characters, hyphens after 8, 13, 18 and 23)
// near their start.  A flow is "FASP" when the first datagram of each
// direction carries the same identifier; the first direction's is kept per
// connection until the answer comes or the connection leaves the chain.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/lyx/map.h"

namespace zorv {

class FlowBuffer;

struct FaspSessionId {
  static constexpr uint64_t kLength = 36;
  char text[kLength] = {};
  bool operator==(const FaspSessionId& o) const;
};
// The identifier of the datagram at the direction's read position.
bool FindSessionId(const FlowBuffer& b, FaspSessionId& out);

class FaspInspector : public DeclaredPlugin<FaspInspector> {
 public:
  // Flows waiting for their answer, per thread; the oldest make room.
  static constexpr uint64_t kMaxSessions = 4096;

  static constexpr const char* kProtocols[] = {"FASP"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}};
  // A datagram too short to carry a session identifier is refused at once
  // (a first one has no session to forget).
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(64);

  FaspInspector() = default;
  ~FaspInspector() override { sessions_.clear(); }

  // The flows still waiting for their answer are forgotten.
  void OnUnbind() { sessions_.clear(); }

  InspectFn Inspect;
  // The connection left the chain (claimed by another or closed).
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override;

  uint64_t SessionCount() const { return sessions_.size(); }
  int32_t ProtocolId() const { return protocol_id(); }

 private:
  void Forget(uint64_t key);

  lyx::map<uint64_t, FaspSessionId> sessions_;
};

}  // namespace zorv
