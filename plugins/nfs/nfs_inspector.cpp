#include "nfs_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint8_t kTransports[] = {kTransportTcp, kTransportUdp};
constexpr uint64_t kRecordMarkLength = 4;
// Transaction id, message type, RPC version and program.
constexpr uint64_t kCallHeaderLength = 16;
constexpr uint32_t kCall = 0;
constexpr uint32_t kRpcVersionFirst = 2;
constexpr uint32_t kRpcVersionLast = 3;

}  // namespace

void NfsInspector::Initialize() {
  nfs_id_ = GetProtocolId("NFS");
  port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  if (port_rules_)
    for (uint8_t proto : kTransports) AddPortRule(port_rules_, proto, static_cast<Inspector*>(this), kPort);
}

void NfsInspector::ExitThread() {
  // The store the broker still has: ip may have ended first.
  if (port_rules_) port_rules_ = InterfaceBroker::Get<IpPortRuleStore>(kModuleIp, kIfaceIpPortRules);
  if (port_rules_)
    for (uint8_t proto : kTransports) RemovePortRule(port_rules_, proto, static_cast<Inspector*>(this), kPort);
  port_rules_ = nullptr;
}

uint32_t NfsInspector::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t d = conn->GetDirection() & 1;
  if (d == 1) return kNoMatch;
  uint64_t off = 0;
  if (tuple.proto == kTransportTcp) {
    off = kRecordMarkLength;
  } else if (tuple.proto != kTransportUdp) {
    conn->app_stack.ResetCurrent(nfs_id_);
    return kNoMatch;
  }
  FlowBuffer& b = conn->buffers[d];
  const uint64_t begin = b.Begin();
  if (b.Size() < off + kCallHeaderLength) {
    if (tuple.proto == kTransportTcp && begin == 0) {
      b.Sync();
      return kMoreData;
    }
    conn->app_stack.ResetCurrent(nfs_id_);
    return kNoMatch;
  }
  const uint32_t type = b.GetUInt32(begin + off + 4);
  const uint32_t rpc_version = b.GetUInt32(begin + off + 8);
  const uint32_t program = b.GetUInt32(begin + off + 12);
  if (type == kCall && rpc_version >= kRpcVersionFirst && rpc_version <= kRpcVersionLast &&
      (program == kNfsProgram || program == kMountProgram)) {
    conn->app_stack.PushUnlessTop(nfs_id_);
    return kDone;
  }
  conn->app_stack.ResetCurrent(nfs_id_);
  return kNoMatch;
}

bool InitNfsPlugin() {
  RegisterProtocol("NFS");
  return true;
}

}  // namespace zorv
