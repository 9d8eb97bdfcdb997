// Test support for the small recognisers that name a connection from the
// first bytes of a packet or stream and attach through port rules: tables
// of one-piece cases, the current identifier after a refusal, the rules
// coming and going with the thread instance.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/mutation_support.h"
#include "testkit/port_rule_rig.h"
#include "stack_names.h"

namespace zorv::testing {

struct FirstPieceCase {
  const char* what;
  std::string bytes;
  uint32_t result;    // the inspector's answer: kDone, kNoMatch or kMoreData
  std::string names;  // the protocol list after it
};

// The connection's state word after the inspector answered: a refusal
// unlinks it from the chain, and the emptied chain leaves the connection
// done.
inline uint32_t StateAfter(uint32_t answer) { return answer == kNoMatch ? kDone : answer; }

// Each case as the first piece of direction 0 of a fresh flow to the port.
inline void ExpectFirstPieces(uint8_t proto, uint16_t port, const std::vector<FirstPieceCase>& cases) {
  for (const FirstPieceCase& c : cases) {
    lyx::intrusive_ptr<Wire> w = FlowTo(proto, port);
    EXPECT_EQ(w->Send(0, c.bytes), StateAfter(c.result)) << c.what;
    EXPECT_EQ(ProtocolNames(w->app_stack), c.names) << c.what;
  }
}

// A flow to the port whose current identifier is already `id` (a name
// given by the port table) refuses the piece: whether `id` is still
// current afterwards.
inline bool CurrentSurvivesRefusal(uint8_t proto, uint16_t port, const std::string& bytes, int32_t id) {
  lyx::intrusive_ptr<Wire> w = FlowTo(proto, port);
  w->app_stack.SetCurrent(id);
  w->Send(0, bytes);
  return w->app_stack.Current() == id;
}

// Every mutation of each session (testkit/mutation_support.h), each on a
// fresh flow of `proto` to `port` from client ports counting up; how many
// were fed.  A read past a packet shows under the sanitizer build.
inline uint64_t FeedMutatedSessions(uint8_t proto, uint16_t port, const std::vector<Session>& sessions) {
  uint16_t client = 1024;
  uint64_t fed = 0;
  for (const Session& valid : sessions) {
    fed += ForEachMutation(valid, [&](const Session& s) {
      lyx::intrusive_ptr<Wire> w = FlowTo(proto, port, client++);
      for (const SessionStep& step : s) w->Send(step.direction, step.bytes);
    });
  }
  return fed;
}

// The rig's instance added `rules` rules; they leave with it, and a
// teardown after the store ended leaves the store alone.
template <typename T>
void ExpectRulesLeaveWithTheInstance(PortRuleRig<T>& rig, uint64_t rules) {
  EXPECT_EQ(rig.ports->RuleCount(), rules);
  PluginEntries<T>::DestroyInstance();
  EXPECT_EQ(rig.ports->RuleCount(), 0u);
  ASSERT_TRUE(PluginEntries<T>::CreateInstance());
  ASSERT_TRUE(PluginEntries<T>::BindInstance());
  ExpectTeardownAfterTheStoreEnded<T>(rig.ports.get(), rules);
}

}  // namespace zorv::testing
