#include "zorv/future_flow.h"

#include <algorithm>
#include <cstdint>
#include <deque>

#include "engine_internal.h"
#include "zorv/app_pusher.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

struct Announcement {
  Tuple expected;
  int32_t protocol_id;
  int32_t app_id;
  uint64_t deadline_sec;
  InspectorCallback namer;  // empty: a pusher of app_id
};

thread_local std::deque<Announcement> t_pending;
// No announcement of the thread's ends before this second: the walk that
// drops ended ones is skipped until then (a set-up and an announcement
// each look for them, with up to kMaxPending waiting).
thread_local uint64_t t_earliest_deadline = 0;

bool AddressMatches(const IpAddr& want, const IpAddr& have) { return want.IsUnspecified() || want == have; }
bool PortMatches(uint16_t want, uint16_t have) { return want == 0 || want == have; }

bool Matches(const Tuple& e, const IpAddr& src, uint16_t sport, const IpAddr& dst, uint16_t dport) {
  return AddressMatches(e.src, src) && PortMatches(e.sport, sport) && AddressMatches(e.dst, dst) &&
         PortMatches(e.dport, dport);
}

void DropExpired() {
  const uint64_t t = sweep_clock_sec();
  if (t <= t_earliest_deadline) return;
  uint64_t earliest = UINT64_MAX;
  for (auto it = t_pending.begin(); it != t_pending.end();) {
    if (it->deadline_sec < t) {
      it = t_pending.erase(it);
      continue;
    }
    earliest = std::min(earliest, it->deadline_sec);
    ++it;
  }
  t_earliest_deadline = earliest;
}

}  // namespace

bool FutureFlow::Dispatch(const Tuple& expected, int32_t protocol_id, int32_t app_id) {
  return Dispatch(expected, protocol_id, app_id, InspectorCallback());
}

bool FutureFlow::Dispatch(const Tuple& expected, int32_t protocol_id, int32_t app_id, const InspectorCallback& namer) {
  return Dispatch(expected, protocol_id, app_id, namer, kLifetimeSec);
}

bool FutureFlow::Dispatch(const Tuple& expected, int32_t protocol_id, int32_t app_id, const InspectorCallback& namer,
                          uint32_t lifetime_sec) {
  if (lifetime_sec == 0 || lifetime_sec > kLifetimeSec) lifetime_sec = kLifetimeSec;
  if (expected.proto == 0 || expected.dport == 0 || app_id <= 0) return false;
  DropExpired();
  try {
    if (t_pending.size() >= kMaxPending) {
      t_pending.pop_front();
      CountTableEviction("engine expected connections");
    }
    // A repeated announcement renews the first.
    for (auto& a : t_pending) {
      if (a.expected == expected && a.app_id == app_id && a.namer == namer) {
        a.deadline_sec = now_sec() + lifetime_sec;
        return true;
      }
    }
    t_pending.push_back({expected, protocol_id, app_id, now_sec() + lifetime_sec, namer});
    t_earliest_deadline = std::min(t_earliest_deadline, now_sec() + lifetime_sec);
  } catch (...) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  return true;
}

bool FutureFlow::Claim(const IpAddr& addr0, const IpAddr& addr1, uint16_t port0, uint16_t port1, uint8_t proto,
                       InspectorChain& chain) {
  if (t_pending.empty()) return false;
  DropExpired();
  for (auto it = t_pending.begin(); it != t_pending.end(); ++it) {
    const Tuple& e = it->expected;
    if (e.proto != proto) continue;
    // Announced from either side: the connection may be opened from the
    // destination the announcement names as well.
    if (!Matches(e, addr0, port0, addr1, port1) && !Matches(e, addr1, port1, addr0, port0)) continue;
    int32_t app = it->app_id;
    InspectorCallback namer = it->namer;
    t_pending.erase(it);
    PrioritizedCallback entry;
    lyx::intrusive_ptr<AppPusher> pusher;
    if (namer.empty()) {
      pusher = new (kLocalPool) AppPusher(app);
      if (!pusher) return false;
      namer = InspectorCallback(pusher.get());
    }
    entry.callback = namer;
    entry.priority = 0;  // ahead of custom rules (1) and every port rule
    return chain.InsertByPriority(entry);
  }
  return false;
}

uint32_t FutureFlow::Pending() { return static_cast<uint32_t>(t_pending.size()); }
void FutureFlow::Clear() { t_pending.clear(); }

}  // namespace zorv
