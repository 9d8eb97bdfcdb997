// Delivery of replicated events.
//
// Each engine instance has one singly linked list of events, appended at
// SyncEventQueue::s_tail[instance] by the posters without locks.  Every
// worker thread that takes part in delivery keeps a cursor: the last event
// it handled.  After each job the worker walks from its cursor to the last
// linked event, calling its own handler table, then frees every event that
// all cursors have passed.  The event a cursor rests on stays as the link to
// what follows; once every cursor rests on the tail, the tail is swapped for
// the instance's sentinel so that the heap returns to nothing.
//
// Workers walk and run their handlers at the same time: a walk holds only
// its own consumer's lock.  The channel's mutex guards the freeing, which
// never passes a cursor.  The swap for the sentinel moves every cursor, so
// it takes every consumer's lock first, and when a consumer is walking it
// leaves the swap to that consumer's freeing after its walk.
//
// A poster links its event to the previous tail only after the
// compare-and-swap, so for a moment an event's next is null although the
// tail has moved on: the walk stops there and carries on after a later job.
//
// In capture order (the host's workers, capture_order.h), the walk only
// collects: each event is copied into the consumer's queue of its poster
// (a poster's events come in capture order), and the consumer handles, in
// capture order over all posters, the events due at or before the frame it
// is at once every other worker has passed that frame.
#include "zorv/sync_event.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "capture_order.h"
#include "engine_internal.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv {

void IgnoreSyncEvent(void*, const void*, uint32_t) {}

static_assert(kMaxEngineInstances == kMaxInstances, "one event list per engine instance");

