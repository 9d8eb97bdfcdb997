// Test support for a recogniser's declared first-data test: plug-in T
// bound against an IP and port rule store of the test's own, and a fresh
// connection for every call whose chain holds one entry, the callback of
// one of T's port rules, called directly (no first-data test in between)
// with one datagram or first TCP segment from either end.
//
// The sweep checks what a declaration promises (docs/first-data-tests.md):
// wherever the rule's test refuses a connection's first data, the first
// call answers kNoMatch and changes nothing: no name pushed on the
// connection, the current name kept (also one the port table made
// current), no callback left waiting on it, no heap byte kept after it
// ended, no log line, and the plug-in's own state (when the test names it)
// as before.
//
//   FirstCallRig<StunInspector> rig{&StunInspector::InitPlugin};
//   FirstDataSweep sweep;
//   sweep.bodies = {BindingRequest()};  // real messages make strong bodies
//   sweep.state = [&] { return std::to_string(rig.own()->table_size()); };
//   EXPECT_GT(rig.SweepRefusals(sweep), 0u);  // every any-port row that carries a test
//   rig.SweepRow(2, sweep);                   // one row, its own test
//   rig.SweepRows({{2, T::kUdpTest, {Request()}}, {4, T::kTcpTest, {Reply()}}});
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "framework/declared_plugin.h"
#include "stack_names.h"
#include "testkit/port_rule_rig.h"
#include "zorv/first_data_test.h"
#include "zorv/host_services.h"

namespace zorv::testing {

// What one first call did.
struct FirstCallResult {
  uint32_t answer = 0;  // the callback's answer
  int calls = 0;        // how often the callback ran (1 for data)
  std::string names_before;
  std::string names_after;  // the protocol list after the call
  int32_t current_before = 0;
  int32_t current_after = 0;  // the current identifier after the call
  bool left_waiting = false;  // a callback was left registered on the connection
  int64_t heap_kept = 0;      // live heap bytes after the connection ended, less before it began
};

// The chain entry that stands for the rule: calls the rule's callback with
// the connection's own parent, packet and tuple, and keeps the answer.
class ForwardingEntry : public Inspector {
 public:
  explicit ForwardingEntry(const InspectorCallback& target) : target_(target) {}
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override {
    ++calls;
    answer = target_(parent, packet, tuple, conn);
    return answer;
  }
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override {
    if (Inspector* object = target_.object()) object->OnEvent(conn, event);
  }

  uint32_t answer = 0;
  int calls = 0;

 private:
  InspectorCallback target_;
};

// How the sweep makes and sends each first data.
struct FirstDataSweep {
  // What the data is made of: each body repeated or cut to the size, its
  // first byte replaced by the byte swept.  Empty: zeros, 0xff and a
  // pseudo-random run.  A real message of the protocol makes a strong body.
  std::vector<std::string> bodies;
  // Server ports of the connections, each also tried as the client's port
  // (with the first body); 40001 and every port T's rules name are always
  // tried.
  std::vector<uint16_t> ports;
  // The names that may be current when the rule first sees a connection
  // (those the port table gives the plug-in's registered ports).  Unset:
  // each of T's kProtocols.
  const std::vector<const char*>* current_names = nullptr;
  // Sizes tried beside those the rig picks around the test's bounds.
  std::vector<uint32_t> sizes;
  // The plug-in's own state as text: the same before and after every
  // refused call.
  std::function<std::string()> state;
  // Whether the live heap must come back to its figure once the connection
  // ended.
  bool check_heap = true;
};

// One row to sweep with its test, and the bodies its data is made of.
struct RowSweep {
  size_t row;
  FirstDataTest test;
  std::vector<std::string> bodies;
};

template <typename T>
class FirstCallRig : public PortRuleRig<T> {
 public:
  static constexpr uint16_t kAnyServerPort = 40001;
  static constexpr uint16_t kAnyClientPort = 40000;
  // A little past the largest IP packet's payload: the most bytes one
  // first call's data may hold.
  static constexpr uint32_t kLargestDatagram = 0xFFFF + 0x100;

