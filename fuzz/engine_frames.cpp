// The engine target.  One worker with an instance of every plug-in, all
// attributes subscribed and the default policy with metadata on; each
// input's frames go through the host's link-layer mapping and
// classification step and its report is written.  The worker is set up
// once and every input ends with its connections swept (host_pipeline.h);
// every EngineRebuildInterval() inputs the worker and every plug-in
// instance are torn down and rebuilt (1: every input stands alone), so
// state kept too long, leaks and use after free show.
#include "frame_input.h"
#include "fuzz_targets.h"
#include "host_pipeline.h"

namespace zorv::fuzz {

int EngineFrames(const uint8_t* data, size_t size) {
  FrameInput input = DecodeFrameInput(data, size);
  // The settings reach the plug-ins that follow changes at once, the
  // others when their instances are made.
  ApplyFrameSettings(input.settings);
  RunModes modes;
  RunFrames(modes, input, ReportSink());
  return 0;
}

}  // namespace zorv::fuzz
