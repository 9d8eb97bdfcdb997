// The main of a golden-capture program: `build` fills one capture, which
// is written as NAME.pcap into the directory argv[1].
#pragma once

#include <filesystem>
#include <string>

#include "pktbuild/capture.h"
#include "pktbuild/packet.h"

namespace pktbuild {

template <typename Build>
int WriteCaptureFile(int argc, char** argv, const char* name, Build build) {
  if (argc < 2) return 2;
  std::error_code ignored;
  std::filesystem::create_directories(argv[1], ignored);
  Capture cap;
  build(cap);
  return cap.WritePcap(std::string(argv[1]) + "/" + name + ".pcap") ? 0 : 1;
}

}  // namespace pktbuild