  using PortRuleRig<T>::PortRuleRig;
  using PortRuleRig<T>::own;

  static constexpr size_t RowCount() { return CountOf(T::kPortRules); }
  static constexpr uint8_t TransportOf(size_t row) { return T::kPortRules[row].transport; }
  static constexpr uint16_t PortOf(size_t row) { return T::kPortRules[row].port; }

  // The test the row carries: its own (a PortRule<T> row's fifth member)
  // or, for a row that calls Inspect, T's kFirstDataTest; null for none.
  static const FirstDataTest* TestOf(size_t row) { return TestOfRow(T::kPortRules[row]); }

  // The row's callback, as the declared shape binds it.
  InspectorCallback CallbackOf(size_t row) const { return CallbackOfRow(T::kPortRules[row]); }

  // A fresh connection of the row's transport from client_port to
  // server_port; `bytes` arrive from `direction` (0 the client, 1 the
  // server) as its first data, handed to the row's callback alone.
  FirstCallResult Call(size_t row, uint8_t direction, const std::string& bytes,
                       uint16_t server_port = kAnyServerPort, uint16_t client_port = kAnyClientPort,
                       int32_t current = 0) {
    FirstCallResult r;
    if (!names_registered_) names_registered_ = FlowTo(TransportOf(row), server_port, client_port) != nullptr;
    const int64_t heap_before = LiveHeapBytes();
    {
      lyx::intrusive_ptr<ForwardingEntry> entry(new (kLocalPool) ForwardingEntry(CallbackOf(row)));
      lyx::intrusive_ptr<Wire> w = FlowTo(TransportOf(row), server_port, client_port, entry.get());
      if (current) w->app_stack.SetCurrent(current);
      r.names_before = ProtocolNames(w->app_stack);
      r.current_before = w->app_stack.Current();
      w->Send(direction, bytes);
      r.answer = entry->answer;
      r.calls = entry->calls;
      r.names_after = ProtocolNames(w->app_stack);
      r.current_after = w->app_stack.Current();
      r.left_waiting = !w->pending_callback(0).empty() || !w->pending_callback(1).empty();
      w->Close();
    }
    r.heap_kept = LiveHeapBytes() - heap_before;
    return r;
  }

  // The sizes the sweep tries for a test: the smallest few, those around
  // each bound, a spread of common sizes and the sweep's own, all from 1
  // to a little past the upper bound (or to 1400 without one or with one
  // past kLargestDatagram).
  static std::vector<uint32_t> SweptSizes(const FirstDataTest& test, const std::vector<uint32_t>& extra) {
    // An upper bound past the largest datagram is swept as no bound.
    const bool bounded = test.max_bytes <= kLargestDatagram;
    const uint64_t top = bounded ? uint64_t{test.max_bytes} + 2 : 1400;
    std::set<uint64_t> sizes = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 64, 200, 1200};
    for (int64_t d = -2; d <= 2; ++d) {
      sizes.insert(static_cast<uint64_t>(std::max<int64_t>(1, int64_t{test.min_bytes} + d)));
      if (bounded) sizes.insert(static_cast<uint64_t>(std::max<int64_t>(1, test.max_bytes + d)));
    }
    for (uint32_t s : extra) sizes.insert(s);
    std::vector<uint32_t> out;
    for (uint64_t s : sizes)
      if (s >= 1 && s <= top) out.push_back(static_cast<uint32_t>(s));
    return out;
  }

  // `body` repeated or cut to `size` bytes, beginning with `first`.
  static std::string DataOf(const std::string& body, uint32_t size, uint8_t first) {
    std::string d(size, '\0');
    for (uint32_t i = 0; i < size && !body.empty(); ++i) d[i] = body[i % body.size()];
    if (size) d[0] = static_cast<char>(first);
    return d;
  }

