#include "host_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "decompressor_internal.h"
#include "engine_internal.h"
#include "frame_classifier.h"
#include "fuzz_targets.h"
#include "link_layer.h"
#include "parallel_report.h"
#include "plugin_host.h"
#include "report.h"
#include "stream_report.h"
#include "worker_pool.h"
#include "zorv/broker.h"
#include "zorv/configuration.h"
#include "zorv/future_flow.h"
#include "zorv/interfaces.h"

#ifndef MURB_FUZZ_PLUGIN_DIR
#define MURB_FUZZ_PLUGIN_DIR "plg"
#endif

namespace zorv::fuzz {
namespace {

constexpr size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);
// Between the last frame of an input and the sweep that ends what it left
// open, and again between that sweep and the next input's first frame:
// beyond every default idle timeout.
constexpr uint64_t kQuietUsec = uint64_t{7200} * 1000000;
constexpr uint32_t kDefaultRebuildInterval = 8192;
// Pools are rebuilt before their clock is this far past the inputs' own
// times (ten years): time stamps in seconds stay far from 32-bit limits.
constexpr uint64_t kMaxClockOffsetUsec = uint64_t{10} * 365 * 86400 * 1000000;
uint32_t g_rebuild_interval = 0;  // 0: not read from the environment yet

int64_t LiveHeapBytes() {
  HeapFigures f = CurrentHeapFigures();
  return f.local_bytes + f.shared_bytes;
}

// What murb --diag prints of the calling worker.
void DumpDiagnostics() {
  for (uint32_t module = kFirstModule; module <= kLastModule; ++module)
    if (auto* diag = InterfaceBroker::Get<IDiag>(module, kIfaceDiag)) diag->Dump();
}

// One frame in a block of exactly its size, freed once the input is done:
// reading past a frame or keeping a pointer into it is caught.
struct OwnedFrame {
  std::unique_ptr<uint8_t[]> bytes;
  LinkFrame link;
  uint64_t index;
  uint64_t usec;
};

// Worker threads of one kind, an engine instance of their own.  The
// engine target's lone worker is the calling thread itself: handing each
// input to another thread and back would cost as much as a short input.
class Pool {
 public:
  Pool(PluginHost& host, unsigned workers, bool all_attributes, uint32_t instance, bool on_calling_thread)
      : host_(host), states_(workers), sweeps_(workers), all_(all_attributes) {
    if (on_calling_thread) {
      EnterWorkerThread(host_, instance, 1);
      inline_ = true;
    } else {
      pool_ = std::make_unique<WorkerPool>(host, workers, instance);
    }
    OnAll([&](unsigned i) {
      std::vector<std::string> unknown;
      std::vector<std::string> attributes;
      if (all_) attributes.push_back("all");
      FUZZ_CHECK(PrepareWorker(states_[i], attributes, true, unknown));
      for (uint32_t module = kFirstModule; module <= kLastModule; ++module)
        if (auto* sweep = InterfaceBroker::Get<IConnSweep>(module, kIfaceConnSweep)) sweeps_[i].push_back(sweep);
    });
  }
  ~Pool() {
    if (inline_) {
      LeaveWorkerThread(host_);
    } else {
      pool_->Stop();
    }
  }

  void Run(const RunModes& modes, const FrameInput& input, std::FILE* sink);
  uint64_t clock_offset() const { return clock_offset_; }

 private:
  unsigned size() const { return inline_ ? 1 : pool_->size(); }
  void OnAll(const std::function<void(unsigned)>& job) {
    if (inline_) {
      job(0);
      DeliverPendingEvents();
      DeliverConfigurationChanges();
    } else {
      pool_->RunOnAll(job);
    }
  }
  void InTurn(const std::function<void(unsigned)>& job) {
    if (inline_) {
      OnAll(job);
    } else {
      pool_->RunOnEachInTurn(job);
    }
  }

  // On worker `i`: its frames of [begin, end) in capture order.
  void Classify(unsigned i, const std::vector<OwnedFrame>& frames, size_t begin, size_t end) {
    for (size_t n = begin; n < end; ++n) {
      const OwnedFrame& f = frames[n];
      if (owner_[n] != i) continue;
      ClassifyFrame(states_[i], f.link.kind, f.link.data, f.link.length, f.link.length, f.index, f.usec);
    }
  }
  // On worker `i`, after its report was taken: the clock past every idle
  // timeout, every table swept, what that posted delivered.
  void Reset(unsigned i, uint64_t usec) {
    SetThreadClock(usec);
    for (IConnSweep* sweep : sweeps_[i]) sweep->SweepIdle();
    DeliverPendingEvents();
    DeliverConfigurationChanges();
  }

  PluginHost& host_;
  std::unique_ptr<WorkerPool> pool_;  // null: the calling thread is the worker
  bool inline_ = false;
  std::vector<WorkerState> states_;  // never resized: the workers point into it
  std::vector<std::vector<IConnSweep*>> sweeps_;
  std::vector<unsigned> owner_;  // the worker of each frame of the input
  bool all_;
  uint64_t clock_offset_ = 0;  // added to the input's times
};

void Pool::Run(const RunModes& modes, const FrameInput& input, std::FILE* sink) {
  const unsigned n = size();
  std::vector<OwnedFrame> frames;
  frames.reserve(input.frames.size());
  owner_.clear();
  uint64_t last_usec = kStartUsec + clock_offset_;
  uint64_t unsupported = 0;
  for (const FuzzFrame& f : input.frames) {
    OwnedFrame o;
    o.bytes.reset(new uint8_t[f.length ? f.length : 1]);
    std::copy(f.data, f.data + f.length, o.bytes.get());
    o.link = ToLinkFrame(input.link_type, o.bytes.get(), f.length);
    o.index = frames.size();
    o.usec = f.usec + clock_offset_;
    last_usec = o.usec;
    if (o.link.kind == LinkKind::kUnsupported) ++unsupported;
    owner_.push_back(n == 1 || o.link.kind == LinkKind::kUnsupported ? 0 : SymmetricAddressHash(o.link) % n);
    frames.push_back(std::move(o));
  }

  ReportOptions ro;
  ro.json = modes.json;
  ro.link_type = input.link_type;
  ro.unclassified_frames = unsupported;
  ro.follows_midstream_tcp = std::strcmp(Configuration::GetItem("tcp.accept_nohandshake").c_str(), "1") == 0;
  ReportWriter writer(ro, sink);
  StreamWriter stream(writer);
  std::vector<std::shared_ptr<StreamQueue>> queues;
  if (modes.stream) {
    for (unsigned i = 0; i < n; ++i) {
      queues.push_back(std::make_shared<StreamQueue>(ro));
      stream.AddQueue(queues.back());
    }
  }
  std::vector<std::vector<std::string>> unknown(n);  // patterns no attribute matches, per worker
  std::vector<FormattedReportPtr> parts(n);
  const uint64_t sweep_usec = last_usec + kQuietUsec;
  auto prepare = [&](unsigned i) {
    states_[i].report = WorkerReport();
    if (!all_) PrepareWorker(states_[i], modes.attributes, modes.decap, unknown[i]);
    if (modes.stream) StartStreaming(states_[i], queues[i]);
  };
  auto finish = [&](unsigned i) {
    parts[i] = FormatWorkerReport(states_[i].report, ro);
    Reset(i, sweep_usec);
    if (!all_)
      for (auto& pattern : modes.attributes) UnsubscribeAttribute(pattern.c_str());
  };
  if (!modes.stream) {
    // One job per worker, as a capture read in place hands its workers
    // their frames.
    OnAll([&](unsigned i) {
      prepare(i);
      Classify(i, frames, 0, frames.size());
      if (modes.diag) DumpDiagnostics();
      finish(i);
    });
  } else {
    OnAll(prepare);
    const size_t step = modes.tick_frames ? modes.tick_frames : 1;
    for (size_t begin = 0; begin < frames.size(); begin += step) {
      const size_t end = std::min(frames.size(), begin + step);
      const uint64_t tick = frames[end - 1].usec;
      OnAll([&](unsigned i) {
        Classify(i, frames, begin, end);
        StreamTick(states_[i], tick);
      });
      stream.Drain(false);
    }
    OnAll([&](unsigned i) {
      StreamTick(states_[i], last_usec);
      states_[i].report.StopStreaming();
    });
    stream.Drain(true);
    if (modes.diag) InTurn([](unsigned) { DumpDiagnostics(); });
    OnAll(finish);
  }
  WriteFormattedReports(parts, writer);
  std::vector<WorkerReport> reports;
  reports.reserve(n);
  for (auto& s : states_) {
    reports.push_back(std::move(s.report));
    s.report = WorkerReport();
  }
  writer.Finish(reports);
  clock_offset_ = sweep_usec + kQuietUsec - kStartUsec;
}

struct Engine {
  PluginHost host;
  std::string defaults[kSettingCount];  // what the plug-ins set
  int applied = -1;                     // the settings bits in force
  std::unique_ptr<Pool> pools[2 * kMaxFuzzWorkers];
  uint32_t inputs = 0;  // since the pools were built
  int64_t heap_before_pools = 0;
  bool any_pool = false;
  std::FILE* sink = nullptr;

