#include "host_main.h"

#include <chrono>
#include <cstdio>

#include "capture_reader.h"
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
};

int ClassifyCapture(PluginHost& host, const HostOptions& options, CaptureTotals& totals) {
  CaptureReader reader;
  if (!reader.Open(options.capture)) {
    std::fprintf(stderr, "murb: %s: %s\n", options.capture.c_str(), reader.error().c_str());
    return 1;
  }
  WorkerPool pool(host, options.threads);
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
    ++totals.frames;
    totals.bytes += frame.length;
  }
  pool.Stop();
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
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    HeapFigures heap = CurrentHeapFigures();
    std::fprintf(stderr, "packets %llu bytes %llu time %.3f s (%.0f packets/s) heap: local %lld shared %lld\n",
                 static_cast<unsigned long long>(totals.frames), static_cast<unsigned long long>(totals.bytes),
                 secs, secs > 0 ? totals.frames / secs : 0.0, static_cast<long long>(heap.local_bytes),
                 static_cast<long long>(heap.shared_bytes));
  }
  return status;
}

}  // namespace zorv
