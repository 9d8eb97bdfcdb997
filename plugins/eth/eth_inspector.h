// The root of classification for Ethernet frames: skips the header and its
// 802.1Q tags, publishes "eth.hdr" and hands the frame to the layer above
// registered for its ethertype, then puts ETH at the bottom of the list.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/protocol_demux.h"
#include "zorv/conn.h"
#include "zorv/interfaces.h"

namespace zorv {

class EthInspector : public IClassify, public DeclaredPlugin<EthInspector> {
 public:
  static constexpr uint32_t kHeaderSize = 14;
  static constexpr uint16_t kVlanTag = 0x8100;

  static constexpr const char* kProtocols[] = {"ETH"};

  EthInspector() = default;
  ~EthInspector() override;

  // Creates the "eth.hdr" attribute.
  static bool OnInitPlugin();
  // Takes the thread's classification connection.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The classifier of link type Ethernet and the attribute's handle.
  void OnBind();
  void OnUnbind();

  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override;
  InspectFn Inspect;

  // Ethertype to the layer above; published as the ethertype demultiplexer
  // (kModuleEth, kIfaceDemux).
  EthertypeDemux demux;
  // Handle of "eth.hdr"; greater than 0 while it has subscribers.
  int32_t hdr_attr = 0;
  // The thread's classification connection.
  lyx::intrusive_ptr<Conn> default_conn;
};

}  // namespace zorv
