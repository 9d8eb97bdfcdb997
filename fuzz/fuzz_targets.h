// The fuzz targets' entry functions.  Each takes one input as libFuzzer
// hands it (any bytes, any length) and returns 0; a fault shows as a
// sanitizer report or an abort (FUZZ_CHECK).  libfuzzer_main.cpp turns one
// of them into a libFuzzer program; the regression test replays the checked
// in inputs through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zorv::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// A frame sequence through the host's classification path with every
// plug-in of the build loaded (frame_input.h gives the format).
int EngineFrames(const uint8_t* data, size_t size);
// Inputs the engine targets' workers classify before they are torn down and
// rebuilt (MURB_FUZZ_REBUILD in the environment, else 8192); setting it
// also tears the current workers down.  1 makes every input stand alone.
uint32_t EngineRebuildInterval();
// The same frames on two or three workers (frame_input.h: kThirdWorkerBit).
int EngineWorkers(const uint8_t* data, size_t size);
// A murb command line from the input's first bytes, then frames run the
// way it asks (host_modes.cpp gives the format).
int HostModes(const uint8_t* data, size_t size);
void SetEngineRebuildInterval(uint32_t inputs);
// "name SEP value" header blocks, start lines and chunk size lines.
int TextHeaders(const uint8_t* data, size_t size);
// Custom rule texts (IP and port, key and value) and their addresses.
int RuleStrings(const uint8_t* data, size_t size);
int Base64(const uint8_t* data, size_t size);
// Whole bodies and streams through the engine's decompressor.
int Inflate(const uint8_t* data, size_t size);
// Reassembly, Sync, flushing and the readers of a flow buffer.
int FlowBuffers(const uint8_t* data, size_t size);
// Capture files read in place against libpcap's reading of them.
int CaptureFiles(const uint8_t* data, size_t size);

struct Target {
  const char* name;  // the directory of its corpus and regressions
  Entry entry;
};
// The longest input the fuzzers are given (scripts/fuzz.sh's -max_len,
// fuzz/make_seeds.py's MAX_LEN): a longer seed would be cut when loaded.
inline constexpr size_t kMaxInputBytes = 4096;
inline constexpr Target kTargets[] = {
    {"engine", &EngineFrames}, {"headers", &TextHeaders},      {"rules", &RuleStrings},
    {"base64", &Base64},       {"inflate", &Inflate},          {"flow_buffer", &FlowBuffers},
    {"capture", &CaptureFiles}, {"workers", &EngineWorkers}, {"modes", &HostModes},
};

}  // namespace zorv::fuzz

// A broken promise of the code under test: reported and aborted, so the
// fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);      \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)
