// The main of a golden-capture program: `build` fills one capture, which
// is written as NAME.pcap into the directory argv[1].
#pragma once

#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace pktbuild {

template <typename Build>
int WriteCaptureFile(int argc, char** argv, const char* name, Build build) {
  const std::string dir = CaptureDirectory(argc, argv);
  if (dir.empty()) return 2;
  Capture cap;
  build(cap);
  return cap.WritePcap(dir + "/" + name + ".pcap") ? 0 : 1;
}

}  // namespace pktbuild
