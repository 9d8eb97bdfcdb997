// The gomtv plug-in's thread instance: names three services of one
// provider, its TV site "GOMTVNET", its player and other sites "GOMTVCOM"
// and its remote control "GOMREMOT", by HTTP and TLS rules and by the
// remote control's own TCP and UDP messages.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class GomtvInspector : public Inspector, public PluginImpl<GomtvInspector> {
 public:
  GomtvInspector() = default;
  ~GomtvInspector() override = default;

  void Initialize();
  void ExitThread();

  // The remote control's TCP messages.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t InspectDatagram(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  template <int32_t GomtvInspector::*Id>
  uint32_t Push(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn);

  // The TCP test of data after the opening word: 0x80 or 0x40.
  static bool IsRemoteMessage(const FlowBuffer& b, uint64_t from, uint64_t n);
  static bool IsRemoteDatagram(const FlowBuffer& b, uint64_t from, uint64_t n);

  int32_t net_id_ = 0;
  int32_t com_id_ = 0;
  int32_t remote_id_ = 0;

 private:
  void SetRules(bool add);
};

bool InitGomtvPlugin();

}  // namespace zorv
