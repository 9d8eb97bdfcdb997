// The template part of inspector chains: the shared array, a chain's use
// of it, and its turning into ordinary nodes.
#include "chain_template.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zorv/murb_c.h"

namespace zorv {
namespace {

size_t HashOf(const InspectorCallback& cb) {
  uint64_t h = reinterpret_cast<uintptr_t>(cb.object()) * 0x9E3779B97F4A7C15ull;
  h ^= reinterpret_cast<uintptr_t>(cb.code()) + static_cast<uint64_t>(static_cast<uint32_t>(cb.adjust()));
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<size_t>(h ^ (h >> 29));
}


}  // namespace

ChainTemplate* ChainTemplate::Make(const std::vector<PrioritizedCallback>& entries) {
  auto* t = new (std::nothrow) ChainTemplate();
  if (!t) return nullptr;
  try {
    t->entries_ = entries;
    const uint32_t n = t->count();
    t->words_ = (n + 63) / 64;
    t->tested_.assign(t->words_, 0);
    for (uint32_t i = 0; i < n; ++i)
      if (entries[i].first_test) SetBitOf(t->tested_.data(), i);

    t->by_first_byte_.assign(size_t{256} * t->words_, 0);
    for (unsigned b = 0; b < 256; ++b) {
      uint64_t* bits = t->by_first_byte_.data() + size_t{b} * t->words_;
      for (uint32_t i = 0; i < n; ++i) {
        const FirstDataTest* test = entries[i].first_test;
        if (!test || ((test->first_byte[b >> 6] >> (b & 63)) & 1)) SetBitOf(bits, i);
      }
    }

    // Every size where a verdict changes starts an interval; within one,
    // each test answers alike.
    for (const PrioritizedCallback& e : entries) {
      if (!e.first_test) continue;
      t->bounds_.push_back(e.first_test->min_bytes);
      if (e.first_test->max_bytes != UINT32_MAX) t->bounds_.push_back(uint64_t{e.first_test->max_bytes} + 1);
    }
    std::sort(t->bounds_.begin(), t->bounds_.end());
    t->bounds_.erase(std::unique(t->bounds_.begin(), t->bounds_.end()), t->bounds_.end());
    const size_t intervals = t->bounds_.size() + 1;
    t->by_size_.assign(intervals * t->words_, 0);
    for (size_t k = 0; k < intervals; ++k) {
      const uint64_t size = k == 0 ? 0 : t->bounds_[k - 1];
      uint64_t* bits = t->by_size_.data() + k * t->words_;
      for (uint32_t i = 0; i < n; ++i) {
        const FirstDataTest* test = entries[i].first_test;
        if (!test || (size >= test->min_bytes && size <= test->max_bytes)) SetBitOf(bits, i);
      }
    }

    size_t capacity = 16;
    while (capacity < size_t{n} * 2) capacity *= 2;
    t->slots_.assign(capacity, 0);
    for (uint32_t i = 0; i < n; ++i) {
      for (size_t s = HashOf(entries[i].callback) & (capacity - 1);; s = (s + 1) & (capacity - 1)) {
        if (t->slots_[s] == 0) {
          t->slots_[s] = i + 1;
          break;
        }
        if (entries[t->slots_[s] - 1].callback == entries[i].callback) break;  // the first stays
      }
    }
  } catch (...) {
    delete t;
    return nullptr;
  }
  return t;
}

uint32_t ChainTemplate::Find(const InspectorCallback& callback) const {
  const size_t mask = slots_.size() - 1;
  for (size_t s = HashOf(callback) & mask;; s = (s + 1) & mask) {
    const uint32_t at = slots_[s];
    if (at == 0) return kNone;
    if (entries_[at - 1].callback == callback) return at - 1;
  }
}

const uint64_t* ChainTemplate::AcceptingSize(uint64_t size) const {
  const size_t k = static_cast<size_t>(std::upper_bound(bounds_.begin(), bounds_.end(), size) - bounds_.begin());
  return by_size_.data() + k * words_;
}

ChainTemplateUse* ChainTemplate::NewUse() {
  const size_t bytes = sizeof(ChainTemplateUse) + 2 * size_t{words_} * sizeof(uint64_t);
  void* block = murb_malloc_local(bytes);
  if (!block) return nullptr;
  auto* use = ::new (block) ChainTemplateUse();
  use->shared = this;
  use->live = count();
  use->words = words_;
  uint64_t* live = use->Live();
  for (uint32_t w = 0; w < words_; ++w) live[w] = ~uint64_t{0};
  if (count() % 64) live[words_ - 1] = (uint64_t{1} << (count() % 64)) - 1;
  std::memcpy(use->Untested(), tested_.data(), size_t{words_} * sizeof(uint64_t));
  AddRef();
  return use;
}

void InspectorChain::ReleaseTemplateUse(ChainTemplateUse* use) {
  ChainTemplate* shared = use->shared;
  use->~ChainTemplateUse();
  murb_free_local(use);
  shared->Release();
}

bool InspectorChain::TemplateHolds(const InspectorCallback& callback) const {
  const uint32_t at = template_->shared->Find(callback);
  return at != ChainTemplate::kNone && BitOf(template_->Live(), at);
}

void InspectorChain::MaterialiseTemplate() {
  ChainTemplateUse* use = std::exchange(template_, nullptr);
  const ChainTemplate& shared = *use->shared;
  const uint64_t* live = use->Live();
  const uint64_t* untested = use->Untested();
  iterator pos = List::begin();
  for (uint32_t i = 0; i < shared.count(); ++i) {
    if (!BitOf(live, i)) continue;
    while (pos != List::end() && pos->template_at <= i) ++pos;
    PrioritizedCallback e = shared.entry(i);
    if (!BitOf(untested, i)) e.first_test = nullptr;
    List::insert(pos, e);
  }
  for (PrioritizedCallback& e : static_cast<List&>(*this)) e.template_at = 0;
  ReleaseTemplateUse(use);
}

}  // namespace zorv
