// The sopcast plug-in's thread instance: names the SopCast television
// client and its sites "SOPCAST" by HTTP and TLS rules and by its TCP
// first messages and UDP datagrams.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class SopcastInspector : public Inspector, public PluginImpl<SopcastInspector> {
 public:
  SopcastInspector() = default;
  ~SopcastInspector() override = default;

  void Initialize();
  void ExitThread();

  // The TCP signatures.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushSopcast(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The 52- and 76-byte datagrams over [from, from + n).
  static bool IsDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, const Tuple& tuple);

  int32_t ProtocolId() const { return sopcast_id_; }

 private:
  void SetRules(bool add);

  int32_t sopcast_id_ = 0;
};

bool InitSopcastPlugin();

}  // namespace zorv
