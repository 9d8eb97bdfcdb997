// What the engine targets share: worker pools set up once, with every
// plug-in instance, that classify one input's frames the way murb
// classifies a capture (each flow on the worker its addresses hash to, the
// streaming report's ticks, each worker formatting its own lines, the
// report merged over workers) and then reset what the input left behind:
// the clock moves past every idle timeout and every connection table
// sweeps, so the next input starts with empty tables.
//
// Pools are kept per kind (workers, fixed or per-input attributes), each
// its own engine instance, so that replicated events stay among the
// workers of one pool.  Every RebuildInterval() inputs all pools are torn
// down together and must give back every engine heap byte they took.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_input.h"

namespace zorv::fuzz {

// How one input is classified and reported.
struct RunModes {
  unsigned workers = 1;
  // Subscribed for the input only (a per-input pool); empty with
  // `all_attributes`, which subscribes "all" once when the pool starts.
  std::vector<std::string> attributes;
  bool all_attributes = true;
  bool decap = true;
  bool json = false;
  bool stream = false;
  bool diag = false;  // every plug-in's counters, to standard output, after the frames
  // --stream: a tick to every worker after this many frames (at least 1).
  uint32_t tick_frames = 16;
};

inline constexpr unsigned kMaxFuzzWorkers = 3;

// Classifies `input` with `modes` (workers clamped to 1..kMaxFuzzWorkers)
// and writes its report to `sink`.
void RunFrames(const RunModes& modes, const FrameInput& input, std::FILE* sink);

// The settings bits of frame_input.h, applied before the input runs.
void ApplyFrameSettings(uint8_t bits);

// Where the reports go: the file MURB_FUZZ_REPORT names, else /dev/null.
std::FILE* ReportSink();

// The names of the loaded plug-ins, in load order.
std::vector<std::string> PluginNames();

}  // namespace zorv::fuzz
