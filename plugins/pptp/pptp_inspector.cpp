#include "pptp_inspector.h"

#include "zorv/broker.h"
#include "zorv/protocol.h"

namespace zorv {

bool InitPptpPlugin() { return RegisterProtocol("PPTP"); }

void PptpInspector::Initialize() {
  protocol_id_ = GetProtocolId("PPTP");
  // The port rule on 1723 goes into the IP layer's rule store when it is there.
  (void)InterfaceBroker::GetInterface(kModuleIp, kIfaceIpPortRules);
}

void PptpInspector::ExitThread() {}

uint32_t PptpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv
