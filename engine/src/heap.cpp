// The two heaps, with accounting of live bytes per memory tag.
//
// Every block carries a 16-byte header with its size and the tag it was
// taken under, so that freeing credits the right tag whatever the tag is
// at the time.  Local-heap figures are kept per thread and folded into the
// process totals when a worker thread ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>

#include "engine_internal.h"
#include "zorv/murb_c.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

struct BlockHeader {
  uint64_t size;
  uint32_t tag;
  uint32_t magic;
};
static_assert(sizeof(BlockHeader) == 16, "header keeps 16-byte alignment");

constexpr uint32_t kLocalMagic = 0x4C4F4341;   // "LOCA"
constexpr uint32_t kSharedMagic = 0x53484152;  // "SHAR"

// Local-heap figures are counted per thread, each thread in a block of its
// own cache line: counters that every worker updated at every allocation
// cost more than the allocations once several workers ran.  Blocks are
// never freed; a thread that ends folds its figures into the retired
// totals and gives its block back for the next thread.
struct alignas(64) LocalCounters {
  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> blocks{0};
  bool in_use = false;  // under g_counters_mutex
};

std::mutex g_counters_mutex;
std::vector<LocalCounters*>& CounterBlocks() {  // never destroyed, see below
  static auto* blocks = new std::vector<LocalCounters*>;
  return *blocks;
}
alignas(64) std::atomic<int64_t> g_retired_local_bytes{0};
std::atomic<int64_t> g_retired_local_blocks{0};
// What a thread takes or frees after its block went back (from the
// destructors of other thread-local objects).
LocalCounters g_after_exit;

alignas(64) std::atomic<int64_t> g_shared_bytes{0};
std::atomic<int64_t> g_shared_blocks{0};
alignas(64) std::atomic<int64_t> g_heap_limit{0};  // 0: no limit (tests set one to provoke failures)

// The tables below are never destroyed: a worker thread that ends while
// the process exits (a pool stopped from a static destructor) still adds
// its figures to them.
std::mutex g_tag_mutex;
std::unordered_map<uint32_t, int64_t>& SharedTagBytes() {
  static auto* table = new std::unordered_map<uint32_t, int64_t>;
  return *table;
}

// Highest live bytes each tag reached: per thread for the local heap,
// summed over threads when they end (an upper bound of the process peak).
std::unordered_map<uint32_t, int64_t>& PeakTagBytes() {
  static auto* table = new std::unordered_map<uint32_t, int64_t>;
  return *table;
}
alignas(64) std::atomic<int64_t> g_peak_total{0};

HeapFigures SumLocal() {
  HeapFigures f;
  f.local_bytes = g_retired_local_bytes.load(std::memory_order_relaxed) +
                  g_after_exit.bytes.load(std::memory_order_relaxed);
  f.local_blocks = g_retired_local_blocks.load(std::memory_order_relaxed) +
                   g_after_exit.blocks.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(g_counters_mutex);
  for (const LocalCounters* c : CounterBlocks()) {
    f.local_bytes += c->bytes.load(std::memory_order_relaxed);
    f.local_blocks += c->blocks.load(std::memory_order_relaxed);
  }
  return f;
}

int64_t LiveTotal() { return SumLocal().local_bytes + g_shared_bytes.load(std::memory_order_relaxed); }