namespace {

SyncEvent g_sentinels[kMaxEngineInstances];

SyncEvent* LoadNext(SyncEvent* e) { return __atomic_load_n(&e->next, __ATOMIC_ACQUIRE); }
SyncEvent* LoadTail(uint32_t instance) {
  return __atomic_load_n(&SyncEventQueue::s_tail[instance], __ATOMIC_ACQUIRE);
}

// An event collected in capture order and not handled yet.
struct HeldEvent {
  uint64_t due_frame;
  uint64_t posted_ms;
  SyncEventId id;
  uint32_t stamp;
  std::vector<uint8_t> payload;
};

struct Consumer {
  std::mutex walking;  // held while this consumer walks from its cursor
  std::atomic<SyncEvent*> cursor{nullptr};
  uint32_t instance = 0;
  bool active = false;
  // Capture order: this worker's place, the frame after the one it
  // handles (what its events are due at), and the events collected, one
  // queue per poster.
  CaptureOrderSlot* slot = nullptr;
  uint32_t index = SyncEvent::kUnorderedPoster;
  uint64_t frame = 0;
  uint64_t due_frame = 0;
  uint64_t handled_below = 0;     // every event due before it is handled
  uint64_t complete_through = 0;  // every event due at or before it is collected
  // Paced: a frame before `paced_below`, or one before `paced_until_usec`,
  // needs no look at the others.
  uint64_t paced_below = 0;
  uint64_t paced_until_usec = 0;
  std::vector<std::deque<HeldEvent>> held;
  size_t held_count = 0;
  uint64_t collected[kMaxOrderedWorkers] = {};  // events collected of each poster
};

struct Channel {
  std::mutex mutex;
  SyncEvent* head = nullptr;  // oldest event still kept (null: the sentinel)
  std::vector<Consumer*> consumers;
  std::atomic<uint32_t> consumer_count{0};
};

Channel g_channels[kMaxEngineInstances];

thread_local Consumer t_consumer;
thread_local SyncEventQueue* t_queues[kMaxEngineInstances] = {};

struct Serialization {
  SyncSizeFn wire_size;
  SyncConvertFn serialize;
  SyncSizeFn host_size;
  SyncConvertFn deserialize;
};
std::mutex g_serialization_mutex;
std::unordered_map<uint32_t, Serialization>& Serializations() {
  static std::unordered_map<uint32_t, Serialization> table;
  return table;
}

bool IsCursor(const Channel& ch, const SyncEvent* e) {
  for (const Consumer* c : ch.consumers)
    if (c->cursor.load(std::memory_order_acquire) == e) return true;
  return false;
}

bool EveryCursorOn(const Channel& ch, const SyncEvent* e) {
  for (const Consumer* c : ch.consumers)
    if (c->cursor.load(std::memory_order_acquire) != e) return false;
  return true;
}

// Takes every consumer's walk lock, or none: false when one is walking.
bool HoldEveryWalk(Channel& ch) {
  for (size_t held = 0; held < ch.consumers.size(); ++held) {
    if (ch.consumers[held]->walking.try_lock()) continue;
    while (held > 0) ch.consumers[--held]->walking.unlock();
    return false;
  }
  return true;
}

void ReleaseEveryWalk(Channel& ch) {
  for (Consumer* c : ch.consumers) c->walking.unlock();
}

// Frees what every cursor has passed.  Called with the channel's mutex held.
void Reclaim(Channel& ch, uint32_t instance) {
  SyncEvent* sentinel = &g_sentinels[instance];
  SyncEvent* e = ch.head ? ch.head : sentinel;
  for (;;) {
    if (IsCursor(ch, e)) break;
    SyncEvent* next = LoadNext(e);
    if (!next) break;  // the last linked event, or one still being linked
    if (e != sentinel) SyncEvent::Destroy(e);
    e = next;
    ch.head = e;
  }
  // When e is the only event left and every cursor rests on it, swap it for
  // the sentinel while it is still the tail.  No consumer may be walking
  // from e meanwhile: a walking one frees after its walk and swaps then.
  if (e == sentinel || LoadNext(e) || !EveryCursorOn(ch, e)) return;
  if (!HoldEveryWalk(ch)) return;
  if (LoadNext(e) || !EveryCursorOn(ch, e)) {
    ReleaseEveryWalk(ch);
    return;
  }
  __atomic_store_n(&sentinel->next, nullptr, __ATOMIC_RELAXED);
  SyncEvent* expected = e;
  if (!__atomic_compare_exchange_n(&SyncEventQueue::s_tail[instance], &expected, sentinel, false,
                                   __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    ReleaseEveryWalk(ch);
    return;  // a poster got there first; e links to its event soon
  }
  for (Consumer* c : ch.consumers) c->cursor.store(sentinel, std::memory_order_release);
  ReleaseEveryWalk(ch);
  SyncEvent::Destroy(e);
  ch.head = nullptr;
}

void HandleAt(SyncEventQueue* q, SyncEventId event_id, uint64_t posted_ms, const void* payload, uint32_t size) {
  if (!q) return;
  ++q->stamp;
  uint32_t id = static_cast<uint32_t>(event_id);
  if (id >= q->handlers.size()) return;
  SyncEventQueue::Entry entry = q->handlers[id];  // a handler may grow the table
  if (!entry.second) return;
  // The handler runs at the poster's time: what it learns lasts from when
  // it was learnt, as with one worker, whether this worker has not reached
  // that time yet (it has had no frame since, or none at all) or is further
  // on (the event reached it late: the poster was slower).  Its own clock
  // stays, so its own rules and connections do not expire early because
  // another worker is further on in the capture.
  const bool other_time = posted_ms != 0;
  if (other_time) SetEventClock(posted_ms * 1000);
  entry.second(entry.first, size ? payload : nullptr, size);
  if (other_time) SetEventClock(0);
}

void Handle(SyncEventQueue* q, const SyncEvent* e) { HandleAt(q, e->id, e->posted_ms, e->payload, e->size); }

// A copy of `e` for another engine instance, through the id's wire form;
// null when the id has no serialisation or a conversion refuses.
SyncEvent* Ship(const SyncEvent* e) {
  Serialization s;
  {
    std::lock_guard<std::mutex> lock(g_serialization_mutex);
    auto it = Serializations().find(static_cast<uint32_t>(e->id));
    if (it == Serializations().end()) return nullptr;
    s = it->second;
  }
  uint32_t wire_size = e->size ? s.wire_size(e->size) : 0;
  std::vector<uint8_t> wire(wire_size);
  if (wire_size && !s.serialize(e->payload, e->size, wire.data(), wire_size)) return nullptr;
  uint32_t host_size = wire_size ? s.host_size(wire_size) : 0;
  auto* block = static_cast<uint64_t*>(murb_malloc_shared(sizeof(uint64_t) + sizeof(SyncEvent)));
  if (!block) return nullptr;
  *block = kSharedPool;
  auto* copy = ::new (block + 1) SyncEvent;
  copy->id = e->id;
  copy->stamp = e->stamp;
  copy->posted_ms = e->posted_ms;
  if (host_size) {
    copy->payload = murb_malloc_shared(host_size);
    copy->size = host_size;
    if (!copy->payload || !s.deserialize(wire.data(), wire_size, copy->payload, host_size)) {
      SyncEvent::Destroy(copy);
      return nullptr;
    }
  }
  return copy;
}

void Append(uint32_t instance, SyncEvent* e) {
  SyncEvent* prev = LoadTail(instance);
  while (!__atomic_compare_exchange_n(&SyncEventQueue::s_tail[instance], &prev, e, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST)) {
  }
  __atomic_store_n(&prev->next, e, __ATOMIC_RELEASE);
}

}  // namespace

SyncEvent* SyncEventQueue::s_tail[kMaxEngineInstances] = {
    &g_sentinels[0], &g_sentinels[1], &g_sentinels[2], &g_sentinels[3],
    &g_sentinels[4], &g_sentinels[5], &g_sentinels[6], &g_sentinels[7],
};

SyncEventQueue* SyncEventQueue::Instance() {
  uint32_t instance = Runtime::_InstanceId();
  if (instance >= kMaxEngineInstances) return nullptr;
  SyncEventQueue*& q = t_queues[instance];
  if (!q) q = new (std::nothrow) SyncEventQueue;
  return q;
}

void DistributedSyncEvent::Notify(SyncEvent* event) {
  if (!event || event->id == SyncEventId::None) return;
  uint32_t own = Runtime::_InstanceId();
  if (own >= kMaxEngineInstances) return;
  for (uint32_t i = 0; i < kMaxEngineInstances; ++i) {
    if (i == own || g_channels[i].consumer_count.load() == 0) continue;
    if (SyncEvent* copy = Ship(event)) Append(i, copy);
  }
  if (g_channels[own].consumer_count.load() == 0) {
    // No worker of this instance takes part in delivery: nobody would ever
    // hand the event over, so it goes at once.
    std::lock_guard<std::mutex> lock(g_channels[own].mutex);
    Reclaim(g_channels[own], own);
  }
}

bool DistributedSyncEvent::RegisterSyncSerialization(SyncEventId id, SyncSizeFn wire_size, SyncConvertFn serialize,
                                                     SyncSizeFn host_size, SyncConvertFn deserialize) {
  if (id == SyncEventId::None || !wire_size || !serialize || !host_size || !deserialize) return false;
  std::lock_guard<std::mutex> lock(g_serialization_mutex);
  Serializations()[static_cast<uint32_t>(id)] = {wire_size, serialize, host_size, deserialize};
  return true;
}

namespace {

// Walks from the cursor to the last linked event.  Unordered, each event is
// handled as it comes; in capture order, copied into its poster's queue
// (counted in `collected`), except what no worker of this instance posted.
// `reached` is set when the walk passes or rests on `mark`.
bool Walk(Consumer& c, bool ordered, const SyncEvent* mark = nullptr, bool* reached = nullptr) {
  bool passed = false;
  {
    std::lock_guard<std::mutex> walk(c.walking);
    SyncEventQueue* q = t_queues[c.instance];
    SyncEvent* cur = c.cursor.load(std::memory_order_acquire);  // a swap may have moved it
    if (reached && cur == mark) *reached = true;
    while (SyncEvent* next = LoadNext(cur)) {
      if (reached && next == mark) *reached = true;
      if (ordered && next->poster < kMaxOrderedWorkers) {
        if (c.held.size() <= next->poster) c.held.resize(next->poster + 1);
        const auto* bytes = static_cast<const uint8_t*>(next->payload);
        c.held[next->poster].push_back(
            HeldEvent{next->due_frame, next->posted_ms, next->id, next->stamp,
                      std::vector<uint8_t>(bytes, bytes + (next->payload ? next->size : 0))});
        ++c.held_count;
        ++c.collected[next->poster];
      } else {
        Handle(q, next);
      }
      cur = next;
      c.cursor.store(cur, std::memory_order_release);
      passed = true;
    }
  }
  if (!passed) return false;  // the last event is still being linked
  Channel& ch = g_channels[c.instance];
  std::lock_guard<std::mutex> lock(ch.mutex);
  Reclaim(ch, c.instance);
  return true;
}

// The queue whose first event is due earliest (ties to the lower poster:
// only events posted outside frames share a frame), or null.
std::deque<HeldEvent>* EarliestHeld(Consumer& c) {
  std::deque<HeldEvent>* best = nullptr;
  for (auto& queue : c.held)
    if (!queue.empty() && (!best || queue.front().due_frame < best->front().due_frame)) best = &queue;
  return best;
}

// Handles the collected events due at or before `frame`, in capture order.
void HandleHeldThrough(Consumer& c, uint64_t frame) {
  SyncEventQueue* q = t_queues[c.instance];
  while (c.held_count > 0) {
    std::deque<HeldEvent>* queue = EarliestHeld(c);
    if (!queue || queue->front().due_frame > frame) break;
    HeldEvent e = std::move(queue->front());
    queue->pop_front();
    --c.held_count;
    HandleAt(q, e.id, e.posted_ms, e.payload.empty() ? nullptr : e.payload.data(),
             static_cast<uint32_t>(e.payload.size()));
  }
  if (frame + 1 > c.handled_below) c.handled_below = frame + 1;
}

// Reads how far the other workers are and what every worker had posted
// then, and collects until every one of those events is in: afterwards
// every event due at or before `complete_through` is collected.
void CollectAllPassed(Consumer& c) {
  uint64_t posted[kMaxOrderedWorkers];
  uint32_t workers = 0;
  const uint64_t passed = ReadCaptureOrder(c.instance, c.slot, posted, workers);
  for (;;) {
    Walk(c, true);
    bool complete = true;
    for (uint32_t p = 0; p < workers && complete; ++p) complete = c.collected[p] >= posted[p];
    if (complete) break;
    // A poster has appended but not yet linked the event before them.
    SpinPause();
  }
  if (passed > c.complete_through) c.complete_through = passed;
}

bool Ordered(const Consumer& c) { return c.slot && CaptureOrdered(c.instance); }

// A poster links its event just after taking the tail: how long a walk
// waits for one it stopped at before leaving the rest to the next consult.
constexpr int kLinkSpins = 1 << 16;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A paced worker at frame `index` of capture time `usec`: waits until no
// other worker has a frame to handle that is more than the lag before it
// and the gap or more before its time, then handles every event in the
// list, so what was posted at such a frame reaches this one.  The next
// frames need no look until they are the lag past the others' lowest
// place then read, and the gap past the earliest time they may still
// handle a frame at (a worker's times only grow, and what an idle one is
// given later comes at or after the reader's mark and its time).
void KeepPace(Consumer& c, uint64_t index, uint64_t usec, WorkerPace pace) {
  if (index >= pace.lag && usec >= pace.gap_usec)
    AwaitOthersPaced(c.instance, c.slot, index - pace.lag, usec - pace.gap_usec);
  uint64_t passed = 0, earliest_usec = 0;
  OthersBehind(c.instance, c.slot, 0, 0, passed, earliest_usec);
  // The others' events before `passed` were appended before the tail read
  // here; every one before it is linked once its poster is done linking.
  const SyncEvent* tail = LoadTail(c.instance);
  bool reached = false;
  for (int spin = 0; spin < kLinkSpins; ++spin) {
    Walk(c, false, tail, &reached);
    if (reached) break;
    SpinPause();
  }
  c.paced_below = SaturatingAdd(passed, pace.lag + 1);
  c.paced_until_usec = SaturatingAdd(std::min(earliest_usec, usec), pace.gap_usec);
}

}  // namespace

void StampCaptureOrder(SyncEvent& event) {
  Consumer& c = t_consumer;
  if (!c.active || !c.slot) return;
  event.due_frame = c.due_frame;
  event.poster = c.index;
}

void CountPostedEvent(const SyncEvent& event) {
  Consumer& c = t_consumer;
  if (c.slot && event.poster == c.index) c.slot->posted.fetch_add(1, std::memory_order_release);
}

void EnterCaptureFrame(uint64_t index) {
  Consumer& c = t_consumer;
  c.frame = index;
  c.due_frame = index + 1;
  if (!c.slot) return;
  if (CaptureOrdered(c.instance)) {
    MoveCaptureOrder(c.instance, *c.slot, index);
    return;
  }
  // Out of capture order a worker's place is published only when paced.
  const WorkerPace pace = PacingOf(c.instance);
  if (pace.lag == 0) return;
  const uint64_t usec = ThreadClockUsec();
  MovePacedPlace(*c.slot, index, usec);
  if (index >= c.paced_below && usec >= c.paced_until_usec) KeepPace(c, index, usec, pace);
}

void StartEventDelivery() {
  Consumer& c = t_consumer;
  if (c.active) return;
  c.instance = Runtime::_InstanceId();
  Channel& ch = g_channels[c.instance];
  std::lock_guard<std::mutex> lock(ch.mutex);
  c.cursor.store(LoadTail(c.instance));
  c.active = true;
  c.slot = JoinCaptureOrder(c.instance, c.index);
  c.frame = 0;
  c.due_frame = 0;
  c.handled_below = 0;
  c.complete_through = 0;
  c.paced_below = 0;
  c.paced_until_usec = 0;
  c.held.clear();
  c.held_count = 0;
  for (uint64_t& n : c.collected) n = 0;
  ch.consumers.push_back(&c);
  ch.consumer_count.fetch_add(1);
}

void DeliverPendingEvents() {
  Consumer& c = t_consumer;
  if (!c.active) return;
  const bool ordered = Ordered(c);
  if (c.cursor.load(std::memory_order_acquire) != LoadTail(c.instance)) Walk(c, ordered);
  if (!ordered || c.held_count == 0) return;
  // What the packet just handled posted, and what the others posted
  // before it, is due at the next frame: handled now if nobody can still
  // post anything due before it, else at the next consult.
  std::deque<HeldEvent>* earliest = EarliestHeld(c);
  const uint64_t through = c.due_frame;
  if (!earliest || earliest->front().due_frame > through) return;
  if (c.complete_through < through) CollectAllPassed(c);
  HandleHeldThrough(c, std::min(through, c.complete_through));
}

void AwaitEarlierEvents() {
  if (!AnyCaptureOrdered()) return;  // before the thread's state: most runs
  Consumer& c = t_consumer;
  if (!c.active || c.handled_below > c.frame || !Ordered(c)) return;
  if (c.complete_through < c.frame) {
    CollectAllPassed(c);
    if (c.complete_through < c.frame) {
      AwaitOthersPassed(c.instance, c.slot, c.frame);
      CollectAllPassed(c);
    }
  }
  HandleHeldThrough(c, c.frame);
}

void StopEventDelivery() {
  Consumer& c = t_consumer;
  if (c.active) {
    Channel& ch = g_channels[c.instance];
    std::lock_guard<std::mutex> lock(ch.mutex);
    ch.consumers.erase(std::find(ch.consumers.begin(), ch.consumers.end(), &c));
    ch.consumer_count.fetch_sub(1);
    c.active = false;
    LeaveCaptureOrder(c.instance, c.slot);
    c.slot = nullptr;
    c.index = SyncEvent::kUnorderedPoster;
    Reclaim(ch, c.instance);
  }
  c.held.clear();
  c.held_count = 0;
  for (SyncEventQueue*& q : t_queues) {
    delete q;  // its table goes back to this thread's heap
    q = nullptr;
  }
}

}  // namespace zorv
