#include "host_main.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "capture_clock.h"
#include "capture_order.h"
#include "capture_reader.h"
#include "frame_batch.h"
#include "frame_classifier.h"
#include "link_layer.h"
#include "parallel_report.h"
#include "resident_memory.h"
#include "report.h"
#include "run_stats.h"
#include "settings.h"
#include "stream_report.h"
#include "worker_assigner.h"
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

struct CaptureTotals {
  uint64_t frames = 0;
  uint64_t bytes = 0;
  uint64_t unsupported = 0;  // frames of a link type the engine has no classifier for
  std::map<int, uint64_t> unsupported_links;  // the same by link type (DLT_*), where a file mixes them
};

// Frames ahead of the one classified whose first bytes are asked for:
// they were written by another core, and the first read of each would
// otherwise wait for them.
constexpr size_t kPrefetchFrames = 2;

void ClassifyBatch(WorkerState& w, const FrameBatch& batch) {
  const std::vector<BatchedFrame>& frames = batch.frames;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i + kPrefetchFrames < frames.size()) {
      const uint8_t* ahead = batch.Data(frames[i + kPrefetchFrames]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    const BatchedFrame& f = frames[i];
    ClassifyFrame(w, static_cast<LinkKind>(f.kind), batch.Data(f), f.captured, f.wire, f.index, f.usec);
  }
}

// Frames of a chunk read in place, chunk.order[begin] to [end), for one
// worker: the reader's threads walked, mapped and grouped them already.
// `before` is the latest stamp of the chunks before this one.
void ClassifyChunkPart(WorkerState& w, const CaptureChunk& chunk, uint32_t begin, uint32_t end, uint64_t before) {
  const std::vector<ChunkFrame>& frames = chunk.frames;
  const uint32_t* order = chunk.order.data();
  for (uint32_t i = begin; i < end; ++i) {
    if (i + 2 * kPrefetchFrames < end) __builtin_prefetch(&frames[order[i + 2 * kPrefetchFrames]]);
    if (i + kPrefetchFrames < end) {
      const ChunkFrame& ahead = frames[order[i + kPrefetchFrames]];
      const uint8_t* bytes = ahead.data + ahead.mapping.offset;
      __builtin_prefetch(bytes);
      __builtin_prefetch(bytes + 64);
    }
    const ChunkFrame& f = frames[order[i]];
    // What the link header took off the frame is not on the wire of the
    // link frame either.
    const uint32_t wire = f.length - (f.captured - f.mapping.length);
    ClassifyFrame(w, static_cast<LinkKind>(f.mapping.kind), f.data + f.mapping.offset, f.mapping.length, wire,
                  chunk.first_index + order[i], ChunkClockAt(chunk, order[i], before));
  }
}

bool SetUpWorkers(WorkerPool& pool, std::vector<WorkerState>& states, const HostOptions& options) {
  std::atomic<bool> ok{true};
  pool.RunOnAll([&](unsigned i) {
    std::vector<std::string> unknown;
    const std::vector<std::string> refused = RefusedCustomRules();
    if (PrepareWorker(states[i], options.attributes, options.decap, unknown) && refused.empty()) return;
    ok = false;  // every worker reaches the same verdict; the first one tells
    if (i != 0) return;
    for (auto& rule : refused) std::fprintf(stderr, "murb: -o %s\n", rule.c_str());
    for (auto& pattern : unknown) {
      std::fprintf(stderr, "murb: --attr %s names no attribute of the loaded plug-ins\n", pattern.c_str());
    }
  });
  return ok;
}

void PrintDiagnostics(WorkerPool& pool) {
  pool.RunOnEachInTurn([](unsigned i) {
    murb_diag_printf("worker %u:\n", i);
    for (uint32_t module = kFirstModule; module <= kLastModule; ++module) {
      if (auto* diag = InterfaceBroker::Get<IDiag>(module, kIfaceDiag)) diag->Dump();
    }
  });
  // The tables of every plug-in, all workers together.
  murb_diag_printf("entries evicted from full tables (the least recently used, to learn a new one):\n");
  for (auto& [table, count] : TableEvictions())
    murb_diag_printf("%llu %s\n", static_cast<unsigned long long>(count), table.c_str());
  murb_diag_printf("\n");
}

