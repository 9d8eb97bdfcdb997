// A plug-in for the rtmp tests only (never installed with the others): the
// first client data of a TCP connection to port 19350 registers the
// connection's (client, server) pair with the rtmp plug-in's registry under
// the protocol PAIRTEST, as a service plug-in does for the RTMP stream it
// learnt of elsewhere.
#include "framework/declared_plugin.h"
#include "framework/rtmp/host_pairs.h"
#include "zorv/app_pusher.h"
#include "zorv/conn.h"

namespace zorv {

class PairProbe : public DeclaredPlugin<PairProbe> {
 public:
  static constexpr uint16_t kPort = 19350;
  static constexpr const char* kProtocols[] = {"PAIRTEST"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}};

  InspectFn Inspect;
};

uint32_t PairProbe::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  IRegisterHostPair* pairs = RtmpHostPairs();
  if (!pairs || !pairs->Register(tuple.src, tuple.dst, protocol_id())) return kNoMatch;
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

}  // namespace zorv

ZORV_DECLARED_PLUGIN(zorv::PairProbe, "PAIRPROBE", "0")
