// Running a parent's chain of child inspectors on one packet.
#include <algorithm>
#include <utility>

#include "chain_template.h"
#include "zorv/conn.h"
#include "zorv/first_data_test.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_view.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"

namespace zorv {

uint32_t InspectDispatch(void* object, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                         lyx::intrusive_ptr<Conn>& conn) {
  return static_cast<Inspector*>(object)->Inspect(parent, packet, tuple, conn);
}

uint32_t ParentDpi::Handoff(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                            lyx::intrusive_ptr<Conn>& conn) {
  // The children read what events taught as far as they have been handled
  // here; a connection's set-up is where every earlier frame's are
  // awaited (ClassifyConn), a hand-off does not wait.
  uint32_t waiting = conn ? uint32_t{conn->GetState()} : uint32_t{kNoMatch};
  if (parent && parent->HasCallback(packet, tuple, conn, waiting)) return parent->DispatchCallback(packet, tuple, conn);
  if (chain.empty()) return waiting;
  return WalkChain(parent, chain, packet, tuple, conn);
}

namespace {

// What an inspector's first read sees of the packet's direction: the
// unread bytes of the direction buffer, their number and the first of them.
struct FirstData {
  uint64_t size = 0;
  uint8_t first = 0;
};
FirstData FirstDataOf(Conn& conn) {
  const FlowBuffer& b = conn.DirectionBuffer();
  const uint64_t start = b.UnreadBegin();
  FirstData d;
  d.size = b.End() - start;
  if (d.size != 0) d.first = b.At(start);
  return d;
}

// Whether `test` refuses that data.  No data fails no test: the entry is
// then called as usual.
bool RefusesFirstData(const FirstDataTest& test, Conn& conn) {
  const FirstData d = FirstDataOf(conn);
  return d.size != 0 && !test.Accepts(&d.first, d.size);
}


// The first index in [from, limit) whose bit is set in `bits`, or limit.
uint32_t NextSet(const uint64_t* bits, uint32_t from, uint32_t limit) {
  while (from < limit) {
    const uint32_t w = from >> 6;
    const uint64_t word = bits[w] & (~uint64_t{0} << (from & 63));
    if (word) {
      const uint32_t at = (w << 6) + static_cast<uint32_t>(__builtin_ctzll(word));
      return at < limit ? at : limit;
    }
    from = (w + 1) << 6;
  }
  return limit;
}

// The template entries still in the chain whose test refuses the data in
// hand, from `from` up to the first entry that will be called (or limit),
// leave the chain at once; that entry's index.  `accept_byte` and
// `accept_size` are the template's bitmaps for the data.
uint32_t DropRefusedRun(ChainTemplateUse& use, const uint64_t* accept_byte, const uint64_t* accept_size,
                        uint32_t from, uint32_t limit) {
  uint64_t* live = use.Live();
  uint64_t* untested = use.Untested();
  uint32_t at = from;
  while (at < limit) {
    const uint32_t w = at >> 6;
    const uint64_t accepted = accept_byte[w] & accept_size[w];
    uint64_t range = ~uint64_t{0} << (at & 63);
    if (limit < (w + 1) << 6) range &= (uint64_t{1} << (limit & 63)) - 1;
    const uint64_t callable = live[w] & (~untested[w] | accepted) & range;
    // The refused ones before the first callable entry of this word.
    const uint64_t before = callable ? (callable & -callable) - 1 : ~uint64_t{0};
    const uint64_t refused = live[w] & untested[w] & ~accepted & range & before;
    live[w] &= ~refused;
    untested[w] &= ~refused;
    use.live -= static_cast<uint32_t>(__builtin_popcountll(refused));
    if (callable) return (w << 6) + static_cast<uint32_t>(__builtin_ctzll(callable));
    at = (w + 1) << 6;
  }
  return limit;
}

// Calls one entry under its view; an entry whose first-data test (given
// only at its first call) refuses the data answers no match uncalled.
template <bool kViews>
uint32_t CallEntry(ParentDpi* parent, const InspectorCallback& callback, const FirstDataTest* test,
                   PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, Conn* viewed,
                   FlowReader& reader) {
  if constexpr (kViews) {
    reader = ReaderOf(callback);
    EnterViews(*viewed, reader);
  }
  const uint32_t r =
      test && conn && RefusesFirstData(*test, *conn) ? uint32_t{kNoMatch} : callback(parent, packet, tuple, conn);
  if constexpr (kViews) LeaveViews(*viewed, reader);
  return r;
}

// A claim: every other entry still in the chain, in chain order, forgets
// the connection and is told to stop; nothing is kept for them any more.
template <bool kViews>
void StopTheOthers(InspectorChain& chain, lyx::intrusive_ptr<Conn>& conn, Conn* viewed) {
  auto& list = chain.ListPart();
  ChainTemplateUse* use = chain.TemplatePart();
  const uint32_t count = use ? use->shared->count() : 0;
  auto stop = [&](const InspectorCallback& other) {
    if constexpr (kViews) ForgetViews(*viewed, ReaderOf(other));
    if (Inspector* inspector = other.object()) inspector->OnEvent(conn, Inspector::Stop);
  };
  uint32_t k = 0;
  for (auto it = list.begin();;) {
    const bool at_end = it == list.end();
    if (use) {
      const uint32_t limit = at_end ? count : std::min(it->template_at, count);
      k = NextSet(use->Live(), k, limit);
      if (k < limit) {
        // The template keeps the child alive until the chain drops it.
        ClearBitOf(use->Live(), k);
        --use->live;
        stop(use->shared->entry(k++).callback);
        continue;
      }
    }
    if (at_end) break;
    const InspectorCallback other = it->callback;  // keeps the child alive while it is told
    it = list.erase(it);
    stop(other);
  }
  chain.DropTemplate();
}

// The walk itself; with kViews each child reads the buffers of `viewed`
// through its own view.  The views of a child that answers no match, and
// of the children a claim removes, are dropped at once.  The entries of a
// template part run in their places among the nodes.
template <bool kViews>
uint32_t WalkEntries(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                     lyx::intrusive_ptr<Conn>& conn, Conn* viewed) {
  auto& list = chain.ListPart();
  ChainTemplateUse* use = chain.TemplatePart();
  const ChainTemplate* shared = use ? use->shared : nullptr;
  const uint32_t count = shared ? shared->count() : 0;
  uint32_t k = 0;
  // The template's bitmaps for the data in hand, found at the first
  // untested template entry and kept until the next call.
  const uint64_t* accept_byte = nullptr;
  const uint64_t* accept_size = nullptr;
  bool data_known = false;
  for (auto it = list.begin();;) {
    const bool at_end = it == list.end();
    if (use) {
      const uint32_t limit = at_end ? count : std::min(it->template_at, count);
      k = NextSet(use->Live(), k, limit);
      if (k < limit) {
        const PrioritizedCallback& e = shared->entry(k);
        const FirstDataTest* test = nullptr;
        if (BitOf(use->Untested(), k)) {
          // Where every entry reads the same data (no view kept by
          // anyone), the refused entries ahead leave in one step.
          if (conn && (!kViews || !(viewed->buffers[0].HasViews() | viewed->buffers[1].HasViews()))) {
            if (!data_known) {
              const FirstData d = FirstDataOf(*conn);
              accept_byte = d.size ? shared->AcceptingFirstByte(d.first) : nullptr;
              accept_size = d.size ? shared->AcceptingSize(d.size) : nullptr;
              data_known = true;
            }
            if (accept_byte && !(BitOf(accept_byte, k) && BitOf(accept_size, k))) {
              k = DropRefusedRun(*use, accept_byte, accept_size, k, limit);
              continue;
            }
          } else {
            test = e.first_test;
          }
          ClearBitOf(use->Untested(), k);
        }
        FlowReader reader;
        const uint32_t r = CallEntry<kViews>(parent, e.callback, test, packet, tuple, conn, viewed, reader);
        data_known = false;
        if (r & kNoMatch) {
          if constexpr (kViews) ForgetViews(*viewed, reader);
          ClearBitOf(use->Live(), k++);
          --use->live;
        } else if (r & kMoreData) {
          ++k;
        } else {
          ClearBitOf(use->Live(), k);
          --use->live;
          StopTheOthers<kViews>(chain, conn, viewed);
          return r;
        }
        continue;
      }
    }
    if (at_end) break;
    // The entry's own reference keeps the child alive while it runs:
    // children never change the chain they are called from.  An entry's
    // first-data test is asked at its first call only.
    const FirstDataTest* test = std::exchange(it->first_test, nullptr);
    FlowReader reader;
    const uint32_t r = CallEntry<kViews>(parent, it->callback, test, packet, tuple, conn, viewed, reader);
    data_known = false;
    if (r & kNoMatch) {
      if constexpr (kViews) ForgetViews(*viewed, reader);
      it = list.erase(it);
    } else if (r & kMoreData) {
      ++it;
    } else {
      it = list.erase(it);
      StopTheOthers<kViews>(chain, conn, viewed);
      return r;
    }
  }
  if (use && use->live == 0) chain.DropTemplate();
  return chain.empty() ? kNoMatch : kMoreData;
}

}  // namespace

uint32_t ParentDpi::WalkChain(ParentDpi* parent, InspectorChain& chain, PktInfo& packet, Tuple& tuple,
                              lyx::intrusive_ptr<Conn>& conn) {
  // Each child reads the connection's buffers through its own view
  // (docs/flow-buffers.md); the reference keeps the connection alive for
  // the views whatever a child does with `conn`.
  if (!ViewsWanted(conn.get())) return WalkEntries<false>(parent, chain, packet, tuple, conn, nullptr);
  lyx::intrusive_ptr<Conn> viewed(conn.get());
  const OwnReadPositions own = BeginViews(*viewed);
  uint32_t r = WalkEntries<true>(parent, chain, packet, tuple, conn, viewed.get());
  EndViews(*viewed, own);
  return r;
}

namespace {
thread_local uint32_t rule_handoff_depth = 0;
}  // namespace

RuleHandoffScope::RuleHandoffScope() : nested_(rule_handoff_depth > 0) { ++rule_handoff_depth; }

RuleHandoffScope::~RuleHandoffScope() { --rule_handoff_depth; }

}  // namespace zorv
