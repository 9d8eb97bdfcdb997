// The notes plug-in: Lotus Notes / Domino remote procedure traffic on TCP
// 1352 and 1353 is NOTES when the first buffered data is exactly one
// message: a 16-bit little-endian length followed by that many bytes.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

namespace zorv {

class LotusNotesInspector : public Inspector, public PluginImpl<LotusNotesInspector> {
 public:
  static constexpr uint16_t kPorts[] = {1352, 1353};

  void Initialize();
  void ExitThread();

  // 0x80 with NOTES pushed (even when it is already there), else 0x40.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t notes_id() const { return notes_id_; }

 private:
  int32_t notes_id_ = 0;
};

bool InitNotesPlugin();

}  // namespace zorv