  Engine() {
    const char* dir = std::getenv("MURB_PLUGIN_DIR");
    const char* where = dir && *dir ? dir : MURB_FUZZ_PLUGIN_DIR;
    if (!host.LoadDirectory(where) || host.plugins().empty()) {
      std::fprintf(stderr, "fuzz: no plug-ins in %s (set MURB_PLUGIN_DIR)\n", where);
      std::abort();
    }
    for (auto& e : host.errors()) std::fprintf(stderr, "fuzz: %s\n", e.c_str());
    for (size_t i = 0; i < kSettingCount; ++i) defaults[i] = Configuration::GetItem(kSettings[i].key).c_str();
    // MURB_FUZZ_REPORT names a file for the reports (to see what the
    // engine made of an input); else they go nowhere.
    const char* report = std::getenv("MURB_FUZZ_REPORT");
    sink = std::fopen(report && *report ? report : "/dev/null", "w");
  }

  // Ends every pool; together they must give back every engine heap byte
  // their instances and connections took (LSan cannot see into pooled
  // blocks).
  void EndPools() {
    if (!any_pool) return;
    for (auto& p : pools) p.reset();
    any_pool = false;
    inputs = 0;
    const int64_t left = LiveHeapBytes() - heap_before_pools;
    if (left != 0) {
      std::fprintf(stderr, "fuzz: the workers' end left %lld engine heap bytes behind\n", static_cast<long long>(left));
      std::abort();
    }
  }

  Pool& PoolFor(const RunModes& modes) {
    const unsigned workers = modes.workers < 1 ? 1 : modes.workers > kMaxFuzzWorkers ? kMaxFuzzWorkers : modes.workers;
    const unsigned kind = (modes.all_attributes ? 0 : kMaxFuzzWorkers) + workers - 1;
    if (!pools[kind]) {
      if (!any_pool) heap_before_pools = LiveHeapBytes();
      any_pool = true;
      // Only one kind can have the calling thread: the engine target's.
      pools[kind] = std::make_unique<Pool>(host, workers, modes.all_attributes, kind, kind == 0);
    }
    return *pools[kind];
  }
};

// Never destroyed: the plug-ins stay loaded until the process ends.
Engine& TheEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

// The pools end when the thread that ran the inputs ends (at exit, for
// the fuzzer's), before the process's static objects go (the workers'
// threads still report to some of them when they end) and before that
// thread's own engine objects: the engine target's worker is that thread.
// Made once the first pool exists, after the thread's engine objects that
// the pools' end touches (those made later would be gone first).
struct PoolsEndWithThread {
  PoolsEndWithThread() {
    (void)FutureFlow::Pending();
    (void)ThreadDecompressor();
  }
  ~PoolsEndWithThread() { TheEngine().EndPools(); }
};

}  // namespace

uint32_t EngineRebuildInterval() {
  if (g_rebuild_interval == 0) {
    const char* v = std::getenv("MURB_FUZZ_REBUILD");
    long n = v && *v ? std::strtol(v, nullptr, 10) : 0;
    g_rebuild_interval = n > 0 ? static_cast<uint32_t>(n) : kDefaultRebuildInterval;
  }
  return g_rebuild_interval;
}

void SetEngineRebuildInterval(uint32_t inputs) {
  g_rebuild_interval = inputs > 0 ? inputs : 1;
  TheEngine().EndPools();
}

std::FILE* ReportSink() { return TheEngine().sink; }

std::vector<std::string> PluginNames() {
  std::vector<std::string> names;
  for (auto& p : TheEngine().host.plugins()) names.push_back(p.name);
  return names;
}

void ApplyFrameSettings(uint8_t bits) {
  Engine& engine = TheEngine();
  if (bits == engine.applied) return;
  // Only the items whose bit changed: every change is handed to every
  // listener of the worker, a few thousand with every plug-in loaded.
  const int changed = engine.applied < 0 ? 0xff : (bits ^ engine.applied);
  engine.applied = bits;
  for (size_t i = 0; i < kSettingCount; ++i) {
    if (!(changed >> i & 1)) continue;
    const char* value = (bits >> i & 1) ? kSettings[i].on : engine.defaults[i].c_str();
    FUZZ_CHECK(Configuration::Update(kSettings[i].key, value));
  }
}

void RunFrames(const RunModes& modes, const FrameInput& input, std::FILE* sink) {
  Engine& engine = TheEngine();
  bool old = engine.inputs >= EngineRebuildInterval();
  for (auto& p : engine.pools) old = old || (p && p->clock_offset() > kMaxClockOffsetUsec);
  if (old) engine.EndPools();
  ++engine.inputs;
  Pool& pool = engine.PoolFor(modes);
  static thread_local PoolsEndWithThread end_with_thread;
  pool.Run(modes, input, sink);
}

}  // namespace zorv::fuzz