class Progress {
 public:
  explicit Progress(const std::string& path) : enabled_(isatty(fileno(stderr))) {
    struct stat st {};
    if (enabled_ && stat(path.c_str(), &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
    last_ = std::chrono::steady_clock::now();
  }
  void Frame(uint64_t frames, uint64_t file_bytes) {
    if ((frames & 1023) == 0) Show(frames, file_bytes);
  }
  void Show(uint64_t frames, uint64_t file_bytes) {
    if (!enabled_) return;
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

// What --help and --list print reaches standard output, or the run says
// why not: 0, or 2 with one line.
int FinishStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "murb: writing to standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
  return 2;
}

constexpr size_t kReportBufferBytes = size_t{1} << 20;

// The engine instance of the host's worker pool.
constexpr uint32_t kHostInstance = 0;

// --stream: a tick to every worker after this many frames.
constexpr uint64_t kTickFrames = 4096;
// How far a worker may run ahead of the slowest out of capture order: four
// jobs of frames, well under the tens of thousands a worker's queue holds,
// and a second of capture time, which on a busy link is many more frames
// (docs/worker-threads.md, "Pace").
constexpr WorkerPace kPace{4 * FrameBatcher::kBatchFrames, 1000 * 1000};

// `frames` were read before the tick: what it posts is due at the next.
void TickAll(WorkerPool& pool, std::vector<WorkerState>& states, uint64_t usec, uint64_t frames) {
  for (unsigned i = 0; i < pool.size(); ++i) {
    WorkerState* w = &states[i];
    pool.Submit(i, [w, usec, frames] { StreamTick(*w, usec, frames); }, WorkerPool::kBatchWeight,
                frames == 0 ? WorkerPool::kNoFrames : frames - 1);
  }
}

// Threads that read the capture ahead of the workers.  One keeps up with
// a few workers; more workers need the file read and walked on several
// cores at once.
unsigned ReadThreadsFor(unsigned workers) {
  return workers < 3 ? 1 : workers < 6 ? 2 : 3;
}

// Frames read in place come a chunk at a time, walked, mapped and grouped
// by worker on the reader's threads: this thread only hands each worker
// its part.
int ClassifyChunks(CaptureReader& reader, WorkerPool& pool, std::vector<WorkerState>& states,
                   WorkerProgress& progress_of_workers, const HostOptions& options, CaptureTotals& totals) {
  Progress progress(options.capture);
  uint64_t file_bytes = 0;
  CaptureClock clock;
  WorkerProgress* done = &progress_of_workers;
  while (std::shared_ptr<const CaptureChunk> chunk = reader.NextChunk()) {
    totals.frames += chunk->frames.size();
    totals.bytes += chunk->wire_bytes;
    totals.unsupported += chunk->unsupported;
    for (const auto& [link, count] : chunk->unsupported_links) totals.unsupported_links[link] += count;
    file_bytes += chunk->file_bytes;
    progress.Show(totals.frames, file_bytes);
    const uint64_t before = clock.now();
    clock.At(chunk->latest_usec);
    for (const CaptureChunk::Job& job : chunk->jobs) {
      WorkerState* w = &states[job.worker];
      pool.Submit(job.worker,
                  [w, chunk, job, before, done] {
                    ClassifyChunkPart(*w, *chunk, job.begin, job.end, before);
                    done->Done(job.worker, job.end - job.begin);
                  },
                  job.end - job.begin, chunk->first_index + chunk->order[job.begin]);
    }
    PublishDispatchedFrames(kHostInstance, chunk->first_index + chunk->frames.size(), clock.now());
    if (!chunk->error.empty()) {
      std::fprintf(stderr, "murb: %s: frame %llu: %s\n", options.capture.c_str(),
                   static_cast<unsigned long long>(totals.frames + 1), chunk->error.c_str());
      return 1;
    }
  }
  return 0;
}

// Frames one at a time: those libpcap reads, and any under --stream.
int ClassifyFrames(CaptureReader& reader, WorkerPool& pool, std::vector<WorkerState>& states,
                   WorkerProgress& progress_of_workers, const HostOptions& options, CaptureTotals& totals,
                   StreamWriter& stream, uint64_t& last_usec) {
  FrameBatcher batcher(pool.size(), [&](unsigned i, std::shared_ptr<FrameBatch> batch) {
    WorkerState* w = &states[i];
    WorkerProgress* done = &progress_of_workers;
    const uint64_t first = batch->frames.empty() ? WorkerPool::kNoFrames : batch->frames.front().index;
    pool.Submit(
        i,
        [w, batch = std::move(batch), i, done] {
          ClassifyBatch(*w, *batch);
          done->Done(i, batch->frames.size());
        },
        WorkerPool::kBatchWeight, first);
  });
  CaptureClock clock;
  uint64_t dispatched = 0;
  auto publish_dispatched = [&] {
    uint64_t usec = clock.now();
    const uint64_t now_dispatched = batcher.PendingFrom(totals.frames, usec);
    if (now_dispatched != dispatched) PublishDispatchedFrames(kHostInstance, dispatched = now_dispatched, usec);
  };
  Progress progress(options.capture);
  uint64_t file_bytes = 0;
  WorkerAssigner assigner(pool.size(), &progress_of_workers);
  CaptureFrame frame;
  for (;;) {
    if (totals.frames % FrameBatcher::kBatchFrames == 0) assigner.Refresh();
    int r = reader.Next(frame);
    if (r == 0) break;
    if (r < 0) {
      std::fprintf(stderr, "murb: %s: frame %llu: %s\n", options.capture.c_str(),
                   static_cast<unsigned long long>(totals.frames + 1), reader.error().c_str());
      batcher.FlushAll();
      return 1;
    }
    file_bytes += frame.captured + 16;
    frame.usec = clock.At(frame.usec);
    const int link_type = frame.link_type >= 0 ? frame.link_type : reader.link_type();
    LinkFrame link = frame.mapping ? MappedLinkFrame(*frame.mapping, frame.data)
                                   : ToLinkFrame(link_type, frame.data, frame.captured);
    ++totals.frames;
    totals.bytes += frame.length;
    progress.Frame(totals.frames, file_bytes);
    if (link.kind == LinkKind::kUnsupported) {
      ++totals.unsupported;
      if (frame.link_type >= 0) ++totals.unsupported_links[frame.link_type];
      continue;
    }
    const unsigned worker =
        pool.size() == 1 ? 0 : assigner.Assign(frame.mapping ? frame.mapping->hash : SymmetricAddressHash(link));
    batcher.Add(worker, frame, link, totals.frames - 1);
    // A worker that waits for the others may need frames still in batches.
    if (WorkersWaiting(kHostInstance)) batcher.FlushAll();
    publish_dispatched();
    last_usec = frame.usec;
    if (options.stream && totals.frames % kTickFrames == 0) {
      batcher.FlushAll();
      publish_dispatched();
      TickAll(pool, states, last_usec, totals.frames);
      // A report that can no longer be written ends the reading at once.
      if (!stream.Drain(false)) break;
    }
  }
  batcher.FlushAll();
  publish_dispatched();
  return 0;
}

int ClassifyCapture(PluginHost& host, const HostOptions& options, CaptureTotals& totals) {
  // Declared before the reader, whose threads read it until it closes.
  WorkerProgress progress_of_workers(options.threads);
  CaptureReader reader;
  ReadAheadPlan plan;
  plan.threads = ReadThreadsFor(options.threads);
  plan.progress = &progress_of_workers;
  // --stream ticks the workers between frames: it takes the frames one by one.
  plan.workers = options.stream ? 0 : options.threads;
  plan.job_frames = FrameBatcher::kBatchFrames;
  if (!reader.Open(options.capture, true, MapFrame, plan)) {
    std::fprintf(stderr, "murb: %s: %s\n", options.capture.c_str(), reader.error().c_str());
    return 1;
  }
  WorkerPool pool(host, options.threads);
  // With "threads.capture_order" set, several workers handle the replicated
  // events in capture order: what one worker learnt at a frame reaches
  // every connection of a later frame, on every worker, as with one worker.
  // It holds workers in step (docs/worker-threads.md), so it is asked for.
  // Without it, no worker runs more than kPace's frames and time ahead of
  // another, so what one learnt that long before a packet has reached
  // every worker.
  if (pool.size() > 1) {
    if (CaptureOrderWanted()) {
      StartCaptureOrder(kHostInstance);
    } else {
      StartWorkerPacing(kHostInstance, kPace);
    }
  }
  std::vector<WorkerState> states(pool.size());
  if (!SetUpWorkers(pool, states, options)) {
    pool.Stop();
    return 2;
  }
  pool.RunOnAll([](unsigned) { PublishFootprint(); });
  ChargeResidentBaseline();
  std::string ceiling_error;
  if (!CeilingAboveStart(pool.size(), ceiling_error)) {
    std::fprintf(stderr, "murb: %s\n", ceiling_error.c_str());
    pool.Stop();
    return 2;
  }
  pool.RunOnAll([](unsigned) { FillThreadHeapAhead(); });
  ReportOptions ro;
  ro.json = options.json;
  ReportWriter writer(ro, stdout);
  StreamWriter stream(writer);
  if (options.stream) {
    std::vector<std::shared_ptr<StreamQueue>> queues;
    for (size_t i = 0; i < states.size(); ++i) {
      queues.push_back(std::make_shared<StreamQueue>(
          ro, states.size() > 1 ? StreamQueue::kOnWorker : StreamQueue::kOnWriter));
      stream.AddQueue(queues.back());
    }
    pool.RunOnAll([&](unsigned i) { StartStreaming(states[i], queues[i]); });
  }
  uint64_t last_usec = 0;
  const int status = reader.in_place() && !options.stream
                         ? ClassifyChunks(reader, pool, states, progress_of_workers, options, totals)
                         : ClassifyFrames(reader, pool, states, progress_of_workers, options, totals, stream,
                                          last_usec);
  if (options.stream) {
    // What is idle at the capture's last time has ended, on every worker;
    // the rest stays open and follows in capture order.
    TickAll(pool, states, last_usec, totals.frames);
    pool.RunOnAll([&](unsigned i) { states[i].report.StopStreaming(); });
    stream.Drain(true);
  }
  // Every frame is handed on: a worker with nothing left has passed them all.
  PublishDispatchedFrames(kHostInstance, WorkerPool::kNoFrames - 2);
  if (options.diag) PrintDiagnostics(pool);
  ro.unclassified_frames = totals.unsupported;
  ro.link_type = reader.link_type();
  ro.unclassified_links.assign(totals.unsupported_links.begin(), totals.unsupported_links.end());
  ro.over_snapshot = reader.over_snapshot();
  static_assert(kMixedSnapshots == ReportOptions::kMixedSnapshotLengths, "one word for mixed snapshot lengths");
  ro.snapshot = reader.snapshot();
  ro.follows_midstream_tcp = std::strcmp(Configuration::GetItem("tcp.accept_nohandshake").c_str(), "1") == 0;
  // The last packets' connections are still open: their records are as
  // final as the capture makes them.  Each worker formats its own lines,
  // whose records it has in its cache, and then the workers end while this
  // thread writes the report.
  if (states.size() == 1) {
    pool.RunOnAll([](unsigned) {});  // every frame handed to the worker has been classified
    // The worker ends while this thread writes: the ending touches what
    // finds records (values still dispatched go to the pending table), never
    // the records nor anything their lines read.
    std::thread ending([&pool] { pool.Stop(); });
    WriteLoneWorkerReport(states[0].report, writer);
    ending.join();
  } else {
    std::vector<FormattedReportPtr> parts(states.size());
    // Each worker frees what found its records once its lines are
    // formatted, while this thread goes on with the parts.
    std::latch formatted(static_cast<std::ptrdiff_t>(states.size()));
    for (unsigned i = 0; i < pool.size(); ++i) {
      pool.Submit(i, [&parts, &states, &ro, &formatted, i] {
        parts[i] = FormatWorkerLines(states[i].report, ro);
        formatted.count_down();
        states[i].report.FreeLookups();
      });
    }
    formatted.wait();
    if (HoldsWorkerRecords(parts)) {
      // The records are read here: the workers end once they are written.
      WriteFormattedReports(parts, writer);
      FreeFormattedReports(parts);
      pool.Stop();
    } else {
      std::thread ending([&pool] { pool.Stop(); });
      WriteFormattedReports(parts, writer);
      FreeFormattedReports(parts);
      ending.join();
    }
  }
  // Reserved: a report cannot move without throwing (its deque), so a
  // growing vector would copy every record of the reports before it.
  std::vector<WorkerReport> reports;
  reports.reserve(states.size());
  StopCaptureOrder(kHostInstance);
  for (auto& s : states) reports.push_back(std::move(s.report));
  writer.Finish(reports);
  if (!writer.Flush()) {
    std::fprintf(stderr, "murb: writing the report: %s\n", std::strerror(writer.write_error()));
    return 2;
  }
  return status;
}

}  // namespace

int RunHost(int argc, char** argv) {
  HostOptions options;
  std::string error;
  // A mistake on the command line is one line; the options are --help's.
  if (!ParseHostOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "murb: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(HostUsage(), stdout);
    return FinishStandardOutput();
  }
  if (!options.list && options.capture.empty()) {
    std::fprintf(stderr, "murb: no capture file given (murb --help lists the options)\n");
    return 2;
  }
  SetLogFlags(options.log_flags);
  // A closed standard output is told before anything is read; found only
  // at the first write, the file loading or reading next would have taken
  // its number.
  if (!options.list && fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    std::fprintf(stderr, "murb: writing the report: %s\n", std::strerror(errno));
    return 2;
  }

  PluginHost host;
  std::string dir = options.plugin_dir.empty() ? MURB_DEFAULT_PLUGIN_DIR : options.plugin_dir;
  bool dir_ok = host.LoadDirectory(dir);
  for (auto& e : host.errors()) std::fprintf(stderr, "murb: %s\n", e.c_str());
  if (!dir_ok) return 2;  // a folder that cannot be read is a mistake of the command line
  if (host.plugins().empty()) {
    std::fprintf(stderr, "murb: %s: no plug-in loaded\n", dir.c_str());
    return 2;
  }
  if (!ApplySettings(options)) return 2;

  if (options.list) {
    PrintPluginList(host);
    return FinishStandardOutput();
  }

  // A report of many connections goes to a file or pipe in large writes,
  // not one system call per 4 KiB; --stream keeps its lines coming as
  // connections end.
  if (!options.stream && !isatty(fileno(stdout))) std::setvbuf(stdout, nullptr, _IOFBF, kReportBufferBytes);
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
