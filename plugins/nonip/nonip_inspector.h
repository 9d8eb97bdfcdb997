// Names Ethernet frames that carry something other than IPv4 by their
// ethertype alone (ARP, IPX, PPPoE, MPLS ...); nothing past the ethertype
// is read.
#pragma once

#include <cstdint>
#include <iterator>

#include "framework/declared_plugin.h"
#include "zorv/inspector_callback.h"

namespace zorv {

class NonIpInspector : public DeclaredPlugin<NonIpInspector> {
 public:
  // One name per claimed ethertype, in the order of kRows.
  static constexpr const char* kProtocols[] = {
      "X.25", "ARP",     "RARP",    "APPLTALK", "APPLARP", "IPX",     "IPV6",    "SLOW",
      "WCCP", "PPPDISC", "PPPSESS", "MPLSUC",   "MPLSMC",  "ATMMPOA", "ATMFATE",
  };
  static constexpr int kRowCount = static_cast<int>(CountOf(kProtocols));

  // One claimed ethertype, named kProtocols[its row], and the binder of its
  // handler.
  struct Row {
    uint16_t ethertype;
    InspectorCallback (*bind)(NonIpInspector* self);
  };
  static const Row kRows[kRowCount];

  // Each row's handler in the ethertype demultiplexer.
  void OnBind();
  void OnUnbind();

  // Not reached through the demultiplexer: the rows' handlers are.
  InspectFn Inspect;

  // The handler of row `R`: names the frame's connection and is done.
  template <int R>
  InspectFn HandleRow;
};

}  // namespace zorv