void NotePeakTotal() {
  int64_t now = LiveTotal();
  int64_t peak = g_peak_total.load(std::memory_order_relaxed);
  while (now > peak && !g_peak_total.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// The process's footprint: what the memory ceiling compares against.  It
// counts what resident memory shows of the heaps, not only the bytes asked
// for: each local block with its header, the system allocator's header and
// rounding, the blocks waiting in a thread's cache, and what holders of
// memory outside the heaps charged (ChargeMemory: the memory the process
// held before the workers started).  Each thread
// adds its own changes to the process figure once they have moved it by
// kFootprintStep, so the figure is right to within that per thread and
// the allocation path touches no shared line.
constexpr int64_t kFootprintStep = int64_t{256} << 10;
alignas(64) std::atomic<int64_t> g_footprint{0};
std::atomic<int64_t> g_peak_footprint{0};

struct ThreadFootprint {
  int64_t bytes = 0;      // this thread's changes
  int64_t published = 0;  // of which the process figure holds
  void Add(int64_t d) {
    bytes += d;
    const int64_t drift = bytes - published;
    if (drift > kFootprintStep || drift < -kFootprintStep) Publish();
  }
  void Publish() {
    const int64_t now = g_footprint.fetch_add(bytes - published, std::memory_order_relaxed) + bytes - published;
    published = bytes;
    int64_t peak = g_peak_footprint.load(std::memory_order_relaxed);
    while (now > peak && !g_peak_footprint.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
};
// Trivially destructible: usable while the thread's other objects end,
// which publish what is left (~BlockPool, ~ThreadCounters).
thread_local ThreadFootprint t_footprint;

// What a block of `size` bytes takes of the system allocator: our header,
// its own 8 bytes, rounded up to 16.
constexpr int64_t SystemBlockBytes(size_t size) {
  return static_cast<int64_t>((size + sizeof(BlockHeader) + 8 + 15) & ~size_t{15});
}

// The calling thread's counter block, taken on its first allocation and
// given back when the thread ends.
struct ThreadCounters {
  LocalCounters* block = nullptr;
  bool ended = false;
  // The process peak is looked at whenever this thread's live bytes pass
  // its last look by this much: the peak is right to within that step per
  // thread, and summing every block stays off the allocation path.
  static constexpr int64_t kPeakStep = int64_t{64} << 10;
  int64_t next_peak_look = 0;

  LocalCounters& Get() {
    if (block) [[likely]]
      return *block;
    return Acquire();
  }
  __attribute__((noinline)) LocalCounters& Acquire() {
    if (ended) return g_after_exit;
    std::lock_guard<std::mutex> lock(g_counters_mutex);
    for (LocalCounters* c : CounterBlocks())
      if (!c->in_use) block = c;
    if (!block) {
      block = new LocalCounters;
      CounterBlocks().push_back(block);
    }
    block->in_use = true;
    return *block;
  }
  ~ThreadCounters() {
    t_footprint.Publish();
    if (!block) return;
    NotePeakTotal();
    std::lock_guard<std::mutex> lock(g_counters_mutex);
    g_retired_local_bytes.fetch_add(block->bytes.exchange(0), std::memory_order_relaxed);
    g_retired_local_blocks.fetch_add(block->blocks.exchange(0), std::memory_order_relaxed);
    block->in_use = false;
    block = nullptr;
    ended = true;
  }
};
thread_local ThreadCounters t_counters;

// Counts a local block taken (+) or freed (-) on this thread.
inline __attribute__((always_inline)) void CountLocal(int64_t bytes, int64_t blocks) {
  LocalCounters& c = t_counters.Get();
  if (&c == &g_after_exit) {
    c.bytes.fetch_add(bytes, std::memory_order_relaxed);
    c.blocks.fetch_add(blocks, std::memory_order_relaxed);
    return;
  }
  // Only this thread writes its block; others only read it.
  c.bytes.store(c.bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
  c.blocks.store(c.blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

struct ThreadTagTable {
  std::unordered_map<uint32_t, int64_t> bytes;
  std::unordered_map<uint32_t, int64_t> peak;
  ~ThreadTagTable() {
    std::lock_guard<std::mutex> lock(g_tag_mutex);
    auto& totals = SharedTagBytes();
    for (auto& [tag, n] : bytes) totals[tag] += n;
    auto& peaks = PeakTagBytes();
    for (auto& [tag, n] : peak) peaks[tag] += n;
  }
};
thread_local ThreadTagTable t_tags;
thread_local uint32_t t_fail_next = 0;  // allocations of this thread still to refuse
thread_local int64_t t_local_live = 0;  // live bytes of this thread's local heap
std::atomic<uint64_t> g_early_evictions{0};

// The counters of the last tags used on this thread: a block is taken and
// freed under a few dozen tags, and a map look-up per block costs more
// than the block.  Map elements never move, so the pointers stay valid.
// A tag's slot comes from a multiplicative hash of the whole tag: the
// category and the sub-tag of the tags in use differ in a few low bits of
// each half.
struct TagCounters {
  uint32_t tag = 0;
  int64_t* bytes = nullptr;
  int64_t* peak = nullptr;
};
constexpr uint32_t kTagSlotBits = 6;
constexpr uint32_t kTagSlots = 1u << kTagSlotBits;
thread_local TagCounters t_tag_slots[kTagSlots];

__attribute__((noinline)) TagCounters& FillTagSlot(TagCounters& slot, uint32_t tag) {
  slot.tag = tag;
  slot.bytes = &t_tags.bytes[tag];
  slot.peak = &t_tags.peak[tag];
  return slot;
}

inline __attribute__((always_inline)) TagCounters& CountersOf(uint32_t tag) {
  TagCounters& slot = t_tag_slots[(tag * 0x9E3779B1u) >> (32 - kTagSlotBits)];
  if (slot.bytes == nullptr || slot.tag != tag) [[unlikely]]
    return FillTagSlot(slot, tag);
  return slot;
}

bool OverLimit(size_t size) {
  int64_t limit = g_heap_limit.load(std::memory_order_relaxed);
  return limit > 0 && LiveTotal() + static_cast<int64_t>(size) > limit;
}

// Local blocks of up to 1 KiB come from this thread's pool: they are cut
// from slabs of kSlabBytes taken from the system allocator, one 16-byte
// size class per block size, and a freed block waits on its class's list
// for the next block of that class.  Connections, their chains and flow
// buffers are all of these sizes: a busy capture takes and frees millions
// of them, and the system allocator (its per-block headers, its merging of
// freed neighbours when a large block is asked for) cost more than the rest
// of a block's life.  Freeing is one push, so a worker's connections go
// back in bulk at its end without the allocator's consolidation.
//
// A block may be freed on another thread than the one that cut it (the
// heap is per thread by use, not by rule), so slabs are never given back
// while the process runs: a thread that ends hands its lists and its slab
// remainder to the depot, and the next thread that starts takes them over.
// Resident memory does not change by that: the system allocator, whose
// arena is never trimmed (TuneSystemAllocator), kept freed blocks too.
//
// The footprint (what the memory ceiling compares against) counts each
// block in use as the slab holds it (PoolBlockBytes: its header and its
// class, without the system allocator's header and rounding), and of the
// free blocks those of up to kCountedFreeSize bytes up to
// kMaxCountedFree bytes, as when freed blocks waited in a cache of that
// size and larger ones went back to the system allocator: the rest is
// counted as free memory that the next connections take again, so that a
// ceiling that evicted connections sees their memory come back.  Off under
// AddressSanitizer, which must see every block freed.
#if defined(__SANITIZE_ADDRESS__)
#define MURB_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MURB_BLOCK_CACHE 0
#endif
#endif
#ifndef MURB_BLOCK_CACHE
#define MURB_BLOCK_CACHE 1
#endif

constexpr size_t kClassStep = 16;
constexpr size_t kClasses = 64;  // sizes 1 to 1024
constexpr size_t kMaxPooledSize = kClasses * kClassStep;
constexpr size_t kSlabBytes = size_t{256} << 10;
constexpr size_t kCountedFreeSize = 512;
constexpr int64_t kMaxCountedFree = int64_t{4} << 20;

struct FreeBlock {
  FreeBlock* next;
};

// What a thread's pool holds: a list of free blocks per class, the
// uncut rest of its current slab, and the footprint its free blocks add.
struct PoolLists {
  FreeBlock* heads[kClasses + 1] = {};
  char* cut = nullptr;  // the current slab's uncut bytes: [cut, cut_end)
  char* cut_end = nullptr;
  int64_t free_bytes = 0;  // PoolBlockBytes of the free blocks of up to kCountedFreeSize
};

// What a block of class c takes of its slab.
constexpr int64_t PoolBlockBytes(size_t c) { return static_cast<int64_t>(sizeof(BlockHeader) + c * kClassStep); }

constexpr int64_t CountedFree(int64_t free_bytes) {
  return free_bytes < kMaxCountedFree ? free_bytes : kMaxCountedFree;
}

void NoteSlabEnd(const char* end);

// The pools of ended threads, waiting for the next thread to start.
std::mutex g_depot_mutex;
std::vector<PoolLists>& Depot() {  // never destroyed, as the slabs are not
  static auto* depot = new std::vector<PoolLists>;
  return *depot;
}

struct BlockPool {
  PoolLists lists;
  bool adopted = false;  // looked in the depot once
  bool closed = false;   // the thread is ending: blocks go to the system

  // Takes over an ended thread's pool, on this thread's first block.
  void Adopt() {
    adopted = true;
    std::lock_guard<std::mutex> lock(g_depot_mutex);
    if (Depot().empty()) return;
    lists = Depot().back();
    Depot().pop_back();
    // Its free blocks count as free memory, as memory an ended thread gave
    // back to the system allocator did.
    lists.free_bytes = 0;
  }

  void* Cut(size_t c) {
    const size_t block = sizeof(BlockHeader) + c * kClassStep;
    if (static_cast<size_t>(lists.cut_end - lists.cut) < block) {
      // The rest of the slab becomes a free block of the class it fits.
      const size_t rest = static_cast<size_t>(lists.cut_end - lists.cut);
      if (rest >= sizeof(BlockHeader) + kClassStep) Give(lists.cut, (rest - sizeof(BlockHeader)) / kClassStep);
      char* slab = static_cast<char*>(std::malloc(kSlabBytes));
      if (!slab) return nullptr;
      lists.cut = slab;
      lists.cut_end = slab + kSlabBytes;
      NoteSlabEnd(lists.cut_end);
    }
    void* p = lists.cut;
    lists.cut += block;
    t_footprint.Add(PoolBlockBytes(c));
    return p;
  }

  void* Take(size_t c) {
    if (!adopted) [[unlikely]]
      Adopt();
    if (FreeBlock* b = lists.heads[c]) {
      lists.heads[c] = b->next;
      int64_t counted_before = 0;
      if (c * kClassStep <= kCountedFreeSize) {
        counted_before = CountedFree(lists.free_bytes);
        // Not below 0: blocks taken over from an ended thread were not counted.
        lists.free_bytes = std::max<int64_t>(0, lists.free_bytes - PoolBlockBytes(c));
        counted_before -= CountedFree(lists.free_bytes);
      }
      t_footprint.Add(PoolBlockBytes(c) - counted_before);
      return b;
    }
    return Cut(c);
  }

  // A block of class c back on its list; the caller has taken its
  // footprint off.
  void Give(void* at, size_t c) {
    auto* b = static_cast<FreeBlock*>(at);
    b->next = lists.heads[c];
    lists.heads[c] = b;
    if (c * kClassStep > kCountedFreeSize) return;
    const int64_t before = CountedFree(lists.free_bytes);
    lists.free_bytes += PoolBlockBytes(c);
    t_footprint.Add(CountedFree(lists.free_bytes) - before);
  }

  ~BlockPool() {
    closed = true;
    t_footprint.Add(-CountedFree(lists.free_bytes));
    t_footprint.Publish();
    if (!adopted) return;
    std::lock_guard<std::mutex> lock(g_depot_mutex);
    Depot().push_back(lists);
  }
};
thread_local BlockPool t_block_pool;

size_t ClassOf(size_t size) { return (size + kClassStep - 1) / kClassStep; }

bool Pooled(size_t size) { return MURB_BLOCK_CACHE && size != 0 && size <= kMaxPooledSize; }

void* RawLocal(size_t size) {
  if (Pooled(size)) {
    BlockPool& pool = t_block_pool;
    if (!pool.closed) [[likely]]
      return pool.Take(ClassOf(size));
    // Blocks taken while the thread ends (other thread-locals' destructors)
    // come from the system, the size of their class: the pool has gone to
    // the depot, and freeing one gives it to a pool.
    const size_t c = ClassOf(size);
    void* p = std::malloc(sizeof(BlockHeader) + c * kClassStep);
    if (p) t_footprint.Add(PoolBlockBytes(c));
    return p;
  }
  void* p = std::malloc(sizeof(BlockHeader) + size);
  if (p) t_footprint.Add(SystemBlockBytes(size));
  return p;
}

void FreeRawLocal(BlockHeader* h, size_t size) {
  if (Pooled(size)) {
    // Pooled or not, its footprint was that of its class.
    const size_t c = ClassOf(size);
    t_footprint.Add(-PoolBlockBytes(c));
    BlockPool& pool = t_block_pool;
    if (!pool.closed) [[likely]] {
      pool.Give(h, c);
      return;
    }
    // The thread ends and its pool has gone to the depot: the block joins
    // the pool last left there, under the lock (uncounted, as every free
    // block of the depot).
    std::lock_guard<std::mutex> lock(g_depot_mutex);
    if (!Depot().empty()) {
      PoolLists& lists = Depot().back();
      auto* b = reinterpret_cast<FreeBlock*>(h);
      b->next = lists.heads[c];
      lists.heads[c] = b;
      return;
    }
    // No pool left anywhere: nothing may hold the block, leave it be.
    return;
  }
  t_footprint.Add(-SystemBlockBytes(size));
  std::free(h);
}

void* Take(size_t size, uint32_t magic) {
  if (t_fail_next > 0) {
    --t_fail_next;
    return nullptr;
  }
  if (size > (SIZE_MAX >> 1) || OverLimit(size)) return nullptr;
  auto* h = static_cast<BlockHeader*>(magic == kLocalMagic ? RawLocal(size) : std::malloc(sizeof(BlockHeader) + size));
  if (!h) return nullptr;
  h->size = size;
  h->tag = MemTag::GetTag();
  h->magic = magic;
  return h + 1;
}

// The system allocator grows the arena of a thread other than the first by
// exactly what each allocation needs, one mprotect call per few pages; the
// calls of all worker threads take the process's address-space lock in
// turn, and a heap that grows by millions of small blocks makes them the
// workers' largest cost.  So each worker thread takes, once, blocks of
// this size and gives them back: its arena is then writable that far, and
// nothing is trimmed back.  Untouched pages cost address space, not memory.
// A lone worker, whose heap holds the whole capture's connections, takes
// more of them.
#if MURB_BLOCK_CACHE
constexpr size_t kReserveBlock = size_t{24} << 20;
constexpr size_t kReserveBlocksOfEach = 1;
constexpr size_t kMaxReserveBlocks = 2;
// From this many workers on, only the front of each worker's reserve takes
// large pages.  A large page is resident as soon as a byte of it is, and
// the pages past where a worker's heap ends cost it about 2 MiB each; the
// front, which a worker's start-up (about 4 MiB of plug-in instances and
// rule tables) and its share of a busy capture's connections fill anyway,
// costs nothing more than small pages would, and spares the worker most of
// its page faults and TLB misses.  Eight workers on the bench capture:
// large pages over the whole reserve about 10 % faster and 19 MB more
// resident, over its first 12 MiB 7 % faster and no more resident.
constexpr unsigned kWorkersWithLargePagesInFront = 8;
constexpr size_t kLargePagesInFrontBytes = size_t{12} << 20;

void TuneSystemAllocator() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Blocks up to the reserve come from the arena (not from mmap), and the
    // arena is never trimmed below what it reached.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kReserveBlock + (size_t{1} << 20)));
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  });
}

// A fresh large page costs the thread that first writes it the kernel's
// zeroing of 2 MiB, and on a virtual machine whose host hands out memory
// lazily far more: a lone worker, whose heap grows through its whole
// reserve, spent 1 % to 6 % of its time there.  So another thread writes
// the reserve's pages in first (MADV_POPULATE_WRITE, which leaves what they
// hold as it is), two pages ahead of where the worker cuts its slabs: a
// page so touched is one the worker would soon have touched itself, and
// resident memory stays what it would have been but for those pages at
// most.  It starts when the host asks (FillThreadHeapAhead), once the
// start-up's resident memory is charged to the memory ceiling.
constexpr size_t kFillAheadBytes = 2 * kLargePageBytes;
constexpr auto kFillerPause = std::chrono::milliseconds(1);

struct ReserveFiller {
  std::atomic<uintptr_t> frontier{0};  // the end of the worker's latest slab
  std::atomic<bool> stopping{false};
  std::thread thread;

  void Start(uintptr_t from, uintptr_t to, uintptr_t slab_end) {
    frontier.store(slab_end, std::memory_order_relaxed);
    thread = std::thread([this, from, to] { Fill(from, to); });
  }
  void Fill(uintptr_t filled, uintptr_t to) {
    while (filled < to && !stopping.load(std::memory_order_relaxed)) {
      // Whole large pages: the system takes only page-aligned ranges.
      const uintptr_t ahead = frontier.load(std::memory_order_relaxed) + kFillAheadBytes;
      const uintptr_t want = std::min(to, (ahead + kLargePageBytes - 1) & ~(kLargePageBytes - 1));
      if (filled >= want) {
        std::this_thread::sleep_for(kFillerPause);
        continue;
      }
      // A refusal (an older kernel, no memory) leaves the pages to the worker.
      if (madvise(reinterpret_cast<void*>(filled), want - filled, MADV_POPULATE_WRITE) != 0) return;
      filled = want;
    }
  }
  ~ReserveFiller() {
    stopping.store(true, std::memory_order_relaxed);
    if (thread.joinable()) thread.join();
  }
};
// The calling thread's reserve to fill, its latest slab and its filler
// (ended with the thread).
struct ThreadReserveFiller {
  uintptr_t from = 0, to = 0;  // the large pages of the reserve; empty: none to fill
  uintptr_t latest_slab_end = 0;
  ReserveFiller* filler = nullptr;
  ~ThreadReserveFiller() {
    delete filler;
    filler = nullptr;  // a slab cut by a later thread-local's destructor notes nothing
  }
};
thread_local ThreadReserveFiller t_reserve_filler;

void NoteSlabEnd(const char* end) {
  ThreadReserveFiller& t = t_reserve_filler;
  t.latest_slab_end = reinterpret_cast<uintptr_t>(end);
  if (t.filler) t.filler->frontier.store(t.latest_slab_end, std::memory_order_relaxed);
}

// The large pages of [at, at + bytes), to be filled once the host asks.
void NoteReserveToFill(void* at, size_t bytes) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(at);
  t_reserve_filler.from = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  t_reserve_filler.to = (begin + bytes) & ~(kLargePageBytes - 1);
}

void StartReserveFiller() {
  ThreadReserveFiller& t = t_reserve_filler;
  if (t.to <= t.from || t.filler) return;
  t.filler = new ReserveFiller;
  const uintptr_t frontier = t.latest_slab_end > t.from && t.latest_slab_end < t.to ? t.latest_slab_end : t.from;
  t.filler->Start(t.from, t.to, frontier);
}
void EndReserveFiller() {
  delete t_reserve_filler.filler;
  t_reserve_filler.filler = nullptr;
  t_reserve_filler.from = t_reserve_filler.to = 0;
}
#else
void NoteSlabEnd(const char*) {}
void StartReserveFiller() {}
void EndReserveFiller() {}
#endif

}  // namespace

void PrepareThreadHeap(unsigned workers) {
#if MURB_BLOCK_CACHE
  TuneSystemAllocator();
  // A lone worker holds every connection of the capture; each of several
  // holds its share.
  const size_t blocks_wanted = workers <= 1 ? kMaxReserveBlocks : kReserveBlocksOfEach;
  // Kept opaque to the compiler, which would drop unused pairs.
  void* volatile blocks[kMaxReserveBlocks] = {};
  for (size_t i = 0; i < blocks_wanted; ++i) {
    blocks[i] = std::malloc(kReserveBlock);
    if (!blocks[i]) break;
    // A heap that grows by small blocks otherwise takes a page fault every
    // 4 KiB.
    AdviseLargePages(blocks[i], workers < kWorkersWithLargePagesInFront ? kReserveBlock : kLargePagesInFrontBytes);
  }
  // A lone worker's heap grows through its whole reserve on a capture of
  // many connections (and the reserve's blocks lie one after the other).
  if (workers <= 1 && blocks[0] && blocks[kMaxReserveBlocks - 1]) {
    const char* first = static_cast<char*>(blocks[0]);
    const char* last = static_cast<char*>(blocks[kMaxReserveBlocks - 1]);
    const size_t apart = static_cast<size_t>(last - first);
    if (last > first && apart <= (kMaxReserveBlocks - 1) * (kReserveBlock + kLargePageBytes))
      NoteReserveToFill(blocks[0], apart + kReserveBlock);
  }
  for (size_t i = kMaxReserveBlocks; i-- > 0;) std::free(blocks[i]);
#else
  (void)workers;  // under AddressSanitizer its own allocator serves every block
#endif
}

void FillThreadHeapAhead() { StartReserveFiller(); }
void EndThreadHeapPreparation() { EndReserveFiller(); }

void AdviseLargePages(void* at, size_t bytes) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(at);
  const uintptr_t from = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  const uintptr_t to = (begin + bytes) & ~(kLargePageBytes - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

HeapFigures CurrentHeapFigures() {
  HeapFigures f = SumLocal();
  f.shared_bytes = g_shared_bytes.load();
  f.shared_blocks = g_shared_blocks.load();
  return f;
}

std::vector<std::pair<uint32_t, int64_t>> HeapBytesByTag() {
  std::unordered_map<uint32_t, int64_t> merged;
  {
    std::lock_guard<std::mutex> lock(g_tag_mutex);
    merged = SharedTagBytes();
  }
  for (auto& [tag, n] : t_tags.bytes) merged[tag] += n;
  std::vector<std::pair<uint32_t, int64_t>> out(merged.begin(), merged.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<uint32_t, int64_t>> PeakHeapBytesByTag() {
  std::unordered_map<uint32_t, int64_t> merged;
  {
    std::lock_guard<std::mutex> lock(g_tag_mutex);
    merged = PeakTagBytes();
  }
  for (auto& [tag, n] : t_tags.peak) merged[tag] += n;
  std::vector<std::pair<uint32_t, int64_t>> out(merged.begin(), merged.end());
  std::sort(out.begin(), out.end());
  return out;
}

int64_t PeakHeapBytes() {
  NotePeakTotal();
  return g_peak_total.load();
}
int64_t ThreadHeapBytes() { return t_local_live; }
int64_t ProcessFootprint() { return g_footprint.load(std::memory_order_relaxed); }
void ChargeMemory(int64_t bytes) { t_footprint.Add(bytes); }
void PublishFootprint() { t_footprint.Publish(); }
int64_t PeakFootprint() { return g_peak_footprint.load(std::memory_order_relaxed); }
void CountEarlyEviction() { g_early_evictions.fetch_add(1, std::memory_order_relaxed); }
uint64_t EarlyEvictions() { return g_early_evictions.load(); }

void SetHeapLimit(int64_t bytes) { g_heap_limit.store(bytes); }
void FailNextAllocations(uint32_t count) { t_fail_next = count; }

}  // namespace zorv

using zorv::BlockHeader;

extern "C" {

void* murb_malloc_local(size_t size) {
  void* p = zorv::Take(size, zorv::kLocalMagic);
  if (!p) return nullptr;
  auto* h = static_cast<BlockHeader*>(p) - 1;
  zorv::CountLocal(static_cast<int64_t>(size), 1);
  zorv::t_local_live += static_cast<int64_t>(size);
  zorv::TagCounters& counters = zorv::CountersOf(h->tag);
  int64_t& live = *counters.bytes;
  live += static_cast<int64_t>(size);
  if (live > *counters.peak) *counters.peak = live;
  if (zorv::t_local_live >= zorv::t_counters.next_peak_look) {
    zorv::t_counters.next_peak_look = zorv::t_local_live + zorv::ThreadCounters::kPeakStep;
    zorv::NotePeakTotal();
  }
  return p;
}

void murb_free_local(void* p) {
  if (!p) return;
  auto* h = static_cast<BlockHeader*>(p) - 1;
  if (h->magic != zorv::kLocalMagic) std::abort();  // freed twice or through the wrong heap
  h->magic = 0;
  zorv::CountLocal(-static_cast<int64_t>(h->size), -1);
  zorv::t_local_live -= static_cast<int64_t>(h->size);
  if (zorv::t_counters.next_peak_look > zorv::t_local_live + 2 * zorv::ThreadCounters::kPeakStep)
    zorv::t_counters.next_peak_look = zorv::t_local_live + zorv::ThreadCounters::kPeakStep;
  *zorv::CountersOf(h->tag).bytes -= static_cast<int64_t>(h->size);
  zorv::FreeRawLocal(h, h->size);
}

void* murb_malloc_shared(size_t size) {
  void* p = zorv::Take(size, zorv::kSharedMagic);
  if (!p) return nullptr;
  auto* h = static_cast<BlockHeader*>(p) - 1;
  zorv::g_shared_bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  zorv::g_shared_blocks.fetch_add(1, std::memory_order_relaxed);
  zorv::g_footprint.fetch_add(zorv::SystemBlockBytes(size), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(zorv::g_tag_mutex);
    int64_t& live = zorv::SharedTagBytes()[h->tag];
    live += static_cast<int64_t>(size);
    int64_t& peak = zorv::PeakTagBytes()[h->tag];
    if (live > peak) peak = live;
  }
  return p;
}

void murb_free_shared(void* p) {
  if (!p) return;
  auto* h = static_cast<BlockHeader*>(p) - 1;
  if (h->magic != zorv::kSharedMagic) std::abort();
  h->magic = 0;
  zorv::g_shared_bytes.fetch_sub(static_cast<int64_t>(h->size), std::memory_order_relaxed);
  zorv::g_shared_blocks.fetch_sub(1, std::memory_order_relaxed);
  zorv::g_footprint.fetch_sub(zorv::SystemBlockBytes(h->size), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(zorv::g_tag_mutex);
    zorv::SharedTagBytes()[h->tag] -= static_cast<int64_t>(h->size);
  }
  std::free(h);
}

}  // extern "C"
