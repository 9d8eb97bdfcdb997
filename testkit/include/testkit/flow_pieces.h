// Test support for payload recognisers on the IP and port rule store: a
// fresh flow (FlowTo) fed pieces from either side, and the names it has
// after them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// A table row of a recogniser's test: the pieces of one fresh flow, whether
// the recogniser still waits after them (`result` kMoreData; any other word
// for a flow it has left) and the names the flow has.
struct FlowCase {
  const char* what;
  std::vector<FlowPiece> pieces;
  uint32_t result;
  const char* names;
};

// Each case on a fresh flow of `proto` to `port`.
inline void ExpectFlowCases(uint8_t proto, uint16_t port, const std::vector<FlowCase>& cases) {
  for (const FlowCase& c : cases) {
    uint32_t state = 0;
    EXPECT_EQ(NamesAfter(proto, port, c.pieces, &state), c.names) << c.what;
    EXPECT_EQ((state & kMoreData) != 0, c.result == kMoreData) << c.what << ": still attached";
  }
}

}  // namespace zorv::testing
