// Test support for payload recognisers on the IP and port rule store: a
// fresh flow (FlowTo) fed pieces from either side, and the names it has
// after them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stack_names.h"
#include "testkit/port_rule_rig.h"

namespace zorv::testing {

// {direction (0: the side that opened the flow), bytes}.
using FlowPiece = std::pair<uint8_t, std::string>;

// The protocol names of a flow of `proto` from 10.0.0.1:client_port to
// port `port` after the pieces; `state`, when given, gets the connection's
// state word after the last one (kMoreData while a recogniser waits).
inline std::string NamesAfter(uint8_t proto, uint16_t port, const std::vector<FlowPiece>& pieces,
                              uint32_t* state = nullptr, uint16_t client_port = 40000) {
  lyx::intrusive_ptr<Wire> w = FlowTo(proto, port, client_port);
  uint32_t last = 0;
  for (const FlowPiece& piece : pieces) last = w->Send(piece.first, piece.second);
  if (state) *state = last;
  return ProtocolNames(w->app_stack);
}

}  // namespace zorv::testing
