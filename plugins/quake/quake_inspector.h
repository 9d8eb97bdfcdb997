// The quake plug-in: Quake Live, by the connectionless challenge exchange
// with which a client joins a game server on any UDP port, and the game's
// web site by HTTP and TLS rules.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "zorv/app_pusher.h"

namespace zorv {

class QuakeInspector : public DeclaredPlugin<QuakeInspector>, public RuleCallbacks<QuakeInspector> {
 public:
  static constexpr const char* kProtocols[] = {"QUAKELIV"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportUdp, 0}};
  // Only the client's 16-byte "\xff\xff\xff\xffgetchallenge" may open a
  // flow: any other first datagram Inspect refuses at once.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(16, 16).FirstBytes(0xFF);

  // The client's "getchallenge" waits for the answer; the server's
  // "challengeResponse " to it appends QUAKELIV.  kNoMatch otherwise.
  InspectFn Inspect;

  int32_t ProtocolId() const { return protocol_id(); }

  static constexpr ServiceRule<QuakeInspector> kServiceRules[] = {
      {StoreHttp | StoreTls, "Host", "*.quakelive.com",
       ServiceCallOf<QuakeInspector, &QuakeInspector::AppendProtocolId>},
      {StoreHttp, "Referer", "http://www.quakelive.com*",
       ServiceCallOf<QuakeInspector, &QuakeInspector::AppendProtocolId>},
      ServiceRuleEnd<QuakeInspector>(),
  };
};

}  // namespace zorv
