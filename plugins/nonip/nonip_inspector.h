// Names Ethernet frames that carry something other than IPv4 by their
// ethertype alone (ARP, IPX, PPPoE, MPLS ...); nothing past the ethertype
// is read.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/inspector_callback.h"
#include "framework/plugin.h"

namespace zorv {

class NonIpInspector : public Inspector, public PluginImpl<NonIpInspector> {
 public:
  static constexpr int kRowCount = 15;

  // One claimed ethertype: its protocol name and the binder of its handler.
  struct Row {
    uint16_t ethertype;
    const char* name;
    InspectorCallback (*bind)(NonIpInspector* self);
  };
  static const Row kRows[kRowCount];

  void Initialize();
  void ExitThread();

  // Not reached through the demultiplexer: the rows' handlers are.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // The handler of row `R`: names the frame's connection and is done.
  template <int R>
  uint32_t HandleRow(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Protocol identifiers in row order.
  int32_t ids[kRowCount] = {};
};

bool InitNonIpPlugin();

}  // namespace zorv
