// The fix plug-in: a flow on any TCP or UDP port whose first buffered data
// opens with the FIX BeginString tag "8=FIX" (FIX 4.x and FIXT) is FIX.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

class FixInspector : public Inspector, public PluginImpl<FixInspector> {
 public:
  // The any-port TCP rule, then the any-port UDP rule.
  void Initialize();
  void ExitThread();

  // 0x80 with FIX pushed (even when it is already there), else 0x40.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t fix_id() const { return fix_id_; }

 private:
  int32_t fix_id_ = 0;
};

bool InitFixPlugin();

}  // namespace zorv
