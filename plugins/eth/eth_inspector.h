// The root of classification for Ethernet frames: skips the header and its
// 802.1Q tags, publishes "eth.hdr" and hands the frame to the layer above
// registered for its ethertype, then puts ETH at the bottom of the list.
#pragma once

#include <cstdint>

#include "zorv/conn.h"
#include "zorv/inspector.h"
#include "zorv/interfaces.h"
#include "framework/plugin.h"
#include "framework/protocol_demux.h"

namespace zorv {

class EthInspector : public IClassify, public Inspector, public PluginImpl<EthInspector> {
 public:
  static constexpr uint32_t kHeaderSize = 14;
  static constexpr uint16_t kVlanTag = 0x8100;

  EthInspector() = default;
  ~EthInspector() override;

  bool InitThread();
  bool RegisterInterfaces();
  void Initialize();
  void ExitThread();

  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Ethertype to the layer above; published as (257, 4).
  EthertypeDemux demux;
  // Handle of "eth.hdr"; greater than 0 while it has subscribers.
  int32_t hdr_attr = 0;
  // The thread's classification connection.
  lyx::intrusive_ptr<Conn> default_conn;
  int32_t eth_id = 0;
};

bool InitEthPlugin();

}  // namespace zorv
