// The slingbox plug-in's thread instance: names the Slingbox
// place-shifting device, its clients and web service "SLINGBOX", with
// "SLBOXMED" on top for its media stream, by web and TLS rules, its TCP
// registration exchange and its UDP announcement and probes.
#pragma once

#include <cstdint>

#include "zorv/app_pusher.h"
#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class SlingboxInspector : public Inspector, public PluginImpl<SlingboxInspector> {
 public:
  SlingboxInspector() = default;
  ~SlingboxInspector() override = default;

  void Initialize();
  void ExitThread();

  // Not a rule callback.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectPragma(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushSlingbox(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushWithMedia(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The UDP result for a client datagram that is the direction's k-th.
  static uint32_t CheckDatagram(const FlowBuffer& b, uint64_t from, uint64_t n, uint64_t k);

  int32_t slingbox_id_ = 0;
  int32_t media_id_ = 0;

 private:
  void SetRules(bool add);
};

bool InitSlingboxPlugin();

}  // namespace zorv
