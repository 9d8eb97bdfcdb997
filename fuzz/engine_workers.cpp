// The multi-worker target: the engine target's input on two workers (three
// when bit 7 of the settings byte is set), each flow on the worker its
// addresses hash to, as murb --threads runs a capture.  What one worker's
// plug-ins learn reaches the others as replicated events, and the report
// merges the workers' records and groups.
#include "frame_input.h"
#include "fuzz_targets.h"
#include "host_pipeline.h"

namespace zorv::fuzz {

int EngineWorkers(const uint8_t* data, size_t size) {
  FrameInput input = DecodeFrameInput(data, size);
  ApplyFrameSettings(input.settings);
  RunModes modes;
  modes.workers = (input.settings & kThirdWorkerBit) ? 3 : 2;
  RunFrames(modes, input, ReportSink());
  return 0;
}

}  // namespace zorv::fuzz
