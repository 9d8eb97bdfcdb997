#include "host_main.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "capture_reader.h"
#include "link_layer.h"
#include "report.h"
#include "run_stats.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "zorv/conn.h"
#include "zorv/interfaces.h"
#include "zorv/murb_c.h"
#include "engine_internal.h"
#include "options.h"
#include "plugin_host.h"
#include "worker_pool.h"
#include "zorv/configuration.h"

#ifndef MURB_DEFAULT_PLUGIN_DIR
#define MURB_DEFAULT_PLUGIN_DIR "plugins"
#endif

namespace zorv {
namespace {

void PrintPluginList(const PluginHost& host) {
  for (auto& p : host.plugins()) {
    std::printf("%-16s %u.%u.%u.%u  revision %s\n", p.name.c_str(), p.version.major, p.version.minor,
                p.version.patch, p.version.build, p.version.text);
  }
}

bool ApplySettings(const HostOptions& options) {
  for (auto& [key, value] : options.settings) {
    if (!Configuration::Update(key.c_str(), value.c_str())) {
      std::fprintf(stderr, "murb: configuration item %s refuses the value '%s'\n", key.c_str(), value.c_str());
      return false;
    }
  }
  return true;
}

struct CaptureTotals {
  uint64_t frames = 0;
  uint64_t bytes = 0;
  uint64_t unsupported = 0;  // frames of a link type the engine has no classifier for
};

// Frames travel to the workers in batches: one copy of their bytes and a
// small record each.
struct FrameBatch {
  struct Frame {
    uint64_t index;
    uint64_t usec;
    uint32_t offset;
    uint32_t captured;
    uint32_t wire;
    int8_t kind;
  };
  std::vector<uint8_t> bytes;
  std::vector<Frame> frames;
};
constexpr size_t kBatchFrames = 128;

// Per worker thread: its report and what it needs while classifying.
struct WorkerState {
  WorkerReport report;
  uint64_t frame = 0;
  uint32_t wire = 0;
};

thread_local WorkerState* t_worker = nullptr;

void ObservePacket(void* context, int32_t, const PktInfo& packet, Conn* conn, uint32_t, uint32_t depth) {
  auto* w = static_cast<WorkerState*>(context);
  Classification* c = Classification::Instance();
  // An inner packet counts its own bytes; the outer one the frame's.
  uint32_t bytes = depth == 0 ? w->wire : packet.end;
  w->report.Observe(w->frame, conn, c ? c->conn() : nullptr, bytes);
}

void SinkAttribute(void*, void*, const char* name, const uint8_t* value, uint64_t length, int32_t, int32_t) {
  if (t_worker) t_worker->report.Attribute(Conn::l_active_conn, name, value, length);
}

void ClassifyBatch(WorkerState& w, const FrameBatch& batch) {
  Classification* c = Classification::Instance();
  if (!c) return;
  for (auto& f : batch.frames) {
    SetThreadClock(f.usec);
    w.frame = f.index;
    w.wire = f.wire;
    c->ClassifyPacket(f.kind, batch.bytes.data() + f.offset, f.captured, &ObservePacket, &w);
  }
}

bool SetUpWorkers(WorkerPool& pool, std::vector<WorkerState>& states, const HostOptions& options) {
  bool ok = true;
  std::mutex m;
  pool.RunOnAll([&](unsigned i) {
    t_worker = &states[i];
    SetAttributeSink(&SinkAttribute, nullptr);
    uint32_t policy = Conn::kDefaultPolicy;
    if (!options.decap) policy &= ~uint32_t{ConnFlags::Decapsulate};
    for (auto& pattern : options.attributes) {
      if (!SubscribeAttribute(pattern.c_str())) {
        std::lock_guard<std::mutex> lock(m);
        if (i == 0) std::fprintf(stderr, "murb: --attr %s names no attribute of the loaded plug-ins\n", pattern.c_str());
        ok = false;
      }
    }
    if (!options.attributes.empty()) policy |= ConnFlags::Metadata;
    Conn::l_default_policy = policy;
  });
  return ok;
}

void PrintDiagnostics(WorkerPool& pool) {
  pool.RunOnEachInTurn([](unsigned i) {
    murb_diag_printf("worker %u:\n", i);
    for (uint32_t module = 256; module < 512; ++module) {
      if (auto* diag = InterfaceBroker::Get<IDiag>(module, kIfaceDiag)) diag->Dump();
    }
  });
}

class Progress {
 public:
  explicit Progress(const std::string& path) : enabled_(isatty(fileno(stderr))) {
    struct stat st {};
    if (enabled_ && stat(path.c_str(), &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
    last_ = std::chrono::steady_clock::now();
  }
  void Frame(uint64_t frames, uint64_t file_bytes) {
    if (!enabled_ || (frames & 1023) != 0) return;
    auto t = std::chrono::steady_clock::now();
    if (t - last_ < std::chrono::seconds(1)) return;
    last_ = t;
    if (size_) {
      std::fprintf(stderr, "\rmurb: %llu frames, %.0f%%", static_cast<unsigned long long>(frames),
                   100.0 * static_cast<double>(file_bytes) / static_cast<double>(size_));
    } else {
      std::fprintf(stderr, "\rmurb: %llu frames", static_cast<unsigned long long>(frames));
    }
    shown_ = true;
  }
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool enabled_;
  bool shown_ = false;
  uint64_t size_ = 0;
  std::chrono::steady_clock::time_point last_;
};

int ClassifyCapture(PluginHost& host, const HostOptions& options, CaptureTotals& totals) {
  CaptureReader reader;
  if (!reader.Open(options.capture)) {
    std::fprintf(stderr, "murb: %s: %s\n", options.capture.c_str(), reader.error().c_str());
    return 1;
  }
  WorkerPool pool(host, options.threads);
  std::vector<WorkerState> states(pool.size());
  if (!SetUpWorkers(pool, states, options)) {
    pool.Stop();
    return 2;
  }
  std::vector<FrameBatch> batches(pool.size());
  auto flush = [&](unsigned i) {
    if (batches[i].frames.empty()) return;
    auto batch = std::make_shared<FrameBatch>(std::move(batches[i]));
    batches[i] = FrameBatch();
    WorkerState* w = &states[i];
    pool.Submit(i, [w, batch] { ClassifyBatch(*w, *batch); });
  };
  Progress progress(options.capture);
  uint64_t file_bytes = 0;
  CaptureFrame frame;
  int status = 0;
  for (;;) {
    int r = reader.Next(frame);
    if (r == 0) break;
    if (r < 0) {
      std::fprintf(stderr, "murb: %s: frame %llu: %s\n", options.capture.c_str(),
                   static_cast<unsigned long long>(totals.frames + 1), reader.error().c_str());
      status = 1;
      break;
    }
    file_bytes += frame.captured + 16;
    LinkFrame link = ToLinkFrame(reader.link_type(), frame.data, frame.captured);
    ++totals.frames;
    totals.bytes += frame.length;
    progress.Frame(totals.frames, file_bytes);
    if (link.kind == LinkKind::kUnsupported) {
      ++totals.unsupported;
      continue;
    }
    unsigned worker = pool.size() == 1 ? 0 : SymmetricAddressHash(link) % pool.size();
    FrameBatch& b = batches[worker];
    b.frames.push_back({totals.frames - 1, frame.usec, static_cast<uint32_t>(b.bytes.size()), link.length,
                        frame.length - (frame.captured - link.length), static_cast<int8_t>(link.kind)});
    b.bytes.insert(b.bytes.end(), link.data, link.data + link.length);
    if (b.frames.size() >= kBatchFrames) flush(worker);
  }
  for (unsigned i = 0; i < pool.size(); ++i) flush(i);
  if (options.diag) PrintDiagnostics(pool);
  // The last packets' connections are still open: their records are as
  // final as the capture makes them.
  pool.Stop();
  std::vector<WorkerReport> reports;
  for (auto& s : states) reports.push_back(std::move(s.report));
  ReportOptions ro;
  ro.json = options.json;
  ro.unclassified_frames = totals.unsupported;
  ro.link_type = reader.link_type();
  ro.follows_midstream_tcp = std::strcmp(Configuration::GetItem("tcp.accept_nohandshake").c_str(), "1") == 0;
  WriteReport(reports, ro, stdout);
  return status;
}

}  // namespace

int RunHost(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "murb: %s\n%s", error.c_str(), HostUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(HostUsage(), stdout);
    return 0;
  }
  if (!options.list && options.capture.empty()) {
    std::fprintf(stderr, "murb: no capture file given\n%s", HostUsage());
    return 2;
  }
  SetLogFlags(options.log_flags);

  PluginHost host;
  std::string dir = options.plugin_dir.empty() ? MURB_DEFAULT_PLUGIN_DIR : options.plugin_dir;
  bool dir_ok = host.LoadDirectory(dir);
  for (auto& e : host.errors()) std::fprintf(stderr, "murb: %s\n", e.c_str());
  if (!dir_ok) return 1;
  if (!ApplySettings(options)) return 2;

  if (options.list) {
    PrintPluginList(host);
    return 0;
  }

  auto start = std::chrono::steady_clock::now();
  CaptureTotals totals;
  int status = ClassifyCapture(host, options, totals);
  if (options.stats) {
    PrintRunStats(totals.frames, totals.bytes,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), stderr);
  }
  return status;
}

}  // namespace zorv
