// The kerberos plug-in's thread instance: names Kerberos 5 messages on TCP
// and UDP port 88 by the shape of their DER encoding (KERBEROS) and hands
// the packet that named a connection to the listeners of (284, 40), as
// their parent.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/inspector_chain.h"
#include "framework/kerberos/register_all.h"
#include "zorv/lyx/list.h"
#include "zorv/parent_dpi.h"
#include "framework/plugin.h"

namespace zorv {

class FlowBuffer;

namespace kerberos {

// Whether the buffered bytes from `start` are a Kerberos 5 message: an
// APPLICATION tag of a message type whose SEQUENCE begins with pvno 5 and
// the same msg-type.
bool IsMessage(const FlowBuffer& b, uint64_t begin, uint64_t size, uint64_t start);

}  // namespace kerberos

class KerberosInspector : public Inspector, public PluginImpl<KerberosInspector>, public IRegisterAll, public ParentDpi {
 public:
  static constexpr uint16_t kPort = 88;

  ~KerberosInspector() override = default;

  // Publishes (284, 40).
  bool RegisterInterfaces();
  // The port rules on TCP and UDP 88.
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // IRegisterAll.
  bool Register(InspectorCallback callback) override;
  bool Unregister(InspectorCallback callback) override;

  // The parent the listeners see: no interfaces, no callbacks.
  void* GetInterface(uint32_t) override { return nullptr; }
  uint32_t DispatchCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kDone; }
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t, InspectorCallback, uint32_t) override {}
  int32_t GetProtocolId() override { return kerberos_id_; }

  int32_t kerberos_id() const { return kerberos_id_; }
  uint64_t listener_count() const { return listeners_.size(); }

 private:
  int32_t kerberos_id_ = 0;
  lyx::list<PrioritizedCallback> listeners_;  // newest first
};

bool InitKerberosPlugin();

}  // namespace zorv