  // Every port-0 row that carries a test: every first byte at every swept
  // size, from both ends, made of every body on an unassigned port and of
  // the first body on each of the sweep's and T's ports; then every
  // first byte at every size once more with each of `current_names` made
  // current before the call (as the port table does for a registered
  // port).  Each call the test refuses must answer kNoMatch and change
  // nothing.  How many refused calls were checked.
  uint64_t SweepRefusals(const FirstDataSweep& sweep = {}) {
    uint64_t checked = 0;
    for (size_t row = 0; row < RowCount(); ++row)
      if (PortOf(row) == 0 && TestOf(row)) checked += SweepRow(row, *TestOf(row), sweep);
    return checked;
  }

  // Each row with its test and its bodies (the rest of the sweep as
  // given); a row that carries another test, or whose test refuses nothing
  // swept, fails.  How many refused calls were checked.
  uint64_t SweepRows(const std::vector<RowSweep>& rows, FirstDataSweep sweep = {}) {
    uint64_t checked = 0;
    for (const RowSweep& r : rows) {
      const FirstDataTest* own = TestOf(r.row);
      EXPECT_TRUE(!own || SameTest(*own, r.test)) << "row " << r.row << " carries another first-data test";
      sweep.bodies = r.bodies;
      const uint64_t n = SweepRow(r.row, r.test, sweep);
      EXPECT_GT(n, 0u) << "row " << r.row << ": nothing swept is refused";
      checked += n;
    }
    return checked;
  }

  // One row with its own test; a row without one, or whose test refuses
  // nothing swept, fails.
  uint64_t SweepRow(size_t row, const FirstDataSweep& sweep = {}) {
    const FirstDataTest* test = TestOf(row);
    if (!test) {
      ADD_FAILURE() << "row " << row << " carries no first-data test";
      return 0;
    }
    const uint64_t n = SweepRow(row, *test, sweep);
    EXPECT_GT(n, 0u) << "row " << row << ": nothing swept is refused";
    return n;
  }

