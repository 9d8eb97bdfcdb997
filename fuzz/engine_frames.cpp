// The engine target.  One worker thread with an instance of every plug-in,
// all attributes subscribed and the default policy with metadata on; each
// input's frames go through the host's link-layer mapping and
// classification step and its report is written.  The worker and every
// plug-in instance are torn down and rebuilt after every
// EngineRebuildInterval() inputs (1: every input stands alone), so state
// kept too long, leaks and use after free show.  Inputs of one worker start
// two hours apart on the capture clock: what an earlier input left open
// has expired by the time the next one touches it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine_internal.h"
#include "frame_classifier.h"
#include "frame_input.h"
#include "fuzz_targets.h"
#include "link_layer.h"
#include "plugin_host.h"
#include "report.h"
#include "worker_pool.h"
#include "zorv/configuration.h"

#ifndef MURB_FUZZ_PLUGIN_DIR
#define MURB_FUZZ_PLUGIN_DIR "plg"
#endif

namespace zorv::fuzz {
namespace {

constexpr size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

// Each frame in a block of exactly its size, freed after its
// classification: reading past a frame or keeping it too long is caught.
void ClassifyAll(WorkerState& state, const FrameInput& input, uint64_t base_usec) {
  uint64_t index = 0;
  for (const FuzzFrame& f : input.frames) {
    std::vector<uint8_t> bytes(f.data, f.data + f.length);
    LinkFrame link = ToLinkFrame(input.link_type, bytes.data(), f.length);
    ClassifyFrame(state, link.kind, link.data, link.length, link.length, index++, base_usec + f.usec);
  }
}

constexpr uint32_t kDefaultRebuildInterval = 256;
uint32_t g_rebuild_interval = 0;  // 0: not read from the environment yet

// One worker thread and its plug-in instances, for a run of inputs.
class Worker {
 public:
  explicit Worker(PluginHost& host) : pool_(host, 1) {
    pool_.RunOnAll([&](unsigned) {
      std::vector<std::string> unknown;
      FUZZ_CHECK(PrepareWorker(state_, {"all"}, true, unknown));
    });
  }
  ~Worker() { pool_.Stop(); }

  // Classifies the input's frames, waits for them, and writes the report
  // of what the input added.
  void Run(const FrameInput& input, std::FILE* sink) {
    const uint64_t base = uint64_t{inputs_++} * kInputSpacingUsec;
    pool_.RunOnAll([&](unsigned) { ClassifyAll(state_, input, base); });
    std::vector<WorkerReport> reports(1);
    reports[0] = std::move(state_.report);
    state_.report = WorkerReport();
    ReportOptions options;
    options.link_type = input.link_type;
    WriteReport(reports, options, sink);
  }
  uint32_t inputs() const { return inputs_; }

 private:
  static constexpr uint64_t kInputSpacingUsec = uint64_t{7200} * 1000000;
  WorkerPool pool_;
  WorkerState state_;
  uint32_t inputs_ = 0;
};

int64_t LiveHeapBytes() {
  HeapFigures f = CurrentHeapFigures();
  return f.local_bytes + f.shared_bytes;
}

struct Engine {
  PluginHost host;
  std::string defaults[kSettingCount];  // what the plug-ins set
  std::FILE* sink = nullptr;
  int applied = -1;  // the settings bits in force
  std::unique_ptr<Worker> worker;
  int64_t heap_before_worker = 0;

  Engine() {
    const char* dir = std::getenv("MURB_PLUGIN_DIR");
    if (!host.LoadDirectory(dir && *dir ? dir : MURB_FUZZ_PLUGIN_DIR) || host.plugins().empty()) {
      std::fprintf(stderr, "fuzz: no plug-ins in %s (set MURB_PLUGIN_DIR)\n", dir && *dir ? dir : MURB_FUZZ_PLUGIN_DIR);
      std::abort();
    }
    for (auto& e : host.errors()) std::fprintf(stderr, "fuzz: %s\n", e.c_str());
    for (size_t i = 0; i < kSettingCount; ++i) defaults[i] = Configuration::GetItem(kSettings[i].key).c_str();
    sink = std::fopen("/dev/null", "w");
  }
  // Ends the worker, which must give back every engine heap byte its
  // instances and connections took (LSan cannot see into pooled blocks).
  void EndWorker() {
    if (!worker) return;
    worker.reset();
    const int64_t left = LiveHeapBytes() - heap_before_worker;
    if (left != 0) {
      std::fprintf(stderr, "fuzz: the worker's end left %lld engine heap bytes behind\n", static_cast<long long>(left));
      std::abort();
    }
  }
  void NewWorker() {
    EndWorker();
    heap_before_worker = LiveHeapBytes();
    worker = std::make_unique<Worker>(host);
  }

  void ApplySettings(uint8_t bits) {
    if (bits == applied) return;
    applied = bits;
    for (size_t i = 0; i < kSettingCount; ++i) {
      const char* value = (bits >> i & 1) ? kSettings[i].on : defaults[i].c_str();
      FUZZ_CHECK(Configuration::Update(kSettings[i].key, value));
    }
  }
};

// Never destroyed: the plug-ins stay loaded until the process ends.
Engine& TheEngine() {
  static Engine* engine = new Engine;
  return *engine;
}

// The last worker ends before the process's static objects go (its thread
// still reports to some of them when it ends); registered once the first
// input ran, so after the objects it touches were made.
void EndWorkerAtExit() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit([] { TheEngine().EndWorker(); });
}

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
  TheEngine().EndWorker();
}

int EngineFrames(const uint8_t* data, size_t size) {
  Engine& engine = TheEngine();
  FrameInput input = DecodeFrameInput(data, size);
  // The settings reach the plug-ins that follow changes at once, the
  // others when their instances are made.
  engine.ApplySettings(input.settings);
  if (!engine.worker || engine.worker->inputs() >= EngineRebuildInterval()) engine.NewWorker();
  engine.worker->Run(input, engine.sink);
  EndWorkerAtExit();
  return 0;
}

}  // namespace zorv::fuzz
