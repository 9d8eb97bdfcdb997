// Recognises the PPTP control connection on TCP port 1723.
#pragma once

#include "zorv/inspector.h"
#include "zorv/plugin.h"

namespace zorv {

class PptpInspector : public Inspector, public PluginImpl<PptpInspector> {
 public:
  void Initialize();
  void ExitThread();

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int protocol_id() const { return protocol_id_; }

 private:
  int protocol_id_ = 0;
};

bool InitPptpPlugin();

}  // namespace zorv
