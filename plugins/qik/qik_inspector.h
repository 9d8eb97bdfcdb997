// The qik plug-in's thread instance: names the Qik video streaming service
// "QIK" by web and TLS rules, by its message framing on TCP and UDP and by
// its clients' JSON commands, and sub-classifies what the traffic shows:
// "QIKUPLOD" uploads, "QIKSHARE" sharing, "QIKPOST" posting to another
// site, "QIKVIEW" media from its media host and "QIKCHAT" its framed UDP.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"
#include "zorv/types.h"

namespace zorv {

class FlowBuffer;

class QikInspector : public Inspector, public PluginImpl<QikInspector> {
 public:
  QikInspector() = default;
  ~QikInspector() override = default;

  void Initialize();
  void ExitThread();

  // Not a rule callback.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t PushQik(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t PushView(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectCommand(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectApi(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The framed message at [start, start + count); an element of tag 0 is
  // accepted only from the opening side (`forward`).
  static bool CheckHeader(const FlowBuffer& b, uint64_t start, uint64_t count, bool forward);
  static bool CheckElement(const FlowBuffer& b, uint64_t p, bool forward);
  static bool IsMessageType(uint16_t type) { return type <= 0x00FF || (type >= 0x8000 && type <= 0x800A); }
  // The sub-protocol a whole TCP message shows, or 0.
  int32_t SubProtocolOf(const FlowBuffer& b, uint64_t start) const;

  int32_t qik_id_ = 0;
  int32_t upload_id_ = 0;
  int32_t share_id_ = 0;
  int32_t post_id_ = 0;
  int32_t view_id_ = 0;
  int32_t chat_id_ = 0;

 private:
  void SetRules(bool add);
};

bool InitQikPlugin();

}  // namespace zorv