  // The same for one row and a test of the caller's.
  uint64_t SweepRow(size_t row, const FirstDataTest& test, const FirstDataSweep& sweep = {}) {
    std::vector<std::string> bodies = sweep.bodies;
    if (bodies.empty()) bodies = DefaultBodies();
    std::set<uint16_t> ports(sweep.ports.begin(), sweep.ports.end());
    ports.insert(kAnyServerPort);
    for (size_t r = 0; r < RowCount(); ++r)
      if (PortOf(r)) ports.insert(PortOf(r));
    std::vector<int32_t> currents;
    if (sweep.current_names) {
      for (const char* name : *sweep.current_names) currents.push_back(GetProtocolId(name));
    } else if constexpr (requires { T::kProtocols; }) {
      for (const char* name : T::kProtocols) currents.push_back(GetProtocolId(name));
    }

    FirstDataTest any_size = test;  // the test's first bytes alone
    any_size.min_bytes = 0;
    any_size.max_bytes = UINT32_MAX;
    std::vector<Plan> plans;
    for (uint32_t size : SweptSizes(test, sweep.sizes)) {
      for (unsigned b = 0; b < 256; ++b) {
        // Past kLargeSize every first byte the test lets through and every
        // 17th other.
        const uint8_t first_only[1] = {static_cast<uint8_t>(b)};
        if (size > kLargeSize && b % 17 != 0 && !any_size.Accepts(first_only, 1)) continue;
        for (size_t body = 0; body < bodies.size(); ++body) {
          const std::string data = DataOf(bodies[body], size, static_cast<uint8_t>(b));
          if (test.Accepts(reinterpret_cast<const uint8_t*>(data.data()), data.size())) continue;
          // Past kLargeSize (beyond a test's upper bound) the first body
          // alone, on the unassigned port.
          if (size > kLargeSize && body != 0) continue;
          for (uint16_t port : ports) {
            if ((body != 0 || size > kLargeSize) && port != kAnyServerPort) continue;
            for (uint8_t direction = 0; direction < 2; ++direction) {
              plans.push_back({size, static_cast<uint8_t>(b), body, direction, port, kAnyClientPort, 0});
              if (port != kAnyServerPort)
                plans.push_back({size, static_cast<uint8_t>(b), body, direction, kAnyServerPort, port, 0});
            }
          }
          if (body == 0 && size <= kLargeSize)
            for (int32_t id : currents)
              plans.push_back({size, static_cast<uint8_t>(b), 0, 0, kAnyServerPort, kAnyClientPort, id});
        }
      }
    }

    SetLogFlags(kLogWarning | kLogInfo | kLogTrace);
    ::testing::internal::CaptureStderr();
    std::string faults;
    int fault_count = 0;
    const std::string before = sweep.state ? sweep.state() : std::string();
    for (const Plan& plan : plans) {
      const std::string data = DataOf(bodies[plan.body], plan.size, plan.first);
      const FirstCallResult r = Call(row, plan.direction, data, plan.server, plan.client, plan.current);
      const std::string state = sweep.state ? sweep.state() : std::string();
      const bool clean = r.calls == 1 && r.answer == kNoMatch && r.names_after == r.names_before &&
                         r.current_after == r.current_before && !r.left_waiting &&
                         (!sweep.check_heap || r.heap_kept == 0) && state == before;
      if (clean) continue;
      std::ostringstream line;
      line << "row " << row << " refuses " << plan.size << " bytes beginning 0x" << std::hex << unsigned{plan.first}
           << std::dec << " (body " << plan.body << ") from " << (plan.direction ? "the server" : "the client")
           << " on " << plan.client << "->" << plan.server << ", yet the first call answered 0x" << std::hex
           << r.answer << std::dec << " (calls " << r.calls << ", list \"" << r.names_after << "\", current "
           << r.current_before << " -> " << r.current_after << ", waiting " << r.left_waiting << ", heap kept "
           << r.heap_kept << ", state \"" << state << "\" was \"" << before << "\")\n";
      faults += line.str();
      if (++fault_count >= kMaxReported) break;
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    SetLogFlags(0);
    EXPECT_EQ(logged, "") << "refused first calls logged";
    if (fault_count)
      ADD_FAILURE() << "first calls the test refuses did not refuse (the first " << fault_count << "):\n" << faults;
    return plans.size();
  }

 private:
  struct Plan {
    uint32_t size;
    uint8_t first;
    size_t body;
    uint8_t direction;
    uint16_t server;
    uint16_t client;
    int32_t current;  // made current before the call; 0 none
  };
  static constexpr int kMaxReported = 5;
  static constexpr uint32_t kLargeSize = 4096;
  bool names_registered_ = false;  // before the first heap figure is taken

  static bool SameTest(const FirstDataTest& a, const FirstDataTest& b) {
    for (int i = 0; i < 4; ++i)
      if (a.first_byte[i] != b.first_byte[i]) return false;
    return a.min_bytes == b.min_bytes && a.max_bytes == b.max_bytes;
  }

  static std::vector<std::string> DefaultBodies() {
    std::string noise(1400, '\0');
    uint32_t x = 0x9e3779b9u;
    for (char& c : noise) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x >> 24);
    }
    return {std::string(1, '\0'), std::string(1, '\xff'), noise};
  }

  static const FirstDataTest* TestOfRow(const PortRuleRow&) {
    if constexpr (requires { T::kFirstDataTest; } && !requires { T::kPortCallback; })
      return &T::kFirstDataTest;
    else
      return nullptr;
  }
  static const FirstDataTest* TestOfRow(const PortRule<T>& row) {
    if constexpr (requires { row.first_test; })
      if (row.first_test) return row.first_test;
    if constexpr (requires { T::kFirstDataTest; })
      if (!row.callback.code) return &T::kFirstDataTest;
    return nullptr;
  }

  InspectorCallback CallbackOfRow(const PortRuleRow&) const {
    if constexpr (requires { T::kPortCallback; })
      return InspectorCallback::Bind<T::kPortCallback>(own());
    else
      return InspectorCallback(static_cast<Inspector*>(own()));
  }
  InspectorCallback CallbackOfRow(const PortRule<T>& row) const {
    return row.callback.code ? service_rules_detail::CallbackOf(own(), row.callback)
                             : InspectorCallback(static_cast<Inspector*>(own()));
  }
};

}  // namespace zorv::testing
