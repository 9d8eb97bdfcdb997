// The kerberos plug-in's thread instance: names Kerberos 5 messages on TCP
// and UDP port 88 by the shape of their DER encoding (KERBEROS) and hands
// the packet that named a connection to the listeners of the listener
// registry (kModuleKerberos, kIfaceKerberosAll), as their parent.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/kerberos/register_all.h"
#include "framework/module_ids.h"
#include "zorv/inspector.h"
#include "zorv/inspector_chain.h"
#include "zorv/lyx/list.h"
#include "zorv/parent_dpi.h"

namespace zorv {

class FlowBuffer;

namespace kerberos {

// Whether the buffered bytes from `start` are a Kerberos 5 message: an
// APPLICATION tag of a message type whose SEQUENCE begins with pvno 5 and
// the same msg-type.
bool IsMessage(const FlowBuffer& b, uint64_t begin, uint64_t size, uint64_t start);

}  // namespace kerberos

class KerberosInspector : public DeclaredPlugin<KerberosInspector>, public IRegisterAll, public ParentDpi {
 public:
  static constexpr const char* kProtocols[] = {"KERBEROS"};
  static constexpr uint32_t kModule = kModuleKerberos;
  static constexpr const char* kModuleName = "KERBEROS";
  static constexpr uint16_t kPort = 88;
  // The port rules on TCP and UDP 88.
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}, {kTransportUdp, kPort}};

  ~KerberosInspector() override = default;

  // Publishes the listener registry (kModuleKerberos, kIfaceKerberosAll).
  bool RegisterInterfaces();
  // Withdraws it.
  void OnUnbind();

  InspectFn Inspect;

  // IRegisterAll.
  bool Register(InspectorCallback callback) override;
  bool Unregister(InspectorCallback callback) override;

  // The parent the listeners see: no interfaces, no callbacks.
  void* GetInterface(uint32_t) override { return nullptr; }
  uint32_t DispatchCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kDone; }
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t, InspectorCallback, uint32_t) override {}
  int32_t GetProtocolId() override { return protocol_id(); }

  int32_t kerberos_id() const { return protocol_id(); }
  uint64_t listener_count() const { return listeners_.size(); }

 private:
  lyx::list<PrioritizedCallback> listeners_;  // newest first
};

}  // namespace zorv
