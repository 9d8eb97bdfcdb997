// A plug-in for the rtmp tests only (never installed with the others): the
// first client data of a TCP connection to port 19350 registers the
// connection's (client, server) pair with the rtmp plug-in's registry under
// the protocol PAIRTEST, as a service plug-in does for the RTMP stream it
// learnt of elsewhere.
#include "zorv/app_pusher.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/ip_port_rule_store.h"
#include "framework/plugin.h"
#include "zorv/protocol.h"
#include "framework/rtmp/host_pairs.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

class PairProbe : public Inspector, public PluginImpl<PairProbe> {
 public:
  static constexpr uint16_t kPort = 19350;

  void Initialize() {
    id_ = GetProtocolId("PAIRTEST");
    ports_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
    AddPortRule(ports_, 6, this, kPort);
  }
  void ExitThread() {
    if (ports_ && ports_ == InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules))
      RemovePortRule(ports_, 6, this, kPort);
    ports_ = nullptr;
  }
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    if (!conn || conn->GetDirection() != 0) return kNoMatch;
    IRegisterHostPair* pairs = RtmpHostPairs();
    if (!pairs || !pairs->Register(tuple.src, tuple.dst, id_)) return kNoMatch;
    PushProtocolUnlessTop(conn, id_);
    return kDone;
  }

 private:
  int32_t id_ = 0;
  IpPortRuleStore* ports_ = nullptr;
};

bool InitPairProbe() { return RegisterProtocol("PAIRTEST"); }

}  // namespace zorv

ZORV_PLUGIN(zorv::PairProbe, "PAIRPROBE", "0", zorv::InitPairProbe)
